// The person's files set aside in a real checkout's stash and put back: every kind of change, the
// ways putting back can go wrong, and a program killed while the files are aside.
#include "ide/landing/files_aside.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "ide/landing/landing_context.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::read_file;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class FilesAside : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override {
    make_repository(repo_);
    write_file(repo_ / "a.txt", "one\ntwo\nthree\n");
    write_file(repo_ / "gone.txt", "bye\n");
    write_file(repo_ / "staged.txt", "s\n");
    sh_ok("git add -A && git commit -qm files", repo_);
  }
  // The person's work in progress: staged, unstaged, untracked and deleted.
  void person_edits() {
    write_file(repo_ / "staged.txt", "s mine\n");
    sh_ok("git add staged.txt", repo_);
    write_file(repo_ / "a.txt", "one\ntwo mine\nthree\n");
    write_file(repo_ / "notes.txt", "my notes\n");
    stdfs::remove(repo_ / "gone.txt");
  }
  // An agent's branch merged into the checkout, as a landing does.
  void land(const std::string& path, const std::string& text) {
    sh_ok("git checkout -q -b work", repo_);
    write_file(repo_ / path, text);
    sh_ok("git add -A && git commit -qm work && git checkout -q main && git merge -q --no-ff -m land work", repo_);
  }
  std::string status() { return sh_ok("git status --porcelain --untracked-files=all", repo_); }
  std::string stashes() { return trimmed(sh_ok("git stash list --format=%gs", repo_)); }
  bool no_notes() { return !stdfs::exists(data_ / "landing-aside") || stdfs::is_empty(data_ / "landing-aside"); }

  TempDir dir_;
  stdfs::path repo_ = dir_ / "shop";
  stdfs::path data_ = dir_ / "data";
};

