// Feeds arbitrary bytes to the projects file's reader. Nothing may crash, and a file that reads
// must write out as text that reads back to the same projects and writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ide/projects/projects_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto file = deserialize_projects_file(bytes);
  if (!file) return 0;
  const std::string written = serialize_projects_file(file->projects);
  auto again = deserialize_projects_file(written);
  if (!again || !(again->projects == file->projects) || serialize_projects_file(again->projects) != written)
    std::abort();
  return 0;
}
