#pragma once
// Number and string text exactly as JavaScript's JSON.stringify writes them. The engine's envelope
// and every JavaScript-compatible value are written through these two.

#include <string>
#include <string_view>

namespace morvik::engine {

// `value` as JSON.stringify writes a number: "0" for either zero, "null" when not finite, otherwise
// the shortest round-trip digits laid out as JavaScript does ("2", "0.1", "1e+21", "1e-7").
std::string js_number_text(double value);

// Appends `text` to `out` as a JSON string literal the way JSON.stringify quotes it: \b \t \n \f \r,
// \" and \\ escaped, other controls below U+0020 as \u00xx, everything else (U+007F, U+2028) as is.
void push_json_string(std::string& out, std::string_view text);

}  // namespace morvik::engine
