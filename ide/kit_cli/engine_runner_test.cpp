/*
 * Runs the engine runner against small shell scripts put in `MORVIK_BIN` and checks the envelope
 * it answers for good output, garbage, hangs, kills, stops and failed starts. A test builds a
 * fixture, holds the guard that names it, calls run_kit_engine on a temporary folder, then
 * compares the envelope or what the script recorded. Environment and current folder belong to the
 * whole process, so these tests cannot share a process on parallel threads.
 */
#include "ide/kit_cli/engine_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
using kit_testing::canned_envelope;
using kit_testing::FixtureEngine;
using kit_testing::ScopedEnv;

const ShouldStop never = [] { return false; };

// A readable envelope gives its own outcome and exit. Unreadable output becomes could-not-run with
// exit 3 although the process ended with 1, and the sentence quotes the TypeError line of stderr,
// not the warning before it.
TEST(EngineRunner, FixtureEnginesReadAsTheirOutcomes) {
  struct Case {
    std::string_view label;
    std::string stdout_text;
    int code;
    std::string stderr_text;
    EngineOutcome outcome;
    std::int32_t exit;
    std::string text;
    std::string error_kind;
  };
  // In the could-not-run row the error's message takes the place of the summary `Not checked.`,
  // and its detail is trimmed and put in brackets: `  no ledger ` becomes `(no ledger)`.
  const Case cases[] = {
      {"clean", canned_envelope("clean", 0, "All clear."), 0, "", EngineOutcome::Clean, 0, "All clear.", ""},
      {"attention", canned_envelope("attention", 2, "Two notes need a look."), 2, "", EngineOutcome::Attention, 2,
       "Two notes need a look.", ""},
      {"blocking", canned_envelope("blocking", 1, "One check fails."), 1, "", EngineOutcome::Blocking, 1,
       "One check fails.", ""},
      {"could-not-run",
       canned_envelope("could-not-run", 3, "Not checked.", "null",
                       R"({"kind":"engine-failed","message":"The check could not run.","detail":"  no ledger "})"),
       3, "", EngineOutcome::CouldNotRun, 3, "The check could not run. (no ledger)", "engine-failed"},
      {"garbage", "this is not json {", 1, "warning: odd\nTypeError: x is not a function\n", EngineOutcome::CouldNotRun,
       3,
       "Zuv Izive Kit's engine gave no answer it could read: TypeError: x is not a function. (exit 1, which would "
       "say blocking)",
       "unparseable-output"},
  };
  testing::TempDir repo;
  for (const Case& c : cases) {
    const auto engine = FixtureEngine::printing(c.stdout_text, c.code, c.stderr_text);
    auto guard = engine.use();
    const Envelope answer = run_kit_engine(repo.path().string(), kit_request::Status{}, never);
    EXPECT_EQ(answer.outcome, c.outcome) << c.label;
    EXPECT_EQ(answer.exit, c.exit) << c.label;
    EXPECT_EQ(kit_envelope_text(answer), c.text) << c.label;
    EXPECT_EQ(answer.error ? answer.error->kind : "", c.error_kind) << c.label;
  }
}

// The script would sleep for 300 s, so an answer within 60 s proves it was stopped. The bound lies
// far above the 300 ms deadline to allow for a slow machine.
TEST(EngineRunner, AnEngineThatHangsIsKilledAtItsDeadlineAndReadsAsCouldNotRun) {
  testing::TempDir repo;
  // `exec` puts sleep in the shell's place, so killing the started process ends the sleep itself
  // and leaves no child behind.
  const FixtureEngine engine("exec sleep 300");
  auto guard = engine.use();
  const auto start = std::chrono::steady_clock::now();
  const Envelope answer = run_kit_engine(repo.path().string(), kit_request::Status{}, never, {.deadline = 300ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(answer.outcome, EngineOutcome::CouldNotRun);
  EXPECT_EQ(answer.exit, 3);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->kind, "timeout");
  // The sentence counts whole seconds, so 300 ms reads as 0.
  EXPECT_EQ(kit_envelope_text(answer), "Zuv Izive Kit's engine took longer than 0 seconds, so it was stopped.");
}

TEST(EngineRunner, AnEngineKilledFromOutsideReadsAsCouldNotRunWithItsExit) {
  testing::TempDir repo;
  // The shell kills itself with signal 9 before it prints anything. That is reported as 128 + 9 =
  // 137, and with stderr empty the sentence has no error line to quote.
  const FixtureEngine engine("kill -9 $$");
  auto guard = engine.use();
  const Envelope answer = run_kit_engine(repo.path().string(), kit_request::Status{}, never);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->kind, "unparseable-output");
  EXPECT_EQ(kit_envelope_text(answer),
            "Zuv Izive Kit's engine gave no answer it could read. (exit 137, which would say could-not-run)");
}

