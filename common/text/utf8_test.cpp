#include "common/text/utf8.hpp"

#include <gtest/gtest.h>

namespace morvik::text {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const std::string_view fffd = "\xEF\xBF\xBD";
  for (const auto& c : std::initializer_list<Case>{
           {"plain", "plain"},
           {"caf\xC3\xA9", "caf\xC3\xA9"},
           {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
           // A truncated three-byte sequence is one maximal subpart.
           {"\xE2\x82", "\xEF\xBF\xBD"},
           // An overlong lead byte and its continuation are two subparts.
           {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           // A surrogate: ED A0 80 is three subparts (A0 is out of range after ED).
           {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  EXPECT_EQ(lossy_utf8("\x80"), fffd);
}

TEST(Utf8, CompletePrefixHoldsBackOnlyAPossibleCharacter) {
  EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82"), 2u);   // euro sign cut short
  EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82\xAC"), 5u);
  EXPECT_EQ(complete_utf8_prefix("ab\xFF"), 3u);       // never valid: let it through
  EXPECT_EQ(complete_utf8_prefix("ab\xE0\x80"), 4u);   // overlong start: already invalid
  EXPECT_EQ(complete_utf8_prefix(""), 0u);
}

}  // namespace
}  // namespace morvik::text
