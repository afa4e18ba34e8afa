/*
 * Looks up values in a JSON evidence document by dotted path, and compares and prints values that
 * state an extent. A lookup walks the path segment by segment and falls back to an array's size
 * for a final "length" only when the walk finds nothing; the presence test builds on that result.
 * Extents compare as sets when they are arrays and as single members otherwise. The walk returns a
 * pointer into the caller's document, which must outlive it, while read_evidence returns a copy.
 */
#include "engine/core/claims/claim_evidence.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace {

using json = nlohmann::json;

// A decimal index as an evidence path spells it: digits with an optional leading "+".
std::optional<std::size_t> parse_segment_index(std::string_view segment) {
  // Only one sign is dropped: "+1" reads as 1, but "+" and "++1" are no index. Leading zeros are
  // accepted, so "007" is 7.
  if (!segment.empty() && segment[0] == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  std::size_t value = 0;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently to a wrong but
    // valid-looking index. With a 64-bit size_t, 18446744073709551616 is refused at its last
    // digit.
    if (value > (SIZE_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// An object takes the segment as a literal key, even "0"; an array needs an index within range; a
// scalar has no children and gives null.
const json* step(const json& value, std::string_view segment) {
  if (value.is_object()) {
    const auto it = value.find(segment);
    return it == value.end() ? nullptr : &*it;
  }
  if (value.is_array()) {
    const auto index = parse_segment_index(segment);
    if (!index || *index >= value.size()) return nullptr;
    return &value[*index];
  }
  return nullptr;
}

// Plain decimal from the shortest round-trip digits, never with an exponent.
std::string plain_decimal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  // Also catches negative zero, which would otherwise print with a sign.
  if (x == 0) return "0";
  char buf[400];
  // Whole numbers below 1e21 print directly. Larger ones go through the digits below and are
  // padded: 1e21 has the digit "1" and n = 22, so 21 zeros follow.
  if (x == std::floor(x) && std::fabs(x) < 1e21) {
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
    return std::string(buf, res.ptr);
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a "+" in the exponent is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const int k = static_cast<int>(digits.size());
  // n is where the decimal point falls among the k digits. 12.5 gives "125" with n = 2, hence
  // "12.5"; 0.00125 gives "125" with n = -2, hence "0." plus two zeros plus the digits.
  const int n = exponent + 1;
  std::string out = x < 0 ? "-" : "";
  if (n >= k) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (n > 0) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  }
  return out;
}

// Equality of two members of an extent set.
bool same_member(const json& a, const json& b) {
  // An object or array equals nothing, not even an identical copy, so a set holding one matches no
  // other set.
  if (a.is_structured() || b.is_structured()) return false;
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_number() || b.is_number()) return false;
  return a == b;
}

void push_compact(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      out += "null";
      break;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Integers go through double as well, so 5 and 5.0 print alike.
      push_js_number(out, value.get<double>());
      break;
    case json::value_t::string:
      push_json_string(out, value.get_ref<const std::string&>());
      break;
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        push_compact(element, out);
      }
      out.push_back(']');
      break;
    }
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // This json type keeps its keys sorted, so {"b":1,"a":2} prints with "a" first.
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        push_json_string(out, key);
        out.push_back(':');
        push_compact(member, out);
      }
      out.push_back('}');
      break;
    }
    case json::value_t::binary:
      out += "{}";
      break;
  }
}

}  // namespace

// For {"a":[{"b":7}]}, "a.0.b" steps through the key, the index and the key to 7. An empty path
// still takes one step, with an empty key, and a key containing a dot cannot be reached.
const json* evidence_walk(const json& value, std::string_view path) {
  const json* at = &value;
  for (;;) {
    const std::size_t dot = path.find('.');
    at = step(*at, path.substr(0, dot));
    if (!at || dot == std::string_view::npos) return at;
    path.remove_prefix(dot + 1);
  }
}

std::optional<json> read_evidence(const json& evidence, std::string_view path) {
  // The plain walk comes first, so a real member named "length" wins over the computed size. For
  // {"files":["x","y"]}, "files.length" gives 2; a bare "length" measures the evidence itself.
  if (const json* found = evidence_walk(evidence, path)) return *found;
  const std::size_t dot = path.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (last != "length") return std::nullopt;
  const json* base = dot == std::string_view::npos ? &evidence : evidence_walk(evidence, path.substr(0, dot));
  if (base && base->is_array()) return json(base->size());
  return std::nullopt;
}

// False, 0 and an empty object count as present; null, blank strings and empty arrays do not. An
// empty "files" is therefore absent while "files.length", being 0, is present.
bool evidence_present(const json& evidence, std::string_view path) {
  const auto value = read_evidence(evidence, path);
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !js_trim(value->get_ref<const std::string&>()).empty();
  if (value->is_array()) return !value->empty();
  return true;
}

// Repeated elements are counted here, although same_extent ignores them.
std::string describe_extent(const json& value) {
  if (value.is_array()) {
    const std::size_t n = value.size();
    return std::to_string(n) + (n == 1 ? " item" : " items");
  }
  if (value.is_number()) return plain_decimal(value.get<double>());
  return js_compact_text(value);
}

// Keeps the first of equal members in their order: [1, 1.0, "1"] leaves 1 and "1". A value that is
// not an array gives an empty list.
std::vector<json> distinct_members(const json& array) {
  std::vector<json> kept;
  if (!array.is_array()) return kept;
  for (const json& element : array) {
    bool repeat = false;
    for (const json& k : kept) repeat = repeat || same_member(k, element);
    if (!repeat) kept.push_back(element);
  }
  return kept;
}

bool same_extent(const json& expected, const json& observed) {
  if (expected.is_array() || observed.is_array()) {
    if (!expected.is_array() || !observed.is_array()) return false;
    const auto a = distinct_members(expected);
    const auto b = distinct_members(observed);
    // With repeats removed, equal sizes make a one-way search enough: [1,2,2] matches [2,1]. An
    // array never matches a bare value, so [5] differs from 5.
    if (a.size() != b.size()) return false;
    for (const json& member : a) {
      bool found = false;
      for (const json& other : b) found = found || same_member(member, other);
      if (!found) return false;
    }
    return true;
  }
  return same_member(expected, observed);
}

std::string js_compact_text(const json& value) {
  std::string out;
  push_compact(value, out);
  return out;
}

}  // namespace morvik::engine
