// Reads any bytes as a waiting change's pending.json: the reader may not crash, and a record it
// takes is written back in its fixed order and read again as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extensions-model/install/pending.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = morvik::extensions::read_pending_text(text);
  if (!read) return 0;
  const auto again = morvik::extensions::read_pending_text(morvik::extensions::serialize_pending_change(*read));
  if (!again || !(*again == *read)) std::abort();
  return 0;
}
