// What the start ends of what killed runs left: only a process that carries the mark of one of
// their sessions (MORVIK_SESSION) and started no earlier than that session's program; never a
// process because of its id or its group. Each row runs in a pid namespace of its own, with /proc
// showing that namespace alone, so that the processes of the person's jobs there are the only ones
// a wrong start could take; `morvik-ide-cmd … sessions_list` is the start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::programs_left {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session id of this test program's own: copies of it run at once never take each other's
// processes for their sessions'.
const std::string k_run = std::to_string(::getpid());
std::string session(const std::string& name) { return name + "-" + k_run; }

// What a row saw: each observation by its name.
using Seen = std::map<std::string, std::string>;

// Runs `row` as the first process of a pid namespace of its own (and of a mount namespace, for its
// /proc); once it returns the system ends whatever else still runs there. Answers what it saw (a
// row that failed says why under "row failed"), or why no namespace could be made here.
std::expected<Seen, std::string> in_pid_namespace(const std::function<Seen()>& row) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Seen{{"row failed", std::string("no pipe: ") + std::strerror(errno)}};
  const pid_t outer = ::fork();
  if (outer < 0) return Seen{{"row failed", std::string("no fork: ") + std::strerror(errno)}};
  if (outer == 0) {
    ::close(report[0]);
    const auto refuse = [&](const std::string& what) {
      const std::string why = "\x01" + what + ": " + std::strerror(errno);
      (void)!::write(report[1], why.data(), why.size());
      ::_exit(125);
    };
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) refuse("a pid namespace cannot be made here");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("the mounts cannot be made private");
    const pid_t first = ::fork();
    if (first < 0) refuse("no first process");
    if (first == 0) {
      if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        refuse("the namespace's /proc cannot be mounted");
      std::string text;
      try {
        for (const auto& [name, value] : row()) text += name + "\t" + value + "\n";
      } catch (const std::exception& e) {
        text = "row failed\t" + std::string(e.what()) + "\n";
      }
      (void)!::write(report[1], text.data(), text.size());
      ::_exit(0);
    }
    int status = 0;
    (void)::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  (void)::waitpid(outer, &status, 0);
  if (text.starts_with("\x01")) return std::unexpected(text.substr(1));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Seen{{"row failed", "its namespace ended with status " + std::to_string(status)}};
  Seen seen;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    const auto tab = line.find('\t');
    if (tab != std::string::npos) seen[line.substr(0, tab)] = line.substr(tab + 1);
    at = end + 1;
  }
  return seen;
}

// A process running in a row, bound to its start time.
struct Running {
  std::uint32_t pid = 0;
  std::uint64_t started = 0;
  bool runs() const {
    const auto now = platform::read_process(pid);
    return now && now->alive() && now->started == started;
  }
};

// The row's children are held until its namespace ends with it (a Child's end would kill it).
void keep(platform::Child child) {
  static auto* held = new std::vector<platform::Child>;
  held->push_back(std::move(child));
}

Running running(std::uint32_t pid) {
  const auto seen = platform::read_process(pid);
  if (!seen) throw std::runtime_error("process " + std::to_string(pid) + " is not there");
  return {pid, seen->started};
}

// `sleep 600` started by the row, in its group (one led outside the namespace: group 0 there),
// with `mark` as its session's mark when given.
Running sleeper(const std::string& mark = "", platform::Grouping grouping = platform::Grouping::same) {
  platform::Command command{.program = "/bin/sleep", .args = {"600"}};
  if (!mark.empty()) command.env_set = {{"MORVIK_SESSION", mark}};
  command.grouping = grouping;
  auto child = platform::spawn(command);
  if (!child) throw std::runtime_error("sleep could not be started");
  const auto pid = static_cast<std::uint32_t>(child->pid());
  const Running process = running(pid);
  keep(std::move(*child));
  return process;
}

