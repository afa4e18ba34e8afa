// What the program leaves when it ends: nothing it started keeps running, whether it ends normally,
// is told to end by a signal or is killed outright; what a killed run left running is ended and told
// so by the next start; and a clone that a killed run left half-done is never taken for a finished
// repository.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/real_claude.hpp"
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

// The program run on a command through `sh -c`, held running after its answer until it is killed
// or its input ends.
class HeldRun {
 public:
  explicit HeldRun(const std::string& command) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl("/bin/sh", "sh", "-c", ("exec env " + command).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~HeldRun() {
    kill_hard();
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
  }
  // Its first line: the command's answer.
  std::string answer() {
    std::string line;
    char c;
    while (output_ >= 0 && ::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
};

// Whether the process has ended (a zombie waiting for its parent has).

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
  // It says the program ended it as it closed, not the code that ending left.
  EXPECT_NE(events.find("\"summary\":\"When the IDE closed, Claude Code \u00b7 shop ended with it.\""),
            std::string::npos)
      << events;
  const fs::path diagnostics = dir_ / "data" / "diagnostics" / "log.jsonl";
  if (fs::exists(diagnostics)) {
    const std::string notes = testing::read_file(diagnostics);
    EXPECT_EQ(notes.find("ended with exit code"), std::string::npos) << notes;
  }
}

// A run killed outright ends nothing of its own; the next start looks for the programs it left at
// work, by their process id and start time. What still runs is ended and told as ended by that
// start; what had gone (the way a keeper ends them with the program) is told as ended with it.
TEST_F(ProgramEnd, AfterAKilledRunTheNextStartEndsWhatStillRanAndSaysWhatItFound) {
  testing::make_repository(dir_ / "shop");
  // An agent that outlives its terminal's hang-up, with a child in its group and a daemon that left it (its parent
  // gone).
  const fs::path agent = dir_ / "bin" / "claude";
  testing::write_file(agent, "#!/usr/bin/env -S --ignore-signal=HUP sh\nsleep 300 &\n(setsid sleep 299 &)\nwait\n");
  fs::permissions(agent, fs::perms::owner_all);
  const std::string args =
      R"({"request":{"repoPath":")" + (dir_ / "shop").string() +
      R"(","agent":"claude","isolation":"checkout","cols":80,"rows":24},"onEvent":"__CHANNEL__:1"})";
  const std::string with_agent = prefix((dir_ / "bin").string() + ":/usr/bin:/bin");

  struct Case {
    bool left_running;
    std::string ended_by, said;
  };
  for (const Case& c :
       {Case{true, "start", "Claude Code · shop was still running after the IDE last closed; this start ended it."},
        Case{false, "closing",
             "Claude Code · shop was at work in " + (dir_ / "shop").string() + " when Morvik last closed."}}) {
    SCOPED_TRACE(c.ended_by);
    HeldRun run(with_agent + "--hold session_start '" + args + "' 2>/dev/null");
    const auto started = nlohmann::json::parse(run.answer(), nullptr, false);
    ASSERT_TRUE(started.is_object() && started.contains("id")) << started;
    const std::string id = started["id"];
    std::vector<int> processes;
    for (int i = 0; i < 500 && processes.size() < 3; ++i) {
      processes = testing::processes_with_env("MORVIK_SESSION=" + id);
      if (processes.size() < 3) std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(processes.size(), 3u) << "the agent and its two children";
    // The session list is kept on a thread of its own: killed before that wrote it, the run would
    // leave nothing that names the session to a later start.
    const fs::path kept = dir_ / "data" / "sessions-kept.json";
    for (int i = 0; i < 500 && !(fs::exists(kept) && testing::read_file(kept).find(id) != std::string::npos); ++i)
      std::this_thread::sleep_for(20ms);
    run.kill_hard();
    for (const int pid : processes)
      EXPECT_FALSE(testing::process_gone(pid)) << "nothing ended them with the killed run";
    if (!c.left_running)
      for (const int pid : processes) ::kill(pid, SIGKILL);

    const auto screen = testing::sh(with_agent + "session_screen '{\"id\":\"" + id + "\",\"lines\":10}' 2>&1");
    ASSERT_EQ(screen.status, 0) << screen.output;
    const auto text = nlohmann::json::parse(screen.output, nullptr, false);
    ASSERT_TRUE(text.is_string()) << screen.output;
    std::string said = text.get<std::string>();
    std::ranges::replace(said, '\n', ' ');  // its lines break between words
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find(c.left_running ? "ended with the IDE" : "this start"), std::string::npos) << said;
    for (const int pid : processes) EXPECT_TRUE(testing::process_gone(pid)) << "the start left " << pid << " running";
    for (const int pid : processes) ::kill(pid, SIGKILL);

    // And the list says so at every start after.
    const auto listed = testing::sh(with_agent + "sessions_list 2>/dev/null");
    ASSERT_EQ(listed.status, 0) << listed.output;
    const auto sessions = nlohmann::json::parse(listed.output, nullptr, false);
    bool found = false;
    for (const auto& s : sessions) {
      if (s.value("id", "") != id) continue;
      found = true;
      EXPECT_EQ(s.value("endedBy", ""), c.ended_by) << s;
      EXPECT_EQ(s["live"], false) << s;
    }
    EXPECT_TRUE(found) << listed.output;
    testing::sh(with_agent + "session_dismiss '{\"id\":\"" + id + "\"}' >/dev/null 2>&1");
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

// One process as the system tells of it now.
struct Seen {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  unsigned long long started = 0;  // ticks since boot
  std::string name;
};

std::optional<Seen> seen(pid_t pid) {
  std::string stat;
  try {
    stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return std::nullopt;  // ended meanwhile
  }
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Seen process{pid};
  process.name = stat.substr(open + 1, close - open - 1);
  // After the name: the state, the parent, then 17 more fields up to the start time.
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  fields >> process.state >> process.parent;
  for (int i = 0; i < 17; ++i) fields >> skip;
  fields >> process.started;
  return process;
}

std::vector<Seen> all_processes() {
  std::vector<Seen> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto process = seen(std::stoi(pid))) found.push_back(*process);
  }
  return found;
}

