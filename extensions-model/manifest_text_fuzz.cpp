// Reads any bytes as manifest text; whatever reads must write back to text that reads as the same
// record, and the value and content roads must agree with the text road on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json/value.hpp"
#include "extensions-model/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = extensions::read_manifest_text(text);
  if (!read) return 0;
  const std::string written = extensions::serialize_manifest(*read);
  auto again = extensions::read_manifest_text(written);
  if (!again || !(*again == *read) || extensions::serialize_manifest(*again) != written) std::abort();
  auto kept = json::parse(text, json::Keys::keep_repeated);
  auto last = json::parse(text, json::Keys::last_wins);
  if (!kept || !last) std::abort();
  auto content = extensions::read_manifest_content(kept->root());
  auto value = extensions::read_manifest_value(last->root());
  if (!content || !(*content == *read) || !value || !(*value == *read)) std::abort();
  return 0;
}
