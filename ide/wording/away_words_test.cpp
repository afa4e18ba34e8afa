#include "ide/wording/away_words.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(AwayWording, PlainWordsForThePersonAndTheTechnicalDetailsKeptApart) {
  struct Case {
    std::string_view text;
    std::string_view words;
    std::vector<std::string> why;
  };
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
  };
  for (const Case& c : cases) {
    const WordsAndWhy split = words_and_why(c.text);
    EXPECT_EQ(split.words, c.words) << c.text;
    EXPECT_EQ(split.why, c.why) << c.text;
  }
}

}  // namespace
}  // namespace morvik::ide