TEST_F(FilesAside, EveryKindOfChangeGoesAsideAndComesBackWithItsStaging) {
  person_edits();
  const std::string before = status();
  auto aside = set_files_aside(data_, repo_, "s1");
  ASSERT_TRUE(aside.has_value()) << aside.error();
  ASSERT_TRUE(aside->has_value());
  EXPECT_TRUE((*aside)->message.starts_with("morvik: set aside to land s1 (")) << (*aside)->message;
  EXPECT_EQ(status(), "") << "the checkout is clean while the work lands";
  EXPECT_FALSE(no_notes()) << "the stash is noted while the files are aside";

  land("b.txt", "agent\n");
  EXPECT_EQ(put_files_back(data_, repo_, **aside), k_files_back);
  EXPECT_EQ(status(), before) << "staged stays staged, deleted stays deleted";
  EXPECT_EQ(read_file(repo_ / "notes.txt"), "my notes\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "one\ntwo mine\nthree\n");
  EXPECT_EQ(stashes(), "");
  EXPECT_TRUE(no_notes());
}

TEST_F(FilesAside, ACleanCheckoutSetsNothingAside) {
  auto aside = set_files_aside(data_, repo_, "s1");
  ASSERT_TRUE(aside.has_value()) << aside.error();
  EXPECT_FALSE(aside->has_value());
  EXPECT_EQ(stashes(), "");
  EXPECT_TRUE(no_notes());
}

TEST_F(FilesAside, OnlyItsOwnStashIsDroppedWhateverCameOnTopOfIt) {
  person_edits();
  auto aside = set_files_aside(data_, repo_, "s1");
  ASSERT_TRUE(aside.has_value() && aside->has_value());
  write_file(repo_ / "other.txt", "someone else's\n");
  sh_ok("git stash push -q --include-untracked -m theirs", repo_);
  EXPECT_EQ(put_files_back(data_, repo_, **aside), k_files_back);
  EXPECT_EQ(stashes(), "On main: theirs") << "the stash on top of ours is not ours to drop";
}

TEST_F(FilesAside, WhatCannotGoBackCleanlyIsNamedAndWaitsInTheKeptStash) {
  struct Case {
    const char* name;
    std::string path, landed;
    std::string said_start, said_end;
    std::string in_a_txt;  // what the person's a.txt shows afterwards
  };
  const Case cases[] = {
      {"same-line", "a.txt", "one\ntwo agent\nthree\n",
       "Your files could not all go back cleanly: a.txt changed where the landed work did, and now hold both "
       "versions, marked. Your own versions are kept whole in the stash \"morvik: set aside to land s1 (",
       ").", "<<<<<<<"},
      {"untracked-name-taken", "notes.txt", "the agent's notes\n",
       "Your files could not all go back: the landed work brought notes.txt, so your own versions of them wait in "
       "the stash \"morvik: set aside to land s1 (",
       "); a.txt, gone.txt, staged.txt are back as they were.", "two mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repo_ = dir_ / c.name;
    SetUp();
    person_edits();
    auto aside = set_files_aside(data_, repo_, "s1");
    ASSERT_TRUE(aside.has_value() && aside->has_value());
    land(c.path, c.landed);
    const std::string said = put_files_back(data_, repo_, **aside);
    EXPECT_TRUE(said.starts_with(c.said_start)) << said;
    EXPECT_TRUE(said.ends_with(c.said_end)) << said;
    EXPECT_NE(said.find(" (" + (*aside)->commit.substr(0, 10) + ")"), std::string::npos) << said;
    EXPECT_NE(read_file(repo_ / "a.txt").find(c.in_a_txt), std::string::npos) << read_file(repo_ / "a.txt");
    EXPECT_EQ(stashes(), "On main: " + (*aside)->message) << "the stash is kept";
    EXPECT_TRUE(no_notes()) << "the sentence says where the files wait; start-up has nothing to bring back";
  }
}

TEST_F(FilesAside, TheScopeGuardPutsTheFilesBackOnAnEarlyWayOut) {
  person_edits();
  const std::string before = status();
  {
    auto aside = set_files_aside(data_, repo_, "s1");
    ASSERT_TRUE(aside.has_value() && aside->has_value());
    ide::FilesAside guard(data_, repo_, **aside);
    EXPECT_EQ(status(), "");
  }
  EXPECT_EQ(status(), before);
  EXPECT_EQ(stashes(), "");
}

TEST_F(FilesAside, StartUpBringsBackOnlyWhatADeadProgramLeftAndNeverOverTheCheckoutsChanges) {
  // Two leftovers of a program that is gone: one checkout clean now, one the person changed since.
  const stdfs::path second = dir_ / "blog";
  make_repository(second);
  write_file(repo_ / "notes.txt", "mine\n");
  write_file(second / "draft.txt", "draft\n");
  const std::string dead = trimmed(sh_ok("sh -c 'echo $$'"));
  int n = 0;
  for (const stdfs::path& checkout : {repo_, second}) {
    const std::string message = "morvik: set aside to land s1 (" + std::to_string(++n) + ")";
    sh_ok("git stash push -q --include-untracked -m '" + message + "'", checkout);
    write_file(data_ / "landing-aside" / (dead + "-" + std::to_string(n) + ".json"),
               "[\"" + checkout.string() + "\",\"" + message + "\",\"" + dead + "\"]");
  }
  write_file(second / "README.md", "changed since\n");
  // And a note of a program still running, which is left alone.
  write_file(data_ / "landing-aside" / "1-9.json", "[\"" + repo_.string() + "\",\"m\",\"1\"]");

  const auto done = bring_back_left_aside(data_);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_TRUE(done[0].back) << done[0].said;
  EXPECT_EQ(read_file(repo_ / "notes.txt"), "mine\n");
  EXPECT_FALSE(done[1].back);
  EXPECT_TRUE(done[1].said.ends_with(": the checkout holds changes now, so they were not put back over them."))
      << done[1].said;
  EXPECT_FALSE(stdfs::exists(second / "draft.txt"));
  EXPECT_EQ(trimmed(sh_ok("git stash list --format=%gs", second)), "On main: morvik: set aside to land s1 (2)");
  EXPECT_TRUE(stdfs::exists(data_ / "landing-aside" / "1-9.json"));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(data_ / "landing-aside"), stdfs::directory_iterator()), 1);
}

