/*
 * Pins the exact spelling of error code words, the text that joins a message to its code, and
 * which permission names are recognised.
 */
#include "extensions-model/library/library_error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace morvik::extensions {
namespace library_error_test {

TEST(LibraryError, EveryCodeHasItsOwnWordInTheDeclaredOrder) {
  // The casts run from 0 to the count minus one, so the set reaches the full count when no two
  // codes share a word; one shared word leaves it one short.
  std::set<std::string_view> words;
  for (std::size_t i = 0; i < k_library_error_codes; ++i) words.insert(code_word(static_cast<LibraryErrorCode>(i)));
  EXPECT_EQ(words.size(), k_library_error_codes);
  EXPECT_EQ(code_word(LibraryErrorCode::library_off), "library-off");
  // The enumerator ends in an underscore because `unsigned` is a C++ keyword; its word does not.
  EXPECT_EQ(code_word(LibraryErrorCode::unsigned_), "unsigned");
  EXPECT_EQ(code_word(LibraryErrorCode::rolled_back), "rolled-back");
  EXPECT_EQ(code_word(LibraryErrorCode::manifest), "manifest");
}

TEST(LibraryError, RendersTheMessageASpaceAndTheCodeInBrackets) {
  struct Case {
    LibraryError error;
    std::string_view text;
  };
  // An empty message still keeps the separating space, as the last row shows.
  for (const auto& c : std::initializer_list<Case>{
           {{"This host has no library.", LibraryErrorCode::library_off}, "This host has no library. (library-off)"},
           {{"The bundle holds more than 1024 files.", LibraryErrorCode::too_many},
            "The bundle holds more than 1024 files. (too-many)"},
           {{"no stop", LibraryErrorCode::tampered}, "no stop (tampered)"},
           {{"", LibraryErrorCode::yanked}, " (yanked)"},
       })
    EXPECT_EQ(install_error_text(c.error), c.text);
}

TEST(LibraryError, KnowsExactlyTheNinePermissionNames) {
  for (std::string_view name : {"fs:read", "fs:write", "network:connect", "process:spawn", "events:subscribe",
                                "brain:read", "actions:register", "ui:panel", "project:read"})
    EXPECT_TRUE(is_known_permission(name)) << name;
  // Matching is exact: another case, a trailing space, a letter more or a letter fewer makes the
  // name unknown.
  for (std::string_view name : {"FS:read", "fs:reads", "fs:rea", "fs:read ", "", "secrets"})
    EXPECT_FALSE(is_known_permission(name)) << name;
}

}  // namespace library_error_test
}  // namespace morvik::extensions
