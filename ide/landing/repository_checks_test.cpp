// A repository's npm check judged by its exit code, and the part of its output that is shown.
#include "ide/landing/repository_checks.hpp"

#include <gtest/gtest.h>

#include "ide/landing/landing_steps.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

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
    for (char ch : std::string(c.script)) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    testing::write_file(dir / "package.json", "{\"scripts\":{\"land:check\":\"" + escaped + "\"}}");
    const CheckRun run = run_repository_checks(dir.path(), "land:check");
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.output, c.output);
  }
  EXPECT_EQ(check_warning_words("\n  \nto look at:  the logo \n"), "the logo");
  EXPECT_EQ(check_warning_words("\n  first words \nsecond"), "first words");
  EXPECT_EQ(check_warning_words(" \n"), "the checks gave a warning but named nothing");
}

}  // namespace
}  // namespace morvik::ide