TEST(EngineRunner, StopCheckEndsTheRunAsCancelled) {
  testing::TempDir repo;
  const FixtureEngine engine("exec sleep 300");
  auto guard = engine.use();
  // Already true when the run begins.
  Envelope answer = run_kit_engine(repo.path().string(), kit_request::Check{}, [] { return true; });
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->kind, "cancelled");
  EXPECT_EQ(answer.summary, "Stopped, as asked.");
  // Turning true while the engine runs.
  std::atomic<bool> stop{false};
  // Declared after `stop`, so the jthread is joined before the flag it writes is destroyed, even
  // when an assertion returns early. The 200 ms give the engine time to start.
  std::jthread later([&] {
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  answer = run_kit_engine(repo.path().string(), kit_request::Check{}, [&] { return stop.load(); });
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->kind, "cancelled");
}

// One fixture serves all rows because each run overwrites the script's three record files, which
// are read back before the next run.
TEST(EngineRunner, CommandLineWorkingFolderAndEnvironment) {
  struct Case {
    std::string_view label;
    KitRequest request;
    std::string args;  // one a line, after the repository
  };
  const Case cases[] = {
      {"decisions --all", kit_request::Decisions{true},
       "brain\ndecisions\n--all\n--json\n--repo\nREPO\n--timeout\n120\n"},
      {"status", kit_request::Status{}, "brain\nstatus\n--json\n--repo\nREPO\n--timeout\n120\n"},
      {"capture", kit_request::Capture{{"--now", "two words", "--why", "--odd"}},
       "brain\ncapture\n--json\n--repo\nREPO\n--timeout\n120\n--now\ntwo words\n--why\n--odd\n"},
      {"check", kit_request::Check{}, "check\n--json\n--repo\nREPO\n--timeout\n600\n"},
      {"identity", kit_request::EngineIdentity{}, "engine\nidentity\n--json\n--repo\nREPO\n--timeout\n120\n"},
      {"adopt --apply", kit_request::KitSetup{kit_request::KitSetupStep::AdoptApply, {}},
       "brain\nadopt\n--apply\n--json\n--repo\nREPO\n"},
      {"init --dry-run", kit_request::KitSetup{kit_request::KitSetupStep::InitDryRun, {}},
       "brain\ninit\n--dry-run\n--json\n--repo\nREPO\n"},
  };
  testing::TempDir repo;
  const auto engine = FixtureEngine::printing(canned_envelope("clean", 0, "ok"), 0);
  auto guard = engine.use();
  // The parent holds 1 and the script must record 0, so the runner has to override an inherited
  // value, not just fill in a missing one.
  ScopedEnv locks("GIT_OPTIONAL_LOCKS", "1");
  for (const Case& c : cases) {
    const Envelope answer = run_kit_engine(repo.path().string(), c.request, never);
    EXPECT_EQ(answer.outcome, EngineOutcome::Clean) << c.label;
    std::string expected = c.args;
    expected.replace(expected.find("REPO"), 4, repo.path().string());
    EXPECT_EQ(engine.args(), expected) << c.label;
    // The shell reports its folder with symbolic links resolved, so the expected path is made
    // canonical too.
    EXPECT_EQ(engine.cwd(), std::filesystem::canonical(repo.path()).string() + "\n") << c.label;
    EXPECT_EQ(engine.env(), "0") << c.label;
  }
  // Set-up gets a flat 600 s. The others add the grace to the limit they send: 600 + 30 = 630 and
  // 120 + 30 = 150.
  EXPECT_EQ(kit_engine_deadline(kit_request::KitSetup{}), 600s);
  EXPECT_EQ(kit_engine_deadline(kit_request::Check{}), 630s);
  EXPECT_EQ(kit_engine_deadline(kit_request::Status{}), 150s);
}

