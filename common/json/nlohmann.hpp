#pragma once
// Conversions between parsed values and nlohmann::ordered_json, and nlohmann::ordered_json as a
// record field that keeps a free value whole. This header includes nlohmann/json.hpp: include it
// only in .cpp files that need it.

#include <nlohmann/json.hpp>

#include "common/json/read.hpp"

namespace morvik::json {

// The value as ordered_json. Repeated keys collapse the way ordered_json collapses them: the later
// value in the earlier key's place. Integers stay unsigned or signed, floats stay floats.
nlohmann::ordered_json to_ordered(const Value& value);

// A free value held as text, as ordered_json (null if the text is not JSON).
nlohmann::ordered_json to_ordered(const Raw& raw);

// `text` read by the program's own reader, a repeated key keeping its last value, as ordered_json:
// for code whose peers speak in such values; nested at most `deepest` levels. Fails with the
// reader's sentence.
std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text, int deepest = k_max_depth);

// `value` as a document of parsed values (no text, no positions).
Document from_ordered(const nlohmann::ordered_json& value);

// A free value: any JSON is taken whole (on the text road, a syntax error inside still fails).
template <>
struct Codec<nlohmann::ordered_json> {
  static bool read(const Value& v, Reader& r, nlohmann::ordered_json& out) {
    if (r.from_text() && detail::incomplete(v)) return r.syntax_error();
    out = to_ordered(v);
    return true;
  }
  static void write(Writer& w, const nlohmann::ordered_json& x) { w.value(x); }
  static bool empty(const nlohmann::ordered_json& x) { return x.is_null(); }
};

}  // namespace morvik::json
