/*
 * Checks the argument matcher and the spawn rules built on it. Fixed tables cover the meaning of
 * the stars and of a whole rule, and a long text full of near matches guards the running time. A
 * random comparison sets the bit-set matcher against a plain recursive one that follows the same
 * rules and serves as the reference.
 */
#include "extensions-model/spawn_rule.hpp"

#include <gtest/gtest.h>

#include <random>

namespace morvik::extensions {
namespace {

// `***` is read from the left as `**` and then `*`, so it still crosses a slash: on `a/b` the
// first part can take everything and the second the empty run.
TEST(SpawnRule, ArgumentPatternsMatchWholeArguments) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  for (auto c : std::initializer_list<Case>{
           {"", "", true},
           {"", "a", false},
           {"a", "", false},
           {"status", "status", true},
           {"status", "Status", false},
           {"*", "", true},
           {"*", "a.md", true},
           {"*", "a/b", false},
           {"**", "a/b/c", true},
           {"**", "", true},
           {"*.md", "notes.md", true},
           {"*.md", "docs/notes.md", false},
           {"**/*.md", "docs/notes.md", true},
           {"**/*.md", "notes.md", false},
           {"**/*.md", "a/b/c.md", true},
           {"src/", "src/", true},
           {"src/", "src", false},
           {"a*b*c", "aXbYc", true},
           {"a*b*c", "aXbY", false},
           {"a*", "a/", false},
           {"***", "a/b", true},
           {"--out=*", "--out=x", true},
       })
    EXPECT_EQ(argument_glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;

  // Forty stars against a long text with no match at the end still answers, without retrying
  // choices (a backtracking matcher would take exponential time here).
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "a*";
  pattern += "b";
  std::string text(64 * 1024, 'a');
  EXPECT_FALSE(argument_glob_match(pattern, text));
  // One more byte turns the same pattern into a match, so the refusal above came from the missing
  // `b` and not from the text's length.
  text.push_back('b');
  EXPECT_TRUE(argument_glob_match(pattern, text));
}

// The rules as they read: the shortest run first, then longer ones.
bool by_backtracking(std::string_view p, std::string_view t) {
  if (p.empty()) return t.empty();
  if (p.starts_with("**")) {
    for (std::size_t k = 0; k <= t.size(); ++k)
      if (by_backtracking(p.substr(2), t.substr(k))) return true;
    return false;
  }
  if (p[0] == '*') {
    // The rest is tried before the slash check, so a star may stop just in front of a "/" but not
    // take it. On `a/b`, `*` tries the runs "" and "a", then gives up.
    for (std::size_t k = 0; k <= t.size(); ++k) {
      if (by_backtracking(p.substr(1), t.substr(k))) return true;
      if (k < t.size() && t[k] == '/') return false;
    }
    return false;
  }
  return !t.empty() && t[0] == p[0] && by_backtracking(p.substr(1), t.substr(1));
}

TEST(SpawnRule, AgreesWithTheBacktrackingRulesAcrossWordBoundaries) {
  // The fixed seed gives the same words on each run, so a failure can be repeated.
  std::mt19937 random(42);
  // A letter repeated in the alphabet is drawn more often: two in five pattern bytes are stars,
  // and half the text bytes are `a`.
  auto word = [&](std::string_view alphabet, std::size_t most) {
    std::string out(random() % (most + 1), ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
  };
  for (int i = 0; i < 4000; ++i) {
    const std::string pattern = word("ab/**", 7);
    // Texts of up to 140 bytes need as many as three 64-bit words in the matcher, which exercises
    // the carry from word to word; the short ones meet the empty and near-empty cases more often.
    const std::string text = word("aab/", i % 2 ? 9 : 140);
    ASSERT_EQ(argument_glob_match(pattern, text), by_backtracking(pattern, text)) << pattern << " ~ " << text;
  }
}

// The `git` rule shows that a last `**` adds to the patterns before it: `status` must still be
// there, so no arguments at all is refused.
TEST(SpawnRule, ARunIsAllowedWhenOneRuleCoversProgramAndEveryArgument) {
  const std::vector<Spawn> rules = {{"git", {"status", "**"}}, {"node", {"*"}}, {"ls", {}}, {"rg", {"**"}}};
  struct Case {
    std::string_view program;
    std::vector<std::string> args;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{
           {"git", {"status"}, true},
           {"git", {"status", "--short", "path/to/file"}, true},
           {"git", {}, false},
           {"git", {"push"}, false},
           {"Git", {"status"}, false},
           {"node", {"x.js"}, true},
           {"node", {"a/b.js"}, false},
           {"node", {"x.js", "y.js"}, false},
           {"ls", {}, true},
           {"ls", {"-l"}, false},
           {"rg", {}, true},
           {"rg", {"a", "b/c"}, true},
           {"cat", {}, false},
       })
    EXPECT_EQ(rule_matches_path(rules, c.program, c.args), c.allowed) << c.program << " " << c.args.size();
  // "**" that is not last stands for one argument; no rules allow nothing.
  const std::vector<Spawn> inner = {{"x", {"**", "end"}}};
  // Here `**` may contain a slash but still uses up exactly one argument, so three arguments can't
  // fit two patterns.
  EXPECT_TRUE(rule_matches_path(inner, "x", std::vector<std::string>{"a/b", "end"}));
  EXPECT_FALSE(rule_matches_path(inner, "x", std::vector<std::string>{"a", "b", "end"}));
  EXPECT_FALSE(rule_matches_path({}, "x", {}));
}

}  // namespace
}  // namespace morvik::extensions