// Git killed with the program part-way through setting the files aside or putting them back (a
// file of the stash's or HEAD's removed to be written anew, or written only in part), or the
// program killed before it dropped the stash: every change the checkout holds is the stash's own,
// so the next start makes it clean, puts the stash back whole and drops it, raising no card. A
// change of the person's since keeps the stash, with the card's sentence.
TEST_F(FilesAside, StartUpFinishesWhatAKilledStashStepLeftHalfDone) {
  const std::string dead = trimmed(sh_ok("sh -c 'echo $$'"));
  struct Case {
    const char* name;
    const char* after;  // what git had done to the checkout when it was killed, after the push
    bool back;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"pushed, not all cleaned away", "git show 'STASH^3:notes.txt' > notes.txt && git show STASH:a.txt > a.txt",
            true},
           // Its entry in the stash's log, refs/stash not yet moved onto it and nothing cleaned away.
           {"pushed, its ref not yet moved", "git stash apply -q --index STASH && rm .git/refs/stash", true},
           {"applied, not dropped", "git stash apply -q --index STASH", true},
           {"applied part-way", "git stash apply -q STASH && git checkout -q HEAD -- a.txt", true},
           {"applied, a file removed to be written anew", "git stash apply -q --index STASH && rm a.txt", true},
           {"applied, a file cut short as it was written",
            "git stash apply -q --index STASH && head -c 6 a.txt > cut && mv cut a.txt", true},
           {"applied, then changed since", "git stash apply -q --index STASH && echo later > later.txt", false},
           {"applied, then a file rewritten since", "git stash apply -q --index STASH && echo other > a.txt", false},
       }) {
    SCOPED_TRACE(c.name);
    person_edits();
    const std::string before = status();
    auto aside = set_files_aside(data_, repo_, "s1");
    ASSERT_TRUE(aside.has_value() && aside->has_value());
    std::string after = c.after;
    for (std::size_t at; (at = after.find("STASH")) != std::string::npos;) after.replace(at, 5, (*aside)->commit);
    sh_ok(after, repo_);
    // The note as the killed program left it.
    for (const auto& entry : stdfs::directory_iterator(data_ / "landing-aside")) {
      const std::string text = read_file(entry.path());
      stdfs::remove(entry.path());
      write_file(data_ / "landing-aside" / (dead + "-1.json"),
                 text.substr(0, text.rfind(",\"")) + ",\"" + dead + "\"]");
    }

    const auto done = bring_back_left_aside(data_);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].back, c.back) << done[0].said;
    if (c.back) {
      EXPECT_EQ(done[0].said, k_files_back);
      EXPECT_EQ(stashes(), "");
      EXPECT_EQ(status(), before);
    } else {
      EXPECT_TRUE(done[0].said.ends_with(": the checkout holds changes now, so they were not put back over them."));
      EXPECT_EQ(stashes(), "On main: " + (*aside)->message);
    }
    EXPECT_TRUE(no_notes());
    EXPECT_EQ(read_file(repo_ / "notes.txt"), "my notes\n");
    if (c.back) {
      sh_ok("echo later > later.txt && git stash push -q -u -m later", repo_);
      EXPECT_EQ(stashes(), "On main: later") << "an entry of the stash was left for the next stash to bring back";
    }
    sh_ok("git reset -q --hard && git clean -qfd && git stash clear", repo_);
  }
}

