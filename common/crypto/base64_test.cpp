#include "common/crypto/base64.hpp"

#include <gtest/gtest.h>

namespace morvik::crypto {
namespace {

TEST(Base64Text, RoundTripsEveryPaddingLengthAndRefusesWhatIsNotBase64) {
  for (const std::string& bytes :
       std::initializer_list<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_FALSE(base64_decode("YWI"));
  EXPECT_FALSE(base64_decode("Y!I="));
}

}  // namespace
}  // namespace morvik::crypto
