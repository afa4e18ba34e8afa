#include "engine/core/ledger/record_problems.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvik::engine::ledger {
namespace {

const std::string k_heading = "**The record has problems you should know about before you rely on it:**";

std::string not_governed(std::string_view ids, std::string_view says, std::string_view was) {
  return std::string(ids) + " " + std::string(says) + " \"locked\" but " + std::string(was) +
         " not recorded through the capture act, so there is no actor behind it and no asserted standing. It is kept "
         "and readable, but it is not shown above as binding. If it names who decided it, it is still their record: "
         "derive from it and cite it rather than asking them again. To make it bind, record it with `brain:correct` "
         "naming who holds it.";
}

std::string duplicate(std::string_view path, std::string_view occurrences) {
  return "D-7 appears more than once in " + std::string(path) + " (" + std::string(occurrences) +
         "). A record id is a stable name; two records sharing one make every reference to it ambiguous, so neither "
         "binds. They hold the same position. Give one of them a fresh, unused id \u2014 the product will not choose, "
         "and it deletes nothing.";
}

TEST(RecordProblemNotices, MatchOnlyTheExactWordingWithItsSlots) {
  struct Case {
    std::string line;
    bool notice;
  };
  for (const Case& c : std::initializer_list<Case>{
           {k_heading, true},
           {"  - " + k_heading + "  ", true},
           {"*The record has problems you should know about before you rely on it:*", false},
           {"**The record has problems you should know about before you rely on it **", false},
           {not_governed("D-1", "says", "was"), true},
           {not_governed("D-1, D-2 and D-3", "says", "was"), true},  // the choices do not follow the count
           {not_governed("D-1 and 4 more", "say", "were"), true},
           {not_governed("D\u20131", "says", "was"), true},
           {not_governed("D\uFF0D\uFF11", "says", "was"), true},  // a fullwidth dash and a fullwidth digit
           {not_governed("D\u20431", "says", "was"), false},
           {not_governed("d-1", "says", "was"), false},
           {not_governed("D-\u00B2", "says", "was"), false},
           {not_governed("D-1 and D-2 and D-3", "say", "were"), false},
           {not_governed("D-1,", "says", "was"), false},
           {duplicate(".ai/DECISIONS-LEDGER.md", "lines 3 (and `7`)"), true},
           {duplicate("", "lines 3"), false},
           {duplicate(std::string(221, 'p'), "lines 3"), false},
           {"", false},
       })
    EXPECT_EQ(is_record_problem_notice(c.line), c.notice) << c.line;
}

TEST(RecordProblemClasses, FollowTheirUnicodeCategories) {
  for (const char* invisible : {"\u200B", "\u00AD", "\uFEFF", "\u2060", "\uFE0F", "\U000E0041", "\u0600"})
    EXPECT_TRUE(is_invisible_by_category(invisible)) << invisible;
  for (const char* visible : {"\u00A0", "\u2800", "a"}) EXPECT_FALSE(is_invisible_by_category(visible)) << visible;

  EXPECT_EQ(leading_punctuation_run("- **Now held:**"), 4u);
  EXPECT_EQ(leading_punctuation_run("\u201Cquoted\u201D"), 0u);
  EXPECT_EQ(leading_punctuation_run("12. item"), 0u);
  EXPECT_EQ(leading_punctuation_run("\"- x"), 3u);

  EXPECT_EQ(last_word_run("**Now held:**"), "Now held");
  EXPECT_FALSE(last_word_run("**: :**"));
  EXPECT_EQ(last_word_run("a\u00A0b"), "b");
  EXPECT_EQ(last_word_run("x: ends in spaces  "), "ends in spaces  ");
}

}  // namespace
}  // namespace morvik::engine::ledger
