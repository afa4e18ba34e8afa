/*
 * Checks both writers against fixed expected texts, mostly at the edges where the layout or the
 * escaping changes.
 */
#include "engine/core/js_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvik::engine {
namespace {

TEST(JsText, NumbersAreLaidOutAsJsonStringifyDoes) {
  struct Case {
    double in;
    std::string_view out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself rounds to ...992.
  // 2^64 needs only 17 digits to round-trip, and zeros fill the other three places.
  for (const auto& c : std::initializer_list<Case>{
           {0.0, "0"}, {-0.0, "0"}, {inf, "null"}, {-inf, "null"}, {std::nan(""), "null"},
           {2, "2"}, {-2, "-2"}, {0.1, "0.1"}, {1.5, "1.5"}, {123.456, "123.456"},
           {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {1.5e21, "1.5e+21"},
           {1e-6, "0.000001"}, {1e-7, "1e-7"}, {1.25e-7, "1.25e-7"},
           {9007199254740993.0, "9007199254740992"}, {18446744073709551616.0, "18446744073709552000"},
           {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
       }) {
    EXPECT_EQ(js_number_text(c.in), c.out) << c.out;
  }
}

TEST(JsText, StringsAreQuotedAsJsonStringifyDoes) {
  std::string out;
  // The z also ends the \xA8 escape, since it is no hex digit.
  push_json_string(out, "a\"b\\c\b\f\n\r\t\x01\x1f\x7f\xE2\x80\xA8z");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xE2\x80\xA8z\"");
}

}  // namespace
}  // namespace morvik::engine
