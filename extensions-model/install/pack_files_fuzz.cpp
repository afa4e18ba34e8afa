// Reads any bytes as an archive pack, plain and gzip-compressed: the reader may not crash, and what
// it gives keeps to a pack's limits, with every key a plain relative path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extensions-model/install/pack_files.hpp"

namespace {

void check(const morvik::extensions::PackFiles& files) {
  if (files.size() > 512) std::abort();
  for (const auto& [key, bytes] : files) {
    if (key.empty() || key.front() == '/' || key.find("..") == 0 || key.find("//") != std::string::npos) std::abort();
    if (!morvik::extensions::join_inside_folder("/pack", key)) std::abort();
    if (bytes.size() > (32u << 20)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool gzip : {false, true})
    if (auto files = morvik::extensions::read_pack_archive(bytes, gzip)) check(*files);
  return 0;
}
