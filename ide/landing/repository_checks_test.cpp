// A repository's npm check judged by its exit code, and the part of its output that is shown.
#include "ide/landing/repository_checks.hpp"

#include <gtest/gtest.h>

#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "ide/landing/landing_steps.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Each case becomes the land:check script of a package.json of its own and runs through npm. The
// loop case prints 30 numbered lines with a blank one after each; blank lines don't count towards
// the twelve, so 19 to 30 remain (30 - 12 + 1 = 19), and their leading spaces stay.
TEST(RepositoryChecks, TheExitCodeDecidesAndTheLastTwelveLinesThatSaySomethingAreShown) {
  struct Case {
    const char* script;
    EngineOutcome outcome;
    std::string output;
  };
  const Case cases[] = {
      {"echo fine", EngineOutcome::Clean, "fine"},
      {"echo to look at: the logo; exit 2", EngineOutcome::Attention, "to look at: the logo"},
      {"echo broken >&2; exit 1", EngineOutcome::Blocking, "broken"},
      {"exit 255", EngineOutcome::Blocking, ""},
      {"for i in $(seq 1 30); do echo \"  line $i\"; echo; done", EngineOutcome::Clean,
       "  line 19\n  line 20\n  line 21\n  line 22\n  line 23\n  line 24\n  line 25\n  line 26\n  line 27\n  line "
       "28\n  line 29\n  line 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    testing::TempDir dir;
    std::string escaped;
    // The script sits inside a JSON string, so its double quotes need a backslash or the string
    // would end at the first one. Nothing else is escaped: a case holding a backslash or a line
    // break would make a broken package.json.
    for (char ch : std::string(c.script)) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    testing::write_file(dir / "package.json", "{\"scripts\":{\"land:check\":\"" + escaped + "\"}}");
    const CheckRun run = run_repository_checks(dir.path(), "land:check");
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.output, c.output);
  }
  // A "to look at:" line wins and loses its prefix and outer spaces; without one, the first line
  // that isn't blank is taken; with nothing but blanks, a fixed sentence stands in.
  EXPECT_EQ(check_warning_words("\n  \nto look at:  the logo \n"), "the logo");
  EXPECT_EQ(check_warning_words("\n  first words \nsecond"), "first words");
  EXPECT_EQ(check_warning_words(" \n"), "the checks gave a warning but named nothing");
}

// The engine's check: its outcome word, then what blocks and what to look at, each joined on one
// line, so that a landing whose check ends in attention names those items.
TEST(RepositoryChecks, BrainCheckNamesItsOutcomeAndItsListsEachOnOneLine) {
  struct Case {
    std::string outcome;
    int exit;
    std::string result;
    EngineOutcome expected;
    std::string output;
  };
  // An empty list adds no line, nor does a null result or a "blocking" that isn't a list; the
  // outcome line then stands alone.
  const Case cases[] = {
      {"attention", 2, R"({"kind":"check","blocking":[],"attention":["a","b"]})", EngineOutcome::Attention,
       "brain:check: attention\nto look at: a, b"},
      {"blocking", 1, R"({"kind":"check","blocking":["x","y"],"attention":["a"]})", EngineOutcome::Blocking,
       "brain:check: blocking\nblocking: x, y\nto look at: a"},
      {"unchecked", 4, "null", EngineOutcome::Unchecked, "brain:check: unchecked"},
      {"clean", 0, R"({"kind":"check","blocking":"not a list"})", EngineOutcome::Clean, "brain:check: clean"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const auto engine =
        kit_testing::FixtureEngine::printing(kit_testing::canned_envelope(c.outcome, c.exit, "s", c.result), c.exit);
    auto guard = engine.use();
    const CheckRun run = run_repository_checks(dir.path(), "brain:check");
    EXPECT_EQ(run.outcome, c.expected) << c.outcome;
    EXPECT_EQ(run.output, c.output) << c.outcome;
  }
  // The outcome line comes first here, yet the words come from the prefixed line, so both
  // functions must keep the same "to look at:".
  EXPECT_EQ(check_warning_words("brain:check: attention\nto look at: a, b"), "a, b");

  // When the engine could not run, its error's message follows a fixed opening and no outcome line
  // is written.
  const auto broken = kit_testing::FixtureEngine::printing(
      kit_testing::canned_envelope("could-not-run", 3, "s", "null",
                                   R"({"kind":"io","message":"The ledger cannot be read.","detail":null})"),
      3);
  auto guard = broken.use();
  const CheckRun run = run_repository_checks(dir.path(), "brain:check");
  EXPECT_EQ(run.outcome, EngineOutcome::CouldNotRun);
  EXPECT_EQ(run.output, "The record's checks could not run: The ledger cannot be read.");
}

TEST(RepositoryChecks, AnNpmThatCannotStartCouldNotRunWithTheSystemsWords) {
  testing::TempDir dir;
  // The file exists and is executable, but the interpreter its first line names does not, so the
  // start itself fails and there is no exit code to judge. PATH holds just this folder, which
  // keeps an installed npm out of the test.
  testing::write_file(dir / "bin" / "npm", "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(dir / "bin" / "npm", std::filesystem::perms::owner_all);
  const kit_testing::ScopedEnv path("PATH", (dir / "bin").string());
  const CheckRun run = run_repository_checks(dir.path(), "land:check");
  EXPECT_EQ(run.outcome, EngineOutcome::CouldNotRun);
  EXPECT_TRUE(run.output.starts_with("the checks could not start: ")) << run.output;
  EXPECT_NE(run.output.find("(os error "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace morvik::ide
