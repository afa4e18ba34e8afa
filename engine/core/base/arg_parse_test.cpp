/*
 * Feeds argument lists to the parser and checks what it stored, which issues it raised and how
 * their sentences read. Most cases look up a declared contract by command name through a small
 * helper, while the list cases build a contract of their own. Sentences are compared in full, so a
 * change of wording in the parser has to be repeated here. The closing cases call the
 * nearest-candidate search directly and sit on both sides of its distance limit.
 */
#include "engine/core/base/arg_parse.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

// An undeclared command throws with its name, so a typo in a test is reported instead of ending in
// a null dereference. The result holds its own strings, so it stays valid after `args` is gone.
ParsedCommandArgs parse(std::string_view command, std::vector<std::string> args) {
  const CommandContract* contract = command_contract(command);
  if (!contract) throw std::logic_error("no contract " + std::string(command));
  return parse_flags(*contract, args);
}

// Keeps the order in which the issues were reported, so one comparison checks their number, their
// kinds and their sequence.
std::vector<std::string> kinds(const ParsedCommandArgs& p) {
  std::vector<std::string> out;
  for (const CommandArgIssue& i : p.issues) out.emplace_back(arg_issue_kind_text(i.kind));
  return out;
}

// The counts pin the declared tables: a contract, JSON field or exit added there has to be counted
// here too. Lookup by name is case-sensitive, so "brain:Check" finds nothing.
TEST(ParseFlags, ContractsAreDeclaredOnce) {
  EXPECT_EQ(command_contracts().size(), 9u);
  EXPECT_EQ(command_contract("brain:check:updates")->refusal_exit, 3);
  EXPECT_EQ(command_contract("brain:check")->json_fields.size(), 16u);
  EXPECT_EQ(command_contract("brain:check:updates")->json_fields.size(), 17u);
  EXPECT_EQ(command_contract("scaffolder")->exits->size(), 3u);
  EXPECT_EQ(command_contract("brain:check:structure")->json, JsonSurface::guard_report);
  EXPECT_EQ(command_contract("brain:Check"), nullptr);
}

TEST(ParseFlags, ValuesBooleansAndPositionalsAreStored) {
  const auto empty = parse("brain:check", {});
  EXPECT_FALSE(empty.help);
  EXPECT_FALSE(empty.refused());
  EXPECT_TRUE(empty.booleans.empty() && empty.values.empty() && empty.positionals.empty());

  // Both ways of giving a value are mixed here, "--root /r" as two arguments and "--include=a,b"
  // as one. The comma does not split: "a,b" comes back as a single value.
  const auto p = parse("brain:adopt", {"--apply", "--root", "/r", "--include=a,b", "--json=off"});
  EXPECT_FALSE(p.refused());
  EXPECT_TRUE(p.boolean("--apply"));
  // A flag that was given and a flag that is true are different things: "--json=off" is given yet
  // false, which `boolean` alone could not tell from a missing flag.
  EXPECT_TRUE(p.given("--json"));
  EXPECT_FALSE(p.boolean("--json"));
  EXPECT_EQ(p.value("--root"), "/r");
  EXPECT_EQ(p.value("--include"), "a,b");
  EXPECT_EQ(p.value("--exclude", "none"), "none");
  EXPECT_FALSE(p.given("--exclude"));

  // An attached value is never tested for being a flag.
  EXPECT_EQ(parse("brain:check:record", {"--root=--json"}).value("--root"), "--json");
  // The upper-case "YES" counts as true.
  EXPECT_TRUE(parse("brain:check", {"--json=YES"}).boolean("--json"));
  // A lone "-" and a "--" are kept as positionals in their places, neither dropped nor reported as
  // unknown flags.
  EXPECT_EQ(parse("brain:check:structure", {"a", "-", "--", "b"}).positionals,
            (std::vector<std::string>{"a", "-", "--", "b"}));
}