// A job of the person's whose leader has left: a session of its own led by a shell that starts a
// member and exits (and is reaped, so that nothing holds its id): {its leader's id, the member}.
std::pair<std::uint32_t, Running> job_whose_leader_left(const std::string& mark = "") {
  platform::Command command{.program = "/usr/bin/setsid",
                            .args = {"/bin/sh", "-c", "sleep 600 </dev/null >/dev/null 2>&1 & echo $!"}};
  if (!mark.empty()) command.env_set = {{"MORVIK_SESSION", mark}};
  command.out = platform::Stdio::pipe();
  auto leader = platform::spawn(command);
  if (!leader) throw std::runtime_error("the job could not be started");
  std::string out;
  char buffer[64];
  for (ssize_t n; (n = ::read(leader->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  const auto id = static_cast<std::uint32_t>(leader->pid());
  (void)leader->wait();
  return {id, running(static_cast<std::uint32_t>(std::stoul(out)))};
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }

std::string program_line(const std::string& session, std::uint32_t pid, std::uint32_t group, std::uint64_t started) {
  return R"({"session":")" + session + R"(","label":"Lister","pid":)" + std::to_string(pid) + R"(,"group":)" +
         std::to_string(group) + R"(,"started":)" + std::to_string(started) + "}";
}

// A data folder of the person's, and the start on it.
struct Start {
  fs::path dir;
  fs::path data = dir / "data";
  std::string as_user;  // a setpriv prefix that runs the start as another account, or none

  // The file a killed run left, named as that run's (an id no process of the namespace has).
  fs::path left_file(const std::string& programs, std::uint32_t run = 40001) const {
    const fs::path file = data / "programs-at-work" / (std::to_string(run) + "-7.json");
    testing::write_file(file, R"({"boot":")" + platform::boot_id() + R"(","programs":[)" + programs + "]}\n");
    return file;
  }
  // The kept session list of the killed run, with `id` at work when it was killed.
  void kept_at_work(const std::string& id) const {
    testing::write_file(data / "sessions-kept.json",
                        R"({"sessions":[{"id":")" + id + R"(","role":"agent","repoPath":")" + dir.string() +
                            R"(","repoName":"shop","agent":"claude","label":"Lister","cwd":")" + dir.string() +
                            R"(","worktree":false,"startedAt":1,"live":true,"accounts":[]}]})"
                            "\n");
  }
  // Runs the start; answers how the kept session `id` reads as ended, or the start's failure.
  std::string run(const std::string& id = "") const {
    const auto listed =
        testing::sh(as_user + "env -u MORVIK_SESSION PATH=/usr/bin:/bin HOME=" + (dir / "home").string() +
                    " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() + " " + testing::ide_cmd_program() + " --data " +
                    data.string() + " sessions_list 2>&1");
    if (listed.status != 0) return "the start failed: " + listed.output;
    const auto sessions = nlohmann::json::parse(listed.output, nullptr, false);
    if (!sessions.is_array()) return "the start answered: " + listed.output;
    for (const auto& s : sessions)
      if (s.value("id", "") == id) return s.value("endedBy", "none");
    return id.empty() ? "answered" : "not listed";
  }
  // What the start told in the diagnostics of the programs left at work, a line each.
  std::string told() const {
    const fs::path log = data / "diagnostics" / "log.jsonl";
    if (!fs::exists(log)) return "";
    std::string notes;
    const std::string text = testing::read_file(log);
    for (std::size_t at = 0; at < text.size();) {
      const auto end = std::min(text.find('\n', at), text.size());
      const auto note = nlohmann::json::parse(text.substr(at, end - at), nullptr, false);
      if (note.is_object() && note.value("part", "") == "the programs left at work")
        notes += (notes.empty() ? "" : " | ") + note.value("message", "");
      at = end + 1;
    }
    return notes;
  }
};

class ProgramsLeftInANamespace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  // Runs `row` in a namespace of its own over a fresh data folder; the test is skipped when none
  // can be made here, and fails when the row could not be run.
  Seen in_namespace(const std::function<Seen(Start&)>& row) {
    Start start{dir_.path()};
    auto seen = in_pid_namespace([&] { return row(start); });
    if (!seen) {
      skipped_ = seen.error();
      return {};
    }
    if (const auto failed = seen->find("row failed"); failed != seen->end()) ADD_FAILURE() << failed->second;
    return *seen;
  }
  testing::TempDir dir_;
  std::string skipped_;
};

#define SKIP_WITHOUT_NAMESPACE() \
  if (!skipped_.empty()) GTEST_SKIP() << "This row needs a pid namespace of its own: " << skipped_

