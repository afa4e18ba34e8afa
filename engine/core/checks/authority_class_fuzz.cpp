// Feeds arbitrary bytes to the Authority-Class reading as declared values, split into values at
// line feeds. Whatever the bytes, nothing may crash; a reading names a class exactly when it is
// valid, duplicate-identical or ambiguous, only an ambiguous one carries note classes, and the note
// never names the class that governs. A crash, a hang, a sanitizer report or another answer is a
// fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/authority_class.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    values.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  (void)normalise_declaration_value(bytes);
  (void)fold_compatibility(bytes);
  const HeaderReading r = check_authority_class(values);
  const bool named =
      r.state == HeaderState::valid || r.state == HeaderState::duplicate_identical || r.state == HeaderState::ambiguous;
  if (named != r.name.has_value()) __builtin_trap();
  if ((r.state == HeaderState::ambiguous) == r.note_classes.empty()) __builtin_trap();
  for (const std::string& note : r.note_classes)
    if (r.name && note == *r.name) __builtin_trap();
  if (r.values != values) __builtin_trap();
  return 0;
}
