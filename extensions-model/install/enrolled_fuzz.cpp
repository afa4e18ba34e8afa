// Reads any bytes as an extension's enrolled.json: the reader may not crash, and the records it
// takes are written back and read again as the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json/read.hpp"
#include "extensions-model/install/enrolled.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = morvik::extensions::read_enrolled_text(text);
  if (read.empty()) return 0;
  const auto again =
      morvik::extensions::read_enrolled_text(morvik::json::write_text(read, morvik::json::Layout::pretty));
  if (again != read) std::abort();
  return 0;
}