// Every process that descends from `root` now.
std::vector<Seen> descendants_of(pid_t root) {
  const auto table = all_processes();
  std::vector<Seen> found;
  std::vector<pid_t> parents{root};
  for (std::size_t next = 0; next < parents.size(); ++next)
    for (const Seen& process : table)
      if (process.parent == parents[next] && process.state != 'Z') {
        found.push_back(process);
        parents.push_back(process.pid);
      }
  return found;
}

// The ones of `processes` that still run (the same process, not one that took its id since).
std::vector<Seen> still_running(const std::vector<Seen>& processes) {
  std::vector<Seen> running;
  for (const Seen& process : processes)
    if (const auto now = seen(process.pid); now && now->started == process.started && now->state != 'Z')
      running.push_back(process);
  return running;
}

// The program a window test started: the child of this process that runs `morvik-ide`.
pid_t program_started_here() {
  const fs::path program = fs::weakly_canonical(testing::build_dir() / "ide" / "morvik-ide");
  for (const Seen& process : all_processes()) {
    std::error_code ec;
    if (process.parent == ::getpid() &&
        fs::read_symlink("/proc/" + std::to_string(process.pid) + "/exe", ec) == program)
      return process.pid;
  }
  return -1;
}

// The exit code of the child `pid` once it has ended (128 + the signal that ended it), seen without
// reaping it: its owner still waits for it. None when it still runs after `limit`.
std::optional<int> exit_code_once_ended(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// How the program is ended: `kill PID`, or a logout (SIGTERM); the terminal it was started from
// closed (SIGHUP to its group); Ctrl+C there (SIGINT to its group), once or with a second signal
// while it ends its sessions; or killed outright, as the out-of-memory killer or a crash would
// (SIGKILL). All but the last are asked to end, and end as closing the window ends it.
struct Ending {
  std::string name;
  int signal;
  bool to_group;
  int again = 0;  // a second signal, sent while the program ends its sessions
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class ProgramEndBySignal : public ::testing::TestWithParam<Ending> {};

// Two sessions are at work: a terminal session and a step-by-step one. Each agent ignores the
// hang-up and the polite stop, the step-by-step one also the end of its input, and each has a
// grandchild in its group that does the same: only ending the whole group outright ends them.
TEST_P(ProgramEndBySignal, NothingOfAnySessionIsLeftRunning) {
  if (const std::string why = testing::window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Ending& ending = GetParam();
  testing::isolate_git();
  testing::TempDir work, runtime, home;
  testing::Xvfb xvfb;
  const fs::path repo = work / "shop";
  testing::make_repository(repo);
  testing::write_one_project(home.path(), "Shop", "shop", repo);
  const fs::path bin = work / "bin";
  fs::create_directories(bin);
  fs::create_symlink("/bin/sleep", bin / "nap");
  testing::write_file(bin / "claude",
                      "#!/usr/bin/env -S --ignore-signal=HUP --ignore-signal=TERM sh\n"
                      "if [ \"$1\" = --version ]; then echo '2.1.349 (Claude Code)'; exit 0; fi\n'" +
                          (bin / "nap").string() +
                          "' 1000 &\n"
                          "if [ -t 0 ]; then : > '" +
                          (work / "terminal").string() +
                          "'; wait; fi\n"
                          ": > '" +
                          (work / "step-by-step").string() +
                          "'\n"
                          "while read -r line; do :; done\n"
                          "wait\n");
  fs::permissions(bin / "claude", fs::perms::owner_all);
  auto env = testing::window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = bin.string() + ":/usr/bin:/bin";
  env["HOME"] = (home / "person").string();
  fs::create_directories(home / "person");

  testing::WebDriver driver(env, testing::build_dir() / ("e2e-program-end-" + ending.name + "-webdriver.log"));
  driver.start_session(testing::build_dir() / "ide" / "morvik-ide");
  testing::Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=team]')"));
  const auto terminal = nlohmann::json::parse(driver.execute_async(
      "const done = arguments[arguments.length - 1]; const b = window.__MORVIK__;"
      "b.invoke('session_start', {request: arguments[0], onEvent: new b.Channel()})"
      ".then((v) => done(['ok', v]), (e) => done(['err', e]));",
      nlohmann::json::array(
          {{{"repoPath", repo.string()}, {"agent", "claude"}, {"isolation", "checkout"}, {"cols", 100}, {"rows", 30}}})
          .dump()));
  ASSERT_EQ(terminal[0], "ok") << terminal.dump();
  const auto stepwise = page.invoke("c2_start", {{"request",
                                                  {{"vendor", "claude"},
                                                   {"autonomy", "everyStep"},
                                                   {"place", {{"folder", {{"path", repo.string()}}}}},
                                                   {"role", "agent"},
                                                   {"label", "Lister"}}}});
  ASSERT_EQ(stepwise[0], "ok") << stepwise.dump();
  // Both agents and both grandchildren run.
  ASSERT_TRUE(testing::poll_until([&] {
    return fs::exists(work / "terminal") && fs::exists(work / "step-by-step") && running_with(bin.string()).size() == 4;
  })) << running_with(bin.string()).size()
      << " of the sessions' 4 processes run";

  const pid_t program = program_started_here();
  ASSERT_GT(program, 0);
  // Everything the program started: the sessions' processes, and its own helpers with them.
  const auto started_by_program = descendants_of(program);
  ASSERT_EQ(::kill(ending.to_group ? -program : program, ending.signal), 0);
  if (ending.again) {
    std::this_thread::sleep_for(300ms);
    (void)::kill(program, ending.again);
  }
  const auto code = exit_code_once_ended(program, testing::k_window_patience);
  ASSERT_TRUE(code.has_value()) << "the program did not end";

  // What a loaded machine needs to end them, at most: the program's grace, or the keeper's.
  (void)testing::poll_until([&] { return still_running(started_by_program).empty(); }, 30s);
  std::string survivors;
  for (const Seen& process : still_running(started_by_program)) {
    survivors += " " + process.name + " (" + std::to_string(process.pid) + ")";
    (void)::kill(process.pid, SIGKILL);
  }
  EXPECT_EQ(survivors, "") << "outlived the program";

  if (ending.signal == SIGKILL) return;
  // Asked to end, the program took the road a closed window takes: the sessions were kept as they
  // were at work, then ended, each end noted as one the closing asked for, and it exits with 0.
  EXPECT_EQ(*code, 0);
  const fs::path data = home / "com.morvik.ide";
  const std::string kept = testing::read_file(data / "sessions-kept.json");
  EXPECT_NE(kept.find(terminal[1]["id"].get<std::string>()), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"live\":true"), std::string::npos) << kept;
  const std::string events = testing::read_file(data / "events.jsonl");
  EXPECT_NE(events.find("\"kind\":\"session-ended\""), std::string::npos) << events;
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEndBySignal,
                         ::testing::Values(Ending{"Terminated", SIGTERM, false}, Ending{"HungUp", SIGHUP, true},
                                           Ending{"Interrupted", SIGINT, true},
                                           Ending{"InterruptedTwice", SIGINT, true, SIGINT},
                                           Ending{"Killed", SIGKILL, false}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace
}  // namespace morvik
