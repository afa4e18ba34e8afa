/*
 * Produces the text JSON.stringify gives for doubles and strings. js_number_text takes the
 * shortest digits and the exponent from std::to_chars, then only decides where the point and zeros
 * go. push_json_string works byte by byte and appends to the caller's buffer.
 */
#include "engine/core/js_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace morvik::engine {

std::string js_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Negative zero compares equal to 0, so it returns here before a sign can be written.
  if (value == 0) return "0";
  // Shortest round-trip digits in scientific form: "d[.ddd]e±x".
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(sci, static_cast<std::size_t>(res.ptr - sci));
  const std::size_t e = text.find('e');
  std::string digits;
  digits.reserve(17);
  for (char c : text.substr(0, e))
    if (c != '.') digits.push_back(c);
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // the magnitude is 0.d1…dk × 10^n

  std::string out;
  out.reserve(32);
  if (value < 0) out.push_back('-');
  // 1e20 has k = 1 and n = 21, so twenty zeros follow the 1; 1e21 has n = 22 and takes the
  // exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 1e-6 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and takes the exponent
    // form.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

void push_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes above 0x7F are negative and would pass for controls below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace morvik::engine
