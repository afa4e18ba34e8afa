/*
 * Pins down, in tables of inputs and expected results, how paths become keys and are compared, how
 * text becomes a slug, and how a clock reading becomes whole seconds.
 */
#include "ide/proc/paths.hpp"

#include <gtest/gtest.h>

#include "ide/proc/clock.hpp"
#include "ide/proc/slug.hpp"

namespace morvik::ide {
namespace {

// Runs of slashes shrink to one and trailing ones go, so "///" ends as the empty key, the same as
// an empty path. Relative paths stay relative.
TEST(PathKey, NormalisesSeparatorsAndKeepsLetterCase) {
  struct Case {
    std::string_view path, key;
  };
  for (const auto& c : std::initializer_list<Case>{{"/Users/Ann/Repo/", "/Users/Ann/Repo"},
                                                   {"/home//ann///repo//", "/home/ann/repo"},
                                                   {"///", ""},
                                                   {"", ""},
                                                   {"relative/dir/", "relative/dir"},
                                                   {"/\xC3\x84rger", "/\xC3\x84rger"}}) {
    EXPECT_EQ(path_key(c.path), c.key) << c.path;
  }
}

// The pairs differ in one respect each: separators, letter case, a longer name or a deeper folder.
TEST(PathKey, BothComparisonsTreatSeparatorsAlikeAndLetterCaseAsSignificant) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  for (const auto& c : std::initializer_list<Case>{{"/work/Repo", "/work/Repo/", true},
                                                   {"/work//Repo", "/work/Repo", true},
                                                   {"/work/Repo", "/work/repo", false},
                                                   {"/work/Repo", "/work/Repo2", false},
                                                   {"/work/A", "/work/A/B", false},
                                                   {"/D/\xC3\x84rger", "/D/\xC3\xA4rger", false}}) {
    EXPECT_EQ(same_path_key(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    // Despite its name, this comparison must also tell "Repo" from "repo"; both functions share
    // one expected column.
    EXPECT_EQ(same_path_nocase(c.a, c.b), c.same) << c.a << " ~ " << c.b;
  }
}

TEST(Slugify, KeepsLettersAndNumbersOfAnyScriptJoinedBySingleHyphens) {
  struct Case {
    std::string_view text, slug;
  };
  // Some literals are split before "e" or "b" because a hex escape takes every hex digit that
  // follows: "\xA9e" would be read as one escape. The stray byte \xFF is no letter and separates
  // like punctuation.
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

TEST(NowSecs, CountsWholeSecondsFromTheEpochAndNothingBeforeIt) {
  using std::chrono::system_clock;
  ManualClock clock(system_clock::time_point(std::chrono::seconds(1)));
  EXPECT_EQ(now_secs(clock), 1u);
  // Thirty seconds before the epoch must give 0, not wrap round to a huge unsigned number.
  clock.set_wall(system_clock::time_point(std::chrono::seconds(-30)));
  EXPECT_EQ(now_secs(clock), 0u);
  // Without an argument the machine's clock is read, so only a lower bound can be tested.
  EXPECT_GT(now_secs(), 1700000000u);
}

}  // namespace
}  // namespace morvik::ide
