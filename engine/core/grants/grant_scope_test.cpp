/*
 * Runs one table of texts through the scope parser and compares the whole result, so a refusal and
 * a wrongly split scope both show up.
 */
#include "engine/core/grants/grant_scope.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

TEST(GrantScope, AProjectAndAnOptionalRepositoryAreReadAndAnythingElseRefused) {
  struct Case {
    std::string_view text;
    std::optional<GrantScope> scope;
  };
  // The cases cover trimming beyond ASCII, the split at the first slash, and the refusal of blank
  // text, inner white space and empty parts.
  for (const auto& c : std::initializer_list<Case>{
           {"p", GrantScope{"p", std::nullopt}},
           {"  p/r\t", GrantScope{"p", "r"}},
           {"\xC2\xA0p\xE3\x80\x80", GrantScope{"p", std::nullopt}},  // no-break and ideographic spaces
           {"p/r/s", GrantScope{"p", "r/s"}},
           {"", std::nullopt},
           {" ", std::nullopt},
           {"p q", std::nullopt},
           {"p\xE2\x80\x83q", std::nullopt},                      // an em space inside
           {"\xC0\xA0p", GrantScope{"\xC0\xA0p", std::nullopt}},  // an overlong space is no white space
           {"/r", std::nullopt},
           {"p/", std::nullopt},
       }) {
    // Prints the text, since the cases share one assertion.
    EXPECT_EQ(parse_grant_scope(c.text), c.scope) << c.text;
  }
}

}  // namespace
}  // namespace morvik::engine
