/*
 * Pins down how a text is split into plain words and technical details, and which single words
 * count as technical. Both tests run a table of inputs through one pure function and compare the
 * result exactly, spaces and punctuation included. The tables hold close pairs, where a small
 * change in the input turns the answer round, so a looser or stricter rule shows up as a named
 * row.
 */
#include "ide/wording/away_words.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

// The order in `why` is by kind, not by place in the text. In the first row `src/auth.rs` stands
// before the brackets, yet `commit 3f9a2c1` is listed first, because bracketed details come ahead
// of single words.
TEST(AwayWording, PlainWordsForThePersonAndTheTechnicalDetailsKeptApart) {
  struct Case {
    std::string_view text;
    std::string_view words;
    std::vector<std::string> why;
  };
  // A detail that is taken out leaves its neighbours behind: "Fixed the login error in." keeps the
  // "in", and the full stop moves up to it.
  const Case cases[] = {
      {"Fixed the login error in src/auth.rs (commit 3f9a2c1).",
       "Fixed the login error in.",
       {"commit 3f9a2c1", "src/auth.rs"}},
      {"Ran `npm test`: all 12 passed", "Ran: all 12 passed", {"npm test"}},
      {"See #42, then Q3.", "See then.", {"#42", "Q3"}},
      {"ABC-12 is waiting", "is waiting", {"ABC-12"}},
      {"ABC-1 is waiting", "ABC-1 is waiting", {}},
      {"Tests pass (all of them)", "Tests pass (all of them)", {}},
      {"call() failed", "call failed", {}},
      {"`x`", "", {"x"}},
      {"a `b c", "a c", {"`b"}},
      {"Read /docs/guide.md and docs/ today", "Read and docs/ today", {"/docs/guide.md"}},
      {"Node.js and node.js and lib/node.js", "Node.js and and", {"node.js", "lib/node.js"}},
      {"Done \u2014", "Done", {}},
      {"Left note:#42 and away.rs:12 here", "Left and away.rs:12 here", {"note:#42"}},
      {"Use C:/work and and/or http://x.org/a_b", "Use and and/or http://x.org/a_b", {"C:/work"}},
      {"Merged 3f9a2c1d with deadbeef, then ABCD-123.", "Merged with deadbeef, then.", {"3f9a2c1d", "ABCD-123"}},
      // What is left behind is tidied until no such pair remains, each pair in its turn.
      {"a ,, b", "a, b", {}},
      {"f(()) done", "f done", {}},
      {"Done . .", "Done.", {}},
      {"Use (lib/x_y) and (this one) now.", "Use and (this one) now.", {"lib/x_y"}},
      {"Left \u201Csrc/a.rs\u201D behind;", "Left behind", {"\u201Csrc/a.rs\u201D"}},
      {"x\u00a0src/a.rs\u2003y", "x y", {"src/a.rs"}},
  };
  for (const Case& c : cases) {
    const WordsAndWhy split = words_and_why(c.text);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // text tells which row it was.
    EXPECT_EQ(split.words, c.words) << c.text;
    EXPECT_EQ(split.why, c.why) << c.text;
  }
}

TEST(AwayWording, TellsATechnicalWordByItsMarks) {
  struct Case {
    std::string_view word;
    bool technical;
  };
  // Hex letters alone (`deadbeef`) or digits alone (`123456789`) are not taken for a hash;
  // `deadbee1` mixes both and is.
  const Case cases[] = {
      {"see:#42", true},
      {"a/b:#42", false},
      {"away.rs:12", false},
      {"x\\y", true},
      {"http://a.b/c_d", false},
      {"a//b.c", false},
      {"/a.b", false},
      {"lib/x_y", true},
      {"and/or", false},
      {"a.b.c", false},
      {"\u201Csrc/x_y\u201D", true},
      {"\u2018ABC-12\u2019,", true},
      {"(src/a.ts),", true},
      {"deadbeef", false},
      {"deadbee1", true},
      {"123456789", false},
      {"C:", false},
      {"C:/", true},
      {"Q", false},
      {"#", false},
      {"q12", true},
      {"AB-1", true},
      {"ABCD-1", false},
      {"ABCDE-12", false},
      {"A1-2x", true},
      {"a-12", false},
      {"README.MD", true},
      {"x.JSONL", true},
      {"a.jsonl", true},
      {".rs", false},
      {"a.rs", true},
      {"Node.js", false},
      {"NODE.JS", false},
      {"lib/Node.js", true},
      {"My_app.js", true},
      {"app.JS", true},
      {"`x", true},
      {"y`", true},
      {"plain", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_technical_word(c.word), c.technical) << c.word;
}

}  // namespace
}  // namespace morvik::ide
