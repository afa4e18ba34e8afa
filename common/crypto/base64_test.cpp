/*
 * Encodes and decodes samples of zero to four bytes, which meet each padding length, and checks
 * the exact message for text that must be refused.
 */
#include "common/crypto/base64.hpp"

#include <gtest/gtest.h>

namespace morvik::crypto {
namespace {

TEST(Base64Text, RoundTripsEveryPaddingLengthAndRefusesWhatIsNotBase64) {
  // The last sample gives its length because the leading NUL would otherwise end it at once.
  for (const std::string& bytes :
       std::initializer_list<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  // "YWI=YWI=" is made of whole groups, yet padding inside the text still has to be refused.
  for (const auto& [text, fault] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"YWI", "3 characters are not whole groups of four"},
           {"Y!I=", "the character '!' at 1 is not one of Base64's"},
           {"YW I", "the character 0x20 at 2 is not one of Base64's"},
           {"Y=I=", "the padding at 1 is not at the end"},
           {"YWI=YWI=", "the padding at 3 is not at the end"},
       })
    EXPECT_EQ(base64_decode(text).error(), fault) << text;
}

}  // namespace
}  // namespace morvik::crypto
