#include "common/text/slug.hpp"

#include <gtest/gtest.h>

namespace morvik::text {
namespace {

TEST(Slugify, KeepsLettersAndNumbersOfAnyScriptJoinedBySingleHyphens) {
  struct Case {
    std::string_view text, slug;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"Hello, World!", "hello-world"},
           {"  My_Project  ", "my-project"},
           {"v1.2.3", "v1-2-3"},
           {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9"
            "e",
            "cr\xC3\xA8me-br\xC3\xBBl\xC3\xA9"
            "e"},
           {"---", ""},
           {"", ""},
           {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // ΟΔΟΣ: no final sigma
           {"\xC4\xB0x", "i-x"},                               // İ lowers to i + a combining dot, which is no letter
           {"\xE2\x85\xAB\xC2\xBD!", "\xE2\x85\xBB\xC2\xBD"},  // Ⅻ (lowered to ⅻ) and ½ are numbers
           {"a\xFF"
            "b",
            "a-b"},
       }) {
    EXPECT_EQ(slugify(c.text), c.slug) << c.text;
  }
}

}  // namespace
}  // namespace morvik::text