// A file naming what no session's program is (the first process, process group 0, which in a
// namespace holds every process whose group is led outside it, or a group its program does not
// lead) is set aside and told, and acted on neither now nor at a later start: not even what
// carries the mark of the session it names is ended.
TEST_F(ProgramsLeftInANamespace, AFileNamingWhatNoSessionsProgramIsEndsNothing) {
  struct Case {
    std::string label;
    std::function<std::string(const Running& person, const Running& own_group)> program;
    std::string told;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"group 0", [](auto&, auto&) { return program_line(session("s-left"), 0, 0, 0); },
            "names process group 0, which no session's program leads"},
           {"process 1", [](auto&, auto&) { return program_line(session("s-left"), 1, 1, 1); },
            "names process group 1, which no session's program leads"},
           {"a group its program does not lead",
            [](const Running&person, const Running&own_group) {
              return program_line(session("s-left"), person.pid, own_group.pid, 1);
            },
            "a group it does not lead"},
       }) {
    SCOPED_TRACE(c.label);
    const Seen seen = in_namespace([&](Start& start) {
      const Running person = sleeper();
      const Running own_group = sleeper("", platform::Grouping::new_process_group);
      const Running marked = sleeper(session("s-left"));
      const fs::path file = start.left_file(c.program(person, own_group));
      Seen seen;
      seen["first start"] = start.run();
      seen["set aside"] = yes_no(!fs::exists(file) && fs::exists(file.string() + ".unreadable"));
      seen["second start"] = start.run();
      seen["person's job runs"] = yes_no(person.runs());
      seen["person's own group runs"] = yes_no(own_group.runs());
      seen["the session's mark runs"] = yes_no(marked.runs());
      seen["told"] = start.told();
      seen["file"] = file.string();
      return seen;
    });
    SKIP_WITHOUT_NAMESPACE();
    EXPECT_EQ(seen.at("first start"), "answered");
    EXPECT_EQ(seen.at("second start"), "answered");
    EXPECT_EQ(seen.at("set aside"), "yes");
    EXPECT_EQ(seen.at("person's job runs"), "yes");
    EXPECT_EQ(seen.at("person's own group runs"), "yes");
    EXPECT_EQ(seen.at("the session's mark runs"), "yes") << "a file set aside was acted on";
    EXPECT_EQ(seen.at("told").rfind(seen.at("file") + " names ", 0), 0u) << seen.at("told");
    EXPECT_NE(seen.at("told").find(c.told), std::string::npos) << seen.at("told");
    EXPECT_NE(seen.at("told").find("so nothing it names was ended; it is kept as " + seen.at("file") + ".unreadable."),
              std::string::npos)
        << seen.at("told");
  }
}

// A group whose leader has gone, recorded with an earlier start than its member's: the member is
// the person's (it carries no mark) and runs on. What carries the session's mark and started after
// its program is ended, and the session reads as ended by the start; what carries the mark but
// started before the program did is not the program's.
TEST_F(ProgramsLeftInANamespace, AGroupWhoseLeaderLeftLosesNothingUnmarked) {
  const Seen seen = in_namespace([](Start& start) {
    const Running too_early = sleeper(session("s-left"));
    std::this_thread::sleep_for(30ms);  // a clock tick or more
    const auto [leader, member] = job_whose_leader_left();
    const Running daemon = sleeper(session("s-left"), platform::Grouping::new_session);
    start.kept_at_work(session("s-left"));
    const fs::path file = start.left_file(program_line(session("s-left"), leader, leader, member.started));
    Seen seen;
    seen["ended by"] = start.run(session("s-left"));
    seen["person's member runs"] = yes_no(member.runs());
    seen["marked, started before the program, runs"] = yes_no(too_early.runs());
    seen["marked, started after the program, runs"] = yes_no(daemon.runs());
    seen["file left"] = yes_no(fs::exists(file));
    return seen;
  });
  SKIP_WITHOUT_NAMESPACE();
  EXPECT_EQ(seen, (Seen{{"ended by", "start"},
                        {"person's member runs", "yes"},
                        {"marked, started before the program, runs", "yes"},
                        {"marked, started after the program, runs", "no"},
                        {"file left", "no"}}));
}

// A session's program has ended, and its id went to the leader of a job of the person's, which
// then left its member running: nothing of the session runs, so the start ends nothing and the
// session reads as ended with the program.
TEST_F(ProgramsLeftInANamespace, AReusedProgramIdEndsNothingOfTheJobThatTookIt) {
  const Seen seen = in_namespace([](Start& start) {
    platform::Command command{.program = "/bin/sleep", .args = {"600"}};
    command.env_set = {{"MORVIK_SESSION", session("s-reused")}};
    command.grouping = platform::Grouping::new_process_group;
    auto program = platform::spawn(command);
    if (!program) throw std::runtime_error("the program could not be started");
    const Running recorded = running(static_cast<std::uint32_t>(program->pid()));
    program->signal(SIGKILL);
    (void)program->wait();
    std::this_thread::sleep_for(30ms);  // a clock tick or more
    // The next process made here takes the program's id.
    testing::write_file("/proc/sys/kernel/ns_last_pid", std::to_string(recorded.pid - 1));
    const auto [leader, member] = job_whose_leader_left();
    Seen seen;
    seen["the job took the id"] = yes_no(leader == recorded.pid);
    start.kept_at_work(session("s-reused"));
    start.left_file(program_line(session("s-reused"), recorded.pid, recorded.pid, recorded.started));
    seen["ended by"] = start.run(session("s-reused"));
    seen["person's member runs"] = yes_no(member.runs());
    return seen;
  });
  SKIP_WITHOUT_NAMESPACE();
  EXPECT_EQ(seen, (Seen{{"the job took the id", "yes"}, {"ended by", "closing"}, {"person's member runs", "yes"}}));
}