// Two failures share one kind. A path that names no regular file gets the missing sentence, while
// a file without execute permission is found, fails to start, and puts the system's reason in the
// message.
TEST(EngineRunner, AMissingOrWrongEngineIsUnavailable) {
  testing::TempDir dir;
  testing::write_file(dir / "plain", "not a program");
  const std::string missing(k_engine_missing_message);
  struct Case {
    std::string_view label;
    std::optional<std::string> bin;
    std::string message;
  };
  const Case cases[] = {
      {"a folder", dir.path().string(), missing},
      {"a missing file", (dir / "absent").string(), missing},
      {"a file that cannot run", (dir / "plain").string(),
       "Zuv Izive Kit's engine could not be started (Permission denied (os error 13))."},
  };
  for (const Case& c : cases) {
    ScopedEnv bin("MORVIK_BIN", c.bin);
    const Envelope answer = run_kit_engine(dir.path().string(), kit_request::Status{}, never);
    ASSERT_TRUE(answer.error) << c.label;
    EXPECT_EQ(answer.error->kind, "engine-unavailable") << c.label;
    EXPECT_EQ(answer.error->message, c.message) << c.label;
    EXPECT_EQ(answer.exit, 3) << c.label;
  }
  // Unset: only the copy beside this program counts, never a search path.
  ScopedEnv unset("MORVIK_BIN", std::nullopt);
  ScopedEnv path("PATH", dir.path().string());
  const auto beside = platform::current_executable()->parent_path() / "morvik";
  EXPECT_EQ(find_kit_engine(), std::filesystem::exists(beside) ? std::optional(beside) : std::nullopt);
}

// The child works in the repository, so a relative path handed on unchanged could be looked up
// there. It has to be settled against the caller's current folder first.
TEST(EngineRunner, ARelativeEngineIsTheFileItNamesHereNeverOneInTheRepository) {
  testing::TempDir here, repo;
  const auto engine = FixtureEngine::printing(canned_envelope("clean", 0, "the named engine"), 0);
  std::filesystem::create_directories(here / "bin");
  std::filesystem::copy_file(engine.path(), here / "bin" / "morvik");
  // The repository holds a program at the same relative path, which must never run.
  std::filesystem::create_directories(repo / "bin");
  testing::write_file(repo / "bin" / "morvik", "#!/bin/sh\ntouch '" + (repo / "ran").string() + "'\n");
  ::chmod((repo / "bin" / "morvik").c_str(), 0755);

  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(here.path());
  ScopedEnv bin("MORVIK_BIN", "bin/morvik");
  const Envelope answer = run_kit_engine(repo.path().string(), kit_request::Status{}, never);
  std::filesystem::current_path(before);

  EXPECT_EQ(answer.summary, "the named engine");
  EXPECT_FALSE(std::filesystem::exists(repo / "ran"));
}

// The script writes 400000 bytes to stderr before its envelope goes to stdout, both well past what
// a pipe usually holds. Draining one stream to its end before the other could leave the script
// blocked, so both must be read together.
TEST(EngineRunner, LargeOutputOnBothStreamsIsReadWhole) {
  testing::TempDir repo;
  const std::string big(300000, 'x');
  const FixtureEngine engine("head -c 400000 /dev/zero | tr '\\0' 'e' >&2\nprintf '%s' '" +
                             canned_envelope("note", 0, big) + "'");
  auto guard = engine.use();
  const Envelope answer = run_kit_engine(repo.path().string(), kit_request::Status{}, never);
  EXPECT_EQ(answer.outcome, EngineOutcome::Note);
  EXPECT_EQ(answer.summary, big);
}

}  // namespace
}  // namespace morvik::ide