TEST(ParseFlags, EachRefusalHasItsSentence) {
  struct Case {
    std::string_view command;
    std::vector<std::string> args;
    std::string_view kind;
    std::string_view token;
    std::string_view message;
  };
  // Each row must raise exactly one issue. In the row with "--root" before "--json=1", the second
  // flag is still read properly, so only the missing value is reported, and the sentence names it
  // without "=1". "--jsn" is close enough for a suggestion; "--zzzzzz" is too far from the
  // declared flags and gets none.
  for (const auto& c : std::vector<Case>{
           {"brain:check",
            {"--json", "--json"},
            "repeated-flag",
            "--json",
            "--json was given 2 times; it takes exactly one value."},
           {"brain:check:record",
            {"--root"},
            "missing-value",
            "--root",
            "--root <repo> needs a value, but got nothing."},
           {"brain:check:record",
            {"--root", "--json=1"},
            "missing-value",
            "--root",
            "--root <repo> needs a value, but got the flag '--json'."},
           {"brain:check:record",
            {"--root="},
            "empty-value",
            "--root",
            "--root <repo> was given an empty value. An empty value is not an absent flag \u2014 supply the value, or "
            "drop the flag."},
           {"brain:check:record",
            {"--root", ""},
            "empty-value",
            "--root",
            "--root <repo> was given an empty value. An empty value is not an absent flag \u2014 supply the value, or "
            "drop the flag."},
           {"brain:check",
            {"--json=maybe"},
            "bad-boolean",
            "--json",
            "--json was given the value \"maybe\", which is neither true nor false. Use --json on its own, or omit "
            "it."},
           {"brain:check",
            {"--json="},
            "bad-boolean",
            "--json",
            "--json was given the value \"\", which is neither true nor false. Use --json on its own, or omit it."},
           {"brain:check",
            {"--jsn"},
            "unknown-flag",
            "--jsn",
            "--jsn is not a flag this command has. Did you mean --json?"},
           {"brain:check", {"--zzzzzz"}, "unknown-flag", "--zzzzzz", "--zzzzzz is not a flag this command has."},
           {"brain:check", {"-j"}, "unknown-flag", "-j", "-j is not a flag this command has. Did you mean -h?"},
           {"brain:check",
            {"--Json=1"},
            "unknown-flag",
            "--Json",
            "--Json is not a flag this command has. Did you mean --json?"},
           {"scaffolder",
            {"a", "b"},
            "stray-positional",
            "b",
            "b is one argument too many \u2014 this command takes one <targetDir>."},
           {"brain:check",
            {"x"},
            "stray-positional",
            "x",
            "x is not an argument this command takes; it takes flags only."},
           {"brain:check",
            {"\u2014json"},
            "stray-positional",
            "\u2014json",
            "\u2014json is not an argument this command takes; it takes flags only."},
           {"brain:check",
            {"<*>"},
            "stray-positional",
            "<*>",
            "\uFF1C\uFF0A\uFF1E is not an argument this command takes; it takes flags only."},
       }) {
    const auto p = parse(c.command, c.args);
    // Stops the test before `issues[0]` is read from an empty list; the streamed sentence tells
    // which row failed.
    ASSERT_EQ(p.issues.size(), 1u) << c.message;
    EXPECT_TRUE(p.refused());
    EXPECT_EQ(arg_issue_kind_text(p.issues[0].kind), c.kind);
    // The token is compared as typed and the message as printed. For "<*>" the token keeps its
    // ASCII characters while the sentence shows full-width ones.
    EXPECT_EQ(p.issues[0].token, c.token);
    EXPECT_EQ(p.issues[0].message, c.message);
    // Taken from the contract because the code differs by command: "brain:check:updates" refuses
    // with 3.
    EXPECT_EQ(p.refusal_exit, command_contract(c.command)->refusal_exit);
  }
}

TEST(ParseFlags, ReadingGoesOnPastEveryProblem) {
  // The flag after a value flag with no value is read in its own right.
  const auto missing = parse("brain:check:record", {"--root", "--json"});
  EXPECT_EQ(kinds(missing), (std::vector<std::string>{"missing-value"}));
  EXPECT_TRUE(missing.boolean("--json"));

  // A third occurrence says 3 times; the first value stays.
  const auto thrice = parse("brain:check:record", {"--root", "a", "--root", "b", "--root=c"});
  // The second and the third occurrence each raise an issue, so three occurrences give two, and
  // the later one carries the count of 3.
  ASSERT_EQ(thrice.issues.size(), 2u);
  EXPECT_EQ(thrice.issues[1].message, "--root was given 3 times; it takes exactly one value.");
  EXPECT_EQ(thrice.value("--root"), "a");
  // The repeated "--root" still takes "b" as its value; otherwise "b" would turn up as a
  // positional.
  EXPECT_TRUE(thrice.positionals.empty());

  // The word after a mistyped flag was its value; after "--flag=value" it is a positional.
  EXPECT_EQ(kinds(parse("brain:check", {"--jsn", "value"})), (std::vector<std::string>{"unknown-flag"}));
  const auto attached = parse("brain:check", {"--jsn=value", "value"});
  EXPECT_EQ(kinds(attached), (std::vector<std::string>{"unknown-flag", "stray-positional"}));
  EXPECT_EQ(attached.stray_positionals(), (std::vector<std::string>{"value"}));

  // Scan issues come first, stray positionals after them.
  const auto mixed = parse("brain:check", {"x", "--quiet=2", "y"});
  EXPECT_EQ(kinds(mixed), (std::vector<std::string>{"bad-boolean", "stray-positional", "stray-positional"}));
  // This command takes no positionals, so the stored list is cut to nothing, and "x" and "y"
  // survive only in the issues.
  EXPECT_TRUE(mixed.positionals.empty());
  EXPECT_EQ(mixed.problems().size(), 3u);
}

