/*
 * Checks which whole lines `is_record_problem_notice` takes for one of the known problem notices,
 * then the character classes and run helpers that come with it. The helpers build full notice
 * texts from their variable slots, so a case differs from an accepted line only in the slot or
 * edge it tests. The first table covers wording, trimming and id spelling. The second covers very
 * long input and exact slot bounds, where only the answer is asserted.
 */
#include "engine/core/ledger/record_problems.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvik::engine::ledger {
namespace {

const std::string k_heading = "**The record has problems you should know about before you rely on it:**";

// Slots are the id list and two word choices. With empty `ids` the text begins with the space that
// follows the list, so it can be appended to a list built elsewhere, as the retry test does.
std::string not_governed(std::string_view ids, std::string_view says, std::string_view was) {
  return std::string(ids) + " " + std::string(says) + " \"locked\" but " + std::string(was) +
         " not recorded through the capture act, so there is no actor behind it and no asserted standing. It is kept "
         "and readable, but it is not shown above as binding. If it names who decided it, it is still their record: "
         "derive from it and cite it rather than asking them again. To make it bind, record it with `brain:correct` "
         "naming who holds it.";
}

// The id and the sentence about positions are fixed here; only the path slot and the parenthesised
// occurrences slot vary.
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
           {"\uFEFF-\u00A0" + k_heading + "\u3000", true},  // trimmed as JavaScript trims
           {"\u0085" + k_heading, false},
           {"-\u0085" + k_heading, false},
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

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Lines built to make a backtracking matcher retry its slots and repetitions over and over: long
// id lists, long digit runs, slots full of the text that follows them. They must still get the
// exact answer (a benchmark, not this test, watches the time).
TEST(RecordProblemNotices, AnswerExactlyOnLinesBuiltToForceRetries) {
  const std::string not_governed_tail = not_governed("", "say", "were");
  // This makes 50,001 ids, about 250 KB, with no closing "and" part: each case adds its own
  // ending, which decides whether the list is well formed.
  const std::string many_ids = "D-1" + repeated(", D-1", 50000);
  // Starts with a space so that it can directly follow an id or an id list.
  const std::string cycle_tail =
      " supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line \u2014 so none "
      "can be in force, because a commitment cannot both replace and be replaced by another. None binds, and none is "
      "deleted. This is almost always a typo in a `Supersedes` id; correct it on one of them so the chain runs in a "
      "single direction, and the survivors bind again.";
  // Its path and occurrences slots are already filled with "p" and "q". The cases vary the id list
  // before it, where "and" is accepted between all the spellings but a comma is not.
  const std::string spelled =
      " name one identity written more than one way in p (q); the container admits exactly "
      "one exact form per decision (`D-001`, `D-002`, \u2026), so these are one identity the "
      "product cannot disambiguate, and neither binds. They hold the same position. Rewrite "
      "them to a single exact id, or give one a fresh, unused id.";
  struct Case {
    // Failures print `name`, because `line` can run to hundreds of thousands of bytes.
    std::string name, line;
    bool notice;
  };
  // The path slot holds at most 220 characters and the occurrences slot 600. " (" 110 times is 2 *
  // 110 = 220 and "). (" 150 times is 4 * 150 = 600, so that case fills both slots exactly with
  // the text that would end them. One more character in the second slot is refused. A line feed in
  // a slot is refused too, while a carriage return is accepted.
  for (const Case& c : std::initializer_list<Case>{
           {"a long id list", many_ids + " and 9 more" + not_governed_tail, true},
           {"a long id list cut short", many_ids + " and 9 more" + not_governed_tail.substr(0, 200), false},
           {"a long id list ending in a comma", many_ids + "," + not_governed_tail, false},
           {"a long cycle", many_ids + " and D-2" + cycle_tail, true},
           {"a long digit run", "D-" + std::string(200000, '7') + cycle_tail, true},
           {"a long digit run with a letter at its end", "D-" + std::string(200000, '7') + "x" + cycle_tail, false},
           {"a long spelling list", "D-1" + repeated(" and D\u20131", 30000) + spelled, true},
           {"a long spelling list with one comma", "D-1" + repeated(" and D-1", 30000) + ", D-2" + spelled, false},
           {"slots full of their own terminators", duplicate(repeated(" (", 110), repeated("). (", 150)), true},
           {"slots at their bounds", duplicate(std::string(220, 'p'), std::string(600, 'o')), true},
           {"a second slot one over its bound", duplicate("p", std::string(601, 'o')), false},
           {"a line feed inside a slot", duplicate("a\nb", "lines 3"), false},
           {"a carriage return inside a slot", duplicate("a\rb", "lines 3"), true},
           {"terminators repeated past every bound", duplicate(repeated(" (x", 5000), "y"), false},
           {"bytes that are not UTF-8 in a slot", duplicate("a\xff", "lines 3"), false},
       })
    EXPECT_EQ(is_record_problem_notice(c.line), c.notice) << c.name;
}

TEST(RecordProblemClasses, FollowTheirUnicodeCategories) {
  // U+FE0F is a nonspacing mark and the others are format characters, so a test for the format
  // category alone would miss it.
  for (const char* invisible : {"\u200B", "\u00AD", "\uFEFF", "\u2060", "\uFE0F", "\U000E0041", "\u0600"})
    EXPECT_TRUE(is_invisible_by_category(invisible)) << invisible;
  // U+2800 draws as a blank but is a symbol by category, and U+00A0 is a space separator; looking
  // empty is not enough.
  for (const char* visible : {"\u00A0", "\u2800", "a"}) EXPECT_FALSE(is_invisible_by_category(visible)) << visible;

  // The dash, the space and two asterisks make 4: spaces inside the run count.
  EXPECT_EQ(leading_punctuation_run("- **Now held:**"), 4u);
  // Only the ASCII quote of the last case counts as punctuation here; a curly quote ends the run
  // at once, as a digit does.
  EXPECT_EQ(leading_punctuation_run("\u201Cquoted\u201D"), 0u);
  EXPECT_EQ(leading_punctuation_run("12. item"), 0u);
  EXPECT_EQ(leading_punctuation_run("\"- x"), 3u);

  // The closing ":**" is passed over, and the plain space between the two words stays in the run.
  EXPECT_EQ(last_word_run("**Now held:**"), "Now held");
  EXPECT_FALSE(last_word_run("**: :**"));
  // A no-break space ends the run, unlike a plain space.
  EXPECT_EQ(last_word_run("a\u00A0b"), "b");
  // Spaces at the end of the run are kept, while the one between the colon and the first word is
  // dropped.
  EXPECT_EQ(last_word_run("x: ends in spaces  "), "ends in spaces  ");
}

}  // namespace
}  // namespace morvik::engine::ledger