// The index lock a killed git left blocks every git command in the person's checkout: the next
// start removes it, saying so, once no git works in the checkout and no process holds it, however
// little before the start the kill left it. A git of the dead program still running is ended first;
// anyone else's git is waited for and its lock left.
TEST_F(FilesAside, StartUpRemovesTheGitLockAKilledLandingLeft) {
  const std::string dead = trimmed(sh_ok("sh -c 'echo $$'"));
  const stdfs::path lock = repo_ / ".git" / "index.lock";
  const auto note = [&] {
    write_file(data_ / "landing-aside" / (dead + "-1.json"),
               "[\"" + repo_.string() + "\",\"morvik: set aside to land s1 (1)\",\"" + dead + "\"]");
  };
  stdfs::create_directories(dir_ / "bin");
  stdfs::create_symlink("/bin/sleep", dir_ / "bin" / "git");  // a program the system names git
  struct Row {
    const char* how;
    platform::Command holder;
    bool removed;
  };
  const std::vector<Row> rows{
      {"held open",
       {.program = "/bin/sh", .args = {"-c", "exec 3<.git/index.lock; exec sleep 600"}, .cwd = repo_},
       false},
      {"just written", {}, true},
      {"someone's git works there", {.program = (dir_ / "bin" / "git").string(), .args = {"600"}, .cwd = repo_}, false},
      {"the dead program's git still runs",
       {.program = "/bin/sleep", .args = {"600"}, .env_set = {{"MORVIK_GIT_OF", dead}}},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    write_file(lock, "");
    std::optional<platform::Child> holder;
    if (!row.holder.program.empty()) {
      auto started = platform::spawn(row.holder);
      ASSERT_TRUE(started);
      holder.emplace(std::move(*started));
    }
    for (int i = 0; std::string_view(row.how) == "held open" && i < 400 && !platform::process_inside(lock); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the holders' programs have started
    note();
    const auto done = bring_back_left_aside(data_);
    if (row.removed) {
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(done[0].unlocked, "A git of a landing that was cut short left its lock " + lock.string() +
                                      ", which kept every git command from working in " + repo_.string() +
                                      "; no process held it, so it was removed.");
      EXPECT_FALSE(stdfs::exists(lock));
    } else {
      EXPECT_TRUE(done.empty());
      EXPECT_TRUE(stdfs::exists(lock));
    }
    EXPECT_TRUE(no_notes());
    if (holder) {
      const bool ended = holder->try_wait().value_or(std::nullopt).has_value();
      EXPECT_EQ(ended, std::string_view(row.how) == "the dead program's git still runs");
      (void)holder->signal(SIGKILL);
      (void)holder->wait();
    }
  }
  // Every lock a stash step takes goes together: the stash's, its reflog's, the branch's, HEAD's.
  const std::vector<std::string> all{".git/index.lock", ".git/refs/stash.lock", ".git/logs/refs/stash.lock",
                                     ".git/refs/heads/main.lock", ".git/HEAD.lock"};
  for (const std::string& name : all) write_file(repo_ / name, "");
  sh_ok("find .git -name '*.lock' -exec touch -d '1 hour ago' {} +", repo_);
  note();
  const auto done = bring_back_left_aside(data_);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].unlocked &&
              done[0].unlocked->starts_with("A git of a landing that was cut short left its locks "));
  EXPECT_EQ(sh_ok("find .git -name '*.lock'", repo_), "");
}