// Run as another account, the start finds entries naming this account's processes, which it cannot
// signal: it ends nothing, does not wait on them, and looks at them no more at the next start.
TEST_F(ProgramsLeftInANamespace, EntriesThatCannotBeEndedAreToldOnceAndNotLookedAtAgain) {
  const Seen seen = in_namespace([](Start& start) {
    Seen seen;
    // The other account's data folder, where it can write.
    if (::mount("tmpfs", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
      seen["skip"] = std::string("no folder for another account: ") + std::strerror(errno);
      return seen;
    }
    start.dir = "/mnt/person";
    start.data = start.dir / "data";
    start.as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (testing::sh(start.as_user + "test -x " + testing::ide_cmd_program()).status != 0) {
      seen["skip"] = "the account 65534 cannot run " + testing::ide_cmd_program();
      return seen;
    }
    const Running marked = sleeper(session("s-root"));
    const auto [leader, member] = job_whose_leader_left(session("s-root"));
    start.kept_at_work(session("s-root"));
    const fs::path file = start.left_file(program_line(session("s-root"), leader, leader, marked.started) + "," +
                                          program_line(session("s-root-2"), marked.pid, marked.pid, marked.started));
    testing::sh_ok("chown -R 65534:65534 " + start.dir.string());
    seen["ended by"] = start.run(session("s-root"));
    seen["file left after the first start"] = yes_no(fs::exists(file));
    seen["second start"] = start.run(session("s-root"));
    seen["marked runs"] = yes_no(marked.runs());
    seen["member runs"] = yes_no(member.runs());
    return seen;
  });
  SKIP_WITHOUT_NAMESPACE();
  if (seen.contains("skip")) GTEST_SKIP() << seen.at("skip");
  EXPECT_EQ(seen, (Seen{{"ended by", "closing"},
                        {"file left after the first start", "no"},
                        {"second start", "closing"},
                        {"marked runs", "yes"},
                        {"member runs", "yes"}}));
}

// A file of 2,000 entries that name nothing running is read and removed, ending nothing; one larger
// than a run writes is set aside and told, and not acted on.
TEST_F(ProgramsLeftInANamespace, ThousandsOfEntriesEndNothingAndAFileLargerThanARunWritesIsSetAside) {
  const Seen seen = in_namespace([](Start& start) {
    const Running person = sleeper();
    const Running marked = sleeper(session("s-big-0"));
    std::string many;
    for (int i = 0; i < 2000; ++i)
      many +=
          (i ? "," : "") + program_line(session("s-many-") + std::to_string(i), 20000 + i, 20000 + i, person.started);
    const fs::path named_nothing = start.left_file(many, 40001);
    std::string more;
    for (int i = 0; i < 60000; ++i)
      more +=
          (i ? "," : "") + program_line(session("s-big-") + std::to_string(i), marked.pid, marked.pid, marked.started);
    const fs::path too_large = start.left_file(more, 40002);
    Seen seen;
    seen["start"] = start.run();
    seen["person's job runs"] = yes_no(person.runs());
    seen["marked by the large file runs"] = yes_no(marked.runs());
    seen["file of 2,000 left"] = yes_no(fs::exists(named_nothing));
    seen["large file set aside"] = yes_no(!fs::exists(too_large) && fs::exists(too_large.string() + ".unreadable"));
    seen["told"] = start.told();
    seen["large file"] = too_large.string();
    return seen;
  });
  SKIP_WITHOUT_NAMESPACE();
  EXPECT_EQ(seen.at("start"), "answered");
  EXPECT_EQ(seen.at("person's job runs"), "yes");
  EXPECT_EQ(seen.at("marked by the large file runs"), "yes");
  EXPECT_EQ(seen.at("file of 2,000 left"), "no");
  EXPECT_EQ(seen.at("large file set aside"), "yes");
  EXPECT_EQ(seen.at("told"), seen.at("large file") +
                                 " is larger than any run writes (over 1 MiB), so nothing it names was ended; it is "
                                 "kept as " +
                                 seen.at("large file") + ".unreadable.");
}

}  // namespace
}  // namespace morvik::programs_left
