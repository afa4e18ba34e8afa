// What the program leaves when it ends: nothing it started keeps running after a normal end, and a
// clone that a killed run left half-done is never taken for a finished repository.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes that have not ended and run with `needle` in their command line.
std::vector<pid_t> running_with(std::string_view needle) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline, stat;
    try {
      cmdline = testing::read_file(entry.path() / "cmdline");
      stat = testing::read_file(entry.path() / "stat");
    } catch (const std::exception&) {
      continue;  // ended meanwhile
    }
    const auto close = stat.rfind(')');
    const bool zombie = close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
    if (!zombie && cmdline.find(needle) != std::string::npos) found.push_back(std::stoi(pid));
  }
  return found;
}

class ProgramEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  std::string prefix(std::string_view path = "/usr/bin:/bin") const {
    return "PATH=" + std::string(path) + " HOME=" + (dir_ / "home").string() +
           " MORVIK_IDE_WORKTREES=" + (dir_ / "wt").string() + " " + testing::ide_cmd_program() + " --data " +
           (dir_ / "data").string() + " ";
  }
  testing::TempDir dir_;
};

TEST_F(ProgramEnd, AnAgentThatIgnoresTheHangUpEndsWithTheProgram) {
  testing::make_repository(dir_ / "shop");
  // An agent that would outlive its terminal: it ignores the hang-up a closed terminal sends, from
  // its very start.
  const fs::path agent = dir_ / "bin" / "claude";
  testing::write_file(agent, "#!/usr/bin/env -S --ignore-signal=HUP sh\nsleep 300 &\nwait\n");
  fs::permissions(agent, fs::perms::owner_all);
  const std::string args =
      R"({"request":{"repoPath":")" + (dir_ / "shop").string() +
      R"(","agent":"claude","isolation":"checkout","cols":80,"rows":24},"onEvent":"__CHANNEL__:1"})";

  const auto started =
      testing::sh(prefix((dir_ / "bin").string() + ":/usr/bin:/bin") + "session_start '" + args + "' 2>/dev/null");
  ASSERT_EQ(started.status, 0) << started.output;
  EXPECT_NE(started.output.find("\"live\":true"), std::string::npos) << started.output;
  // The program gives its children a moment after the polite stop before the hard one; a loaded machine
  // can stretch that, so wait generously for them to be gone.
  for (int i = 0; i < 1500 && !running_with(agent.string()).empty(); ++i) std::this_thread::sleep_for(20ms);
  const auto survivors = running_with(agent.string());
  EXPECT_TRUE(survivors.empty()) << "the agent outlived the program";
  for (const pid_t pid : survivors) ::kill(pid, SIGKILL);

  // The program noted the session's end before it ended itself, as one it asked for: the thread
  // noting it was not cut short or left running into a program already taken down.
  const std::string events = testing::read_file(dir_ / "data" / "events.jsonl");
  EXPECT_NE(events.find("\"kind\":\"session-ended\""), std::string::npos) << events;
  const fs::path diagnostics = dir_ / "data" / "diagnostics" / "log.jsonl";
  if (fs::exists(diagnostics)) {
    const std::string notes = testing::read_file(diagnostics);
    EXPECT_EQ(notes.find("ended with exit code"), std::string::npos) << notes;
  }
}

TEST_F(ProgramEnd, AHalfDoneCloneIsNeitherFoundAsAClonedRepositoryNorLeftBehind) {
  testing::make_repository(dir_ / "work");
  testing::sh_ok("git clone -q --bare work remote/acme/tool.git", dir_.path());
  const std::string url = "file://" + (dir_ / "remote" / "acme" / "tool.git").string();
  ASSERT_EQ(testing::sh(prefix() + "project_create '{\"name\": \"Shop\"}' >/dev/null 2>&1").status, 0);

  // A run killed while git was cloning: git's folder holds the origin, but nothing was fetched.
  const pid_t gone = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  const fs::path clones = dir_ / "home" / "Morvik";
  const fs::path half_done = clones / "acme" / ("tool." + std::to_string(gone) + "-1.cloning");
  testing::sh_ok("git init -q '" + half_done.string() + "' && git -C '" + half_done.string() + "' remote add origin '" +
                 url + "'");
  // And one in the clone folder itself, where clones without an owner go.
  const fs::path half_done_here = clones / ("tool." + std::to_string(gone) + "-2.cloning");
  testing::sh_ok("git init -q '" + half_done_here.string() + "' && git -C '" + half_done_here.string() +
                 "' remote add origin '" + url + "'");

  const auto read = testing::sh(prefix() + "source_read '{\"project\": \"Shop\", \"input\": \"" + url + "\"}' 2>&1");
  ASSERT_EQ(read.status, 0) << read.output;
  EXPECT_NE(read.output.find("\"kind\":\"remote\""), std::string::npos) << read.output;
  EXPECT_NE(read.output.find("\"alreadyHere\":false"), std::string::npos) << read.output;

  const auto added =
      testing::sh(prefix() + "repository_add_from '{\"project\": \"Shop\", \"input\": \"" + url + "\"}' 2>&1");
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_NE(added.output.find("\"path\":\"" + (clones / "acme" / "tool").string() + "\""), std::string::npos)
      << added.output;
  EXPECT_EQ(testing::sh_ok("git -C '" + (clones / "acme" / "tool").string() + "' log --format=%s"), "first\n");
  EXPECT_FALSE(fs::exists(half_done));
  EXPECT_EQ(testing::sh_ok("ls '" + (clones / "acme").string() + "'"), "tool\n");
}

}  // namespace
}  // namespace morvik