// Run only as the child of the test below: sets the files aside, says so, and waits to be killed.
TEST(FilesAsideChild, DISABLED_SetsAsideAndWaits) {
  const char* repo = std::getenv("MORVIK_ASIDE_REPO");
  const char* data = std::getenv("MORVIK_ASIDE_DATA");
  if (!repo || !data) GTEST_SKIP() << "run by FilesAside.AProgramKilledWhileFilesAreAsideGetsThemBackAtItsNextStart";
  auto aside = set_files_aside(data, repo, "s1");
  ASSERT_TRUE(aside.has_value() && aside->has_value());
  write_file(stdfs::path(data) / "ready", "");
  std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST_F(FilesAside, AProgramKilledWhileFilesAreAsideGetsThemBackAtItsNextStart) {
  person_edits();
  const std::string before = status();
  const stdfs::path self = stdfs::read_symlink("/proc/self/exe");
  const std::string pid = trimmed(
      sh_ok("MORVIK_ASIDE_REPO='" + repo_.string() + "' MORVIK_ASIDE_DATA='" + data_.string() + "' '" + self.string() +
            "' --gtest_also_run_disabled_tests --gtest_filter=FilesAsideChild.DISABLED_SetsAsideAndWaits >/dev/null "
            "2>&1 & echo $!"));
  for (int i = 0; i < 600 && !stdfs::exists(data_ / "ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(stdfs::exists(data_ / "ready"));
  EXPECT_EQ(status(), "");
  sh_ok("kill -KILL " + pid + "; while kill -0 " + pid + " 2>/dev/null; do sleep 0.05; done");

  const auto done = bring_back_left_aside(data_);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(done[0].back) << done[0].said;
  EXPECT_EQ(status(), before);
  EXPECT_EQ(stashes(), "");
}

// The program killed at random points while it sets the person's files aside and puts them back,
// over and over, and started again each time: every time the files are back as they were, byte for
// byte and with their staging, with no stash, note, git lock or private index left behind (whatever git was doing
// in the checkout when it was killed with the program).
TEST_F(FilesAside, KilledAtRandomPointsThePersonsFilesAreNeverLost) {
  std::mt19937 random(58);
  constexpr int k_kills = 60;
  const auto work = [&] {
    return status() + testing::sh("cat a.txt staged.txt notes.txt gone.txt 2>&1", repo_).output;
  };
  for (int kill = 0; kill < k_kills; ++kill) {
    person_edits();
    const std::string before = work();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      ::setpgid(0, 0);
      for (;;) {
        auto aside = set_files_aside(data_, repo_, "s1");
        if (aside && *aside) (void)put_files_back(data_, repo_, **aside);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
    ::kill(-program, SIGKILL);
    ::kill(program, SIGKILL);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    // A git it started and that outlived it finishes first.
    for (int i = 0; i < 2000 && platform::process_inside(repo_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The next start, a process of its own begun a minute after the kill (a lock the killed git left
    // is older than it).
    sh_ok("find .git \\( -name '*.lock' -o -name 'index.stash.*' \\) -exec touch -d '1 minute ago' {} +", repo_);
    const pid_t next = ::fork();
    ASSERT_GE(next, 0);
    if (next == 0) {
      const auto done = bring_back_left_aside(data_);
      ::_exit(done.empty() || done.back().back ? 0 : 3);
    }
    int status_code = 0;
    ASSERT_EQ(::waitpid(next, &status_code, 0), next);
    ASSERT_TRUE(WIFEXITED(status_code));
    EXPECT_EQ(WEXITSTATUS(status_code), 0) << kill << ": the next start raised a card";

    EXPECT_EQ(sh_ok("find .git -name '*.lock' -o -name 'index.stash.*'", repo_), "") << kill;
    EXPECT_TRUE(no_notes()) << kill;
    EXPECT_EQ(stashes(), "") << kill;
    EXPECT_EQ(work(), before) << kill;
    // Nor an entry of the stash's log that the list cannot show, which the next stash would bring back.
    sh_ok("echo later > later.txt && git stash push -q -u -m later", repo_);
    EXPECT_EQ(stashes(), "On main: later") << kill;
    sh_ok("git reset -q --hard && git clean -qfd && git stash clear", repo_);
  }
}

TEST(LandingLock, ASecondLandingIntoTheSameCheckoutWaitsForTheFirst) {
  TempDir dir;
  LandingLocks locks;
  std::atomic<bool> second_in{false};
  std::thread other;
  {
    LandingLock first(locks, dir.path());
    other = std::thread([&] {
      LandingLock second(locks, dir / "." / "");
      second_in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_in);
    LandingLock elsewhere(locks, dir / "..");  // another checkout is not held up
  }
  other.join();
  EXPECT_TRUE(second_in);
}

}  // namespace
}  // namespace morvik::ide
