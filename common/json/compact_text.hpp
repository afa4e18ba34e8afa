#pragma once
// A parsed value's compact text, as json::Writer writes it, taken from the bytes the value was read
// from whenever they already are that text (no white space, no escapes, numbers as the writer
// spells them, no key folded away), so that a free value handed on whole is copied rather than
// written again.

#include <string>
#include <string_view>

namespace morvik::json {

struct Value;

// The compact text of `value`, a value of a document parsed from `text` (its offsets refer to it).
std::string compact_text(const Value& value, std::string_view text);

}  // namespace morvik::json