TEST(ParseFlags, HelpIsSeenFirstAndNeverRefused) {
  const auto help = parse("brain:check", {"--bogus=1", "x", "--help"});
  EXPECT_TRUE(help.help);
  EXPECT_FALSE(help.refused());
  // Help does not silence the parser: the unknown flag and the stray word are both recorded, and
  // only `refused` disregards them.
  EXPECT_EQ(help.issues.size(), 2u);

  const auto twice = parse("brain:check", {"-h", "-h"});
  EXPECT_TRUE(twice.help);
  EXPECT_EQ(kinds(twice), (std::vector<std::string>{"repeated-flag"}));
  EXPECT_TRUE(twice.booleans.empty());

  const auto attached = parse("brain:check", {"--help=1"});
  // Only the exact spelling asks for help. "--help=1" does not, yet it raises no issue either:
  // with `help` false, `refused` could be false only if the list of issues is empty.
  EXPECT_FALSE(attached.help);
  EXPECT_FALSE(attached.refused());
  EXPECT_TRUE(attached.booleans.empty());
}

TEST(ParseFlags, ListFlagsTakeEveryValueUpToTheNextFlag) {
  static constexpr CommandFlag flags[] = {{"--paths", "<path...>"}, {"--json", {}}};
  // No positionals are allowed here, so "b" and "c" would be stray if the list flag did not take
  // them. The refusal code of 2 differs from the default of 1, which shows that it comes from the
  // contract.
  const CommandContract contract{"lists", flags, 0, {}, JsonSurface::none, {}, {}, 2};
  const std::vector<std::string> args = {"--paths=a", "b", "c", "--json"};
  const auto p = parse_flags(contract, args);
  EXPECT_FALSE(p.refused());
  EXPECT_EQ(p.list("--paths"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(p.boolean("--json"));

  const std::vector<std::string> none = {"--paths=", "--json"};
  const auto q = parse_flags(contract, none);
  ASSERT_EQ(q.issues.size(), 1u);
  // For a list flag an empty attached value counts as no value at all, so the sentence differs
  // from the one a single-value flag gets for "--root=".
  EXPECT_EQ(q.issues[0].message, "--paths <path...> needs at least one value, but got none.");
  EXPECT_EQ(q.refusal_exit, 2);
}

TEST(ParseFlags, LongTokensAreCutInSentencesButKeptWhole) {
  // The token has 251 characters. The sentence shows the first 200, the dash and 199 letters,
  // followed by an ellipsis.
  const std::string token = "-" + std::string(250, 'z');
  const auto p = parse("brain:check", {token});
  ASSERT_EQ(p.issues.size(), 1u);
  EXPECT_EQ(p.issues[0].token, token);
  EXPECT_EQ(p.issues[0].message, "-" + std::string(199, 'z') + "\u2026 is not a flag this command has.");
}

TEST(NearestFrom, DistanceIsCountedInUtf16UnitsAndBounded) {
  const std::vector<std::string_view> candidates = {"--json", "--quiet", "-h", "--help"};
  // Swapping two neighbours costs two edits, since there is no edit for a swap. The limit for the
  // six-unit "--json" is max(2, 6 / 3) = 2, so this just passes.
  EXPECT_EQ(nearest_from("--jsno", candidates), "--json");
  EXPECT_EQ(nearest_from("--hlep", candidates), "--help");
  // An empty text is as far from a candidate as that candidate is long: "-h" is two away, which is
  // within the limit.
  EXPECT_EQ(nearest_from("", candidates), "-h");
  EXPECT_EQ(nearest_from("--json", {}), "");
  // An astral character counts as two units: one edit away from "ab" in code points, two in units.
  const std::vector<std::string_view> ab = {"ab"};
  EXPECT_EQ(nearest_from("a\U0001F600b", ab), "ab");
  // Two astral characters make four units to delete, over the limit of 2 for "ab".
  EXPECT_EQ(nearest_from("a\U0001F600\U0001F600b", ab), "");
  // The first of equally close candidates wins.
  const std::vector<std::string_view> tie = {"--aa", "--bb"};
  EXPECT_EQ(nearest_from("--ab", tie), "--aa");
  // A long winner may be further away: a third of its length.
  const std::vector<std::string_view> long_flag = {"--allow-foreign-root"};
  // The winner is 20 units long, so its limit is 20 / 3 = 6. The swapped letters cost two edits
  // and the missing "o" one, 3 in all. In the next case "dis" and the different middle word go
  // past 6.
  EXPECT_EQ(nearest_from("--allow-foreing-rot", long_flag), "--allow-foreign-root");
  EXPECT_EQ(nearest_from("--disallow-domestic-root", long_flag), "");
}

}  // namespace
}  // namespace morvik::engine
