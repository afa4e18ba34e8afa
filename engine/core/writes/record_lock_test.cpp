#include "engine/core/writes/record_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/core/js/js_parse.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using namespace std::chrono_literals;

// Points the system temporary folder at a folder of the test's own for as long as it lives.
class TempFolderScope {
 public:
  explicit TempFolderScope(const fs::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempFolderScope() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

// The id of a process that has ended and been reaped.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::int64_t ms_since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

void age_file(const fs::path& path, std::chrono::seconds by) {
  const auto when = std::chrono::system_clock::now() - by;
  const timespec t{static_cast<time_t>(ms_since_epoch(when) / 1000), 0};
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The guarded replace of the file at `target`, its folder held from its path.
std::expected<GuardedOutcome, std::error_code> write_file_guarded(const fs::path& target, std::string_view content,
                                                                  const std::optional<std::string_view>& expected) {
  auto dir = HeldFolder::open(target.parent_path());
  if (!dir) return std::unexpected(dir.error());
  return morvik::engine::write_file_guarded(*dir, target.filename().native(), content, expected);
}

constexpr LockTiming k_quick{.wait = 300ms, .poll = 10ms, .stale = 30000ms};

TEST(BrainLock, AnExistingLockIsBrokenOnlyWhenItsOwnerIsGoneOrItIsStaleAndItsNonceHolds) {
  TempDir dir;
  const fs::path lock = dir / "morvik-brain-lock-test";
  const auto now_ms = ms_since_epoch(std::chrono::system_clock::now());
  const std::string me = std::to_string(::getpid());
  const std::string dead = std::to_string(dead_pid());
  struct Case {
    std::string label;
    std::string record;
    std::chrono::seconds file_age;
    bool broken;
  };
  const std::string young = std::to_string(now_ms);
  const std::string old = std::to_string(now_ms - 31000);
  for (const Case& c : std::initializer_list<Case>{
           {"owner dead, young", R"({"at":)" + young + R"(,"nonce":"n1","pid":)" + dead + "}", 0s, true},
           {"owner alive, younger than stale", R"({"at":)" + young + R"(,"nonce":"n1","pid":)" + me + "}", 0s, false},
           {"owner alive, older than stale", R"({"at":)" + old + R"(,"nonce":"n1","pid":)" + me + "}", 0s, true},
           {"no pid at all counts as gone", R"({"at":)" + young + R"(,"nonce":"n1"})", 0s, true},
           {"no nonce is never broken", R"({"at":)" + old + R"(,"pid":)" + dead + "}", 0s, false},
           {"empty and fresh: no run leaves one", "", 0s, true},
           {"cut short and fresh", "{\"at\":", 0s, false},
           {"unreadable and older than stale", "{\"at\":", 31s, true},
       }) {
    fs::remove(lock);
    write_file(lock, c.record);
    if (c.file_age > 0s) age_file(lock, c.file_age);
    const auto acquired = acquire_lock_file(lock, LockPlace::repository, k_quick);
    EXPECT_EQ(acquired.has_value(), c.broken) << c.label;
    if (!acquired) {
      EXPECT_EQ(acquired.error().kind, LockRefusalKind::busy) << c.label;
      EXPECT_NE(acquired.error().sentence.find("(lock " + lock.string() + ")"), std::string::npos) << c.label;
      EXPECT_EQ(read_file(lock), c.record) << c.label << ": a lock that stands is never touched";
    }
  }
  // Nothing is left beside the lock: broken locks and released locks are deleted.
  fs::remove(lock);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Taken and released again and again while another thread looks at the name: the lock is never
// seen empty, so an empty one can be judged no run's.
TEST(BrainLock, ALockBeingTakenIsNeverSeenEmpty) {
  TempDir dir;
  const fs::path lock = dir / "lock";
  std::atomic<bool> stop{false};
  std::atomic<long> seen{0}, empty{0};
  std::thread watcher([&] {
    while (!stop) {
      struct stat st {};
      if (::lstat(lock.c_str(), &st) != 0) continue;
      ++seen;
      if (st.st_size == 0) ++empty;
    }
  });
  for (int i = 0; i < 3000; ++i) {
    auto held = acquire_lock_file(lock, LockPlace::repository, k_quick);
    ASSERT_TRUE(held) << held.error().sentence;
    held->release();
  }
  stop = true;
  watcher.join();
  EXPECT_GT(seen, 0);
  EXPECT_EQ(empty, 0) << "of " << seen << " looks";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(BrainLock, ANonceThatChangedBetweenTheTwoReadingsKeepsTheLock) {
  TempDir dir;
  const fs::path lock = dir / "lock";
  const std::string dead = std::to_string(dead_pid());
  write_file(lock, R"({"at":0,"nonce":"second","pid":)" + dead + "}");
  const auto first = js_parse(R"({"at":0,"nonce":"first","pid":)" + dead + "}");
  EXPECT_FALSE(lock_is_stale(lock, first, k_quick));
  const auto same = js_parse(read_file(lock));
  EXPECT_TRUE(lock_is_stale(lock, same, k_quick));
}

TEST(BrainLock, ASecondWriterIsRefusedWhileTheFirstHoldsThePairAndTakesItOnceReleased) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  auto held = acquire_record_locks(repo, k_quick);
  ASSERT_TRUE(held) << held.error().sentence;
  EXPECT_EQ(held->repository.path(), repo / ".git" / "morvik-brain.lock");
  EXPECT_TRUE(fs::exists(held->temp.path()));

  // Another process: the locks exclude processes, not threads.
  const auto try_in_child = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      {
        const auto second = acquire_record_locks(repo, k_quick);
        code = second ? 0 : second.error().kind == LockRefusalKind::busy ? 1 : 2;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(try_in_child(), 1);
  const fs::path temp_lock = held->temp.path();
  const fs::path repo_lock = held->repository.path();
  held.value() = RecordLocks{};
  EXPECT_FALSE(fs::exists(temp_lock));
  EXPECT_FALSE(fs::exists(repo_lock));
  EXPECT_EQ(try_in_child(), 0);
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the child released its pair";
}

TEST(BrainLock, ARefusedRepositoryLockLeavesNoTemporaryLockBehind) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  write_file(repo / ".git" / "morvik-brain.lock", R"({"at":0,"pid":1})");  // held, never breakable
  const auto refused = acquire_record_locks(repo, k_quick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LockRefusalKind::busy);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(BrainLock, AHolderWhoseLockWasBrokenNeverRemovesItsSuccessors) {
  TempDir dir;
  const fs::path lock = dir / "lock";
  auto mine = acquire_lock_file(lock, LockPlace::repository, k_quick);
  ASSERT_TRUE(mine);
  // Another waiter judged it stale, moved it away and took the path.
  fs::rename(lock, dir / "lock.stale-x");
  write_file(lock, "successor");
  mine->release();
  EXPECT_EQ(read_file(lock), "successor");
}

TEST(BrainLock, AnUnwritableTemporaryFolderIsRefusedAtOnceNamingItAndTheErrorWord) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  const auto refused = acquire_record_locks(dir.path(), LockTiming{});
  ASSERT_FALSE(refused);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(refused.error().kind, LockRefusalKind::unavailable);
  EXPECT_NE(
      refused.error().sentence.find("system temporary directory (" + (dir / "missing").string() + " \u2014 ENOENT)"),
      std::string::npos)
      << refused.error().sentence;
}

TEST(BrainLock, LockPathsFollowTheRepositoryNotThePathThatNamesIt) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  // A linked worktree shares the main checkout's git data and so its repository lock.
  fs::create_directories(dir / "main" / ".git" / "worktrees" / "w1");
  write_file(dir / "main" / ".git" / "worktrees" / "w1" / "commondir", "../..\n");
  write_file(dir / "w1" / ".git", "gitdir: " + (dir / "main" / ".git" / "worktrees" / "w1").string() + "\n");
  fs::create_directories(dir / "w1" / "sub");
  EXPECT_EQ(repository_lock_path(dir / "w1" / "sub"), dir / "main" / ".git" / "morvik-brain.lock");
  // Without git data two paths to one folder share it.
  fs::create_directories(dir / "plain");
  fs::create_directory_symlink(dir / "plain", dir / "alias");
  EXPECT_EQ(repository_lock_path(dir / "plain"), repository_lock_path(dir / "alias"));
  EXPECT_EQ(temp_lock_path(dir / "plain"), temp_lock_path(dir / "alias"));
  EXPECT_NE(temp_lock_path(dir / "plain"), temp_lock_path(dir / "w1"));
}

TEST(BrainLock, SmallFunctionsOfTheLockModule) {
  EXPECT_NE(unique_temp_name(), unique_temp_name());
  EXPECT_EQ(unique_temp_name().size(), 24u);
  EXPECT_EQ(join_temp_path("/tmp/", "x"), "/tmp/x");
  EXPECT_EQ(join_temp_path("/tmp", "x"), "/tmp/x");
  struct Version {
    std::string a, b;
    int order;
  };
  for (const Version& v : std::initializer_list<Version>{{"\"1.10.0\"", "\"1.9\"", 1},
                                                         {"\"1.2\"", "\"1.2.0\"", 0},
                                                         {"\"1.2\"", "\"1.2.x\"", 0},
                                                         {"2", "\"1.9\"", 1},
                                                         {"\"v1.0.0\"", "\"0.9.0\"", 1},
                                                         {"\"release-0.3.0\"", "\"0.3.0\"", 0},
                                                         {"\"0.4.0-rc.1\"", "\"0.4.0\"", 0}}) {
    EXPECT_EQ(compare_versions(*js_parse(v.a), *js_parse(v.b)), v.order) << v.a << " " << v.b;
  }
  const auto leaves = collect_leaf_key_paths(*js_parse(R"({"a":{"b":1,"c":{}},"d":[1]})"));
  EXPECT_EQ(leaves, (std::vector<std::vector<std::string>>{{"a", "b"}, {"a", "c"}, {"d"}}));
  EXPECT_TRUE(collect_leaf_key_paths(*js_parse("{}")).empty());
  const JsValue me(static_cast<long long>(::getpid()));
  const JsValue gone(static_cast<long long>(dead_pid()));
  const JsValue fraction(1.5);
  EXPECT_TRUE(is_owner_alive(&me));
  EXPECT_FALSE(is_owner_alive(&gone));
  EXPECT_FALSE(is_owner_alive(&fraction));
  EXPECT_FALSE(is_owner_alive(nullptr));
}

// ---- the guarded replace ----

// Taking the pair clears what killed runs of this engine left: the locks and claims they noted, of
// processes that are gone, and the side files a release or takeover moves a lock to; what a living
// process holds, a claim still being written, and files of other programs stay. The notes go with
// their files, and the notes folder with its last note. When the notes folder is not this
// account's, the temporary folder is listed instead.
TEST(BrainLock, TakingThePairClearsTheLocksAndClaimsOfProcessesThatAreGone) {
  const auto record = [](pid_t pid) {
    return R"({"at":)" + std::to_string(ms_since_epoch(std::chrono::system_clock::now())) + R"(,"pid":)" +
           std::to_string(pid) + "}";
  };
  const pid_t gone = dead_pid();
  const std::string notes_name = "morvik-brain-notes-" + std::to_string(::geteuid());
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "noted");
    TempDir dir;
    TempFolderScope temp(dir / "tmp");
    const fs::path repo = dir / "repo";
    fs::create_directories(repo / ".git");
    const fs::path tmp = dir / "tmp";
    const fs::path notes = tmp / notes_name;
    const fs::path repo_lock = repository_lock_path(repo);
    struct Planted {
      fs::path path;
      std::string bytes;
      bool stays;
    };
    const std::vector<Planted> planted{
        {tmp / "morvik-swap-0123456789abcdef0123456789abcdef", record(gone), false},
        {tmp / "morvik-swap-fedcba9876543210fedcba9876543210", record(::getppid()), true},
        {tmp / "morvik-swap-00000000000000000000000000000000", "", true},  // being written: too young to judge
        {tmp / "morvik-brain-lock-0123456789abcdef", record(gone), false},
        {tmp / "morvik-brain-lock-0123456789abcdef.released-0123", record(gone), false},
        {tmp / "morvik-brain-lock-fedcba9876543210.stale-0123", record(::getppid()), true},
        {tmp / "someone-elses-file", record(gone), true},
        {repo_lock.native() + ".released-0123", record(gone), false},
        {repo_lock.native() + ".stale-4567", record(::getppid()), true},
    };
    for (const Planted& p : planted) write_file(p.path, p.bytes);
    if (listed) {
      fs::create_directories(dir / "elsewhere");
      fs::create_directory_symlink(dir / "elsewhere", notes);
    } else {
      // A killed run noted each file of the temporary folder before creating it; a living process
      // noted the swap claim it holds, which another run also noted and was killed waiting for.
      for (const Planted& p : planted)
        if (p.path.parent_path() == tmp)
          write_file(notes / (std::to_string(gone) + "-" + p.path.filename().string()), "");
      write_file(notes / (std::to_string(::getppid()) + "-morvik-swap-fedcba9876543210fedcba9876543210"), "");
      write_file(tmp / "morvik-swap-ffffffffffffffffffffffffffffffff", record(gone));  // not noted: not this engine's
    }
    {
      auto locks = acquire_record_locks(repo, k_quick);
      ASSERT_TRUE(locks);
      for (const Planted& p : planted) EXPECT_EQ(fs::exists(p.path), p.stays) << p.path;
      EXPECT_TRUE(fs::exists(temp_lock_path(repo))) << "its own lock stays";
    }
    EXPECT_FALSE(fs::exists(temp_lock_path(repo)));
    if (listed) continue;
    EXPECT_TRUE(fs::exists(tmp / "morvik-swap-ffffffffffffffffffffffffffffffff"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(notes)) left.push_back(e.path().filename().string());
    std::vector<std::string> kept{std::to_string(gone) + "-morvik-swap-00000000000000000000000000000000",
                                  std::to_string(::getppid()) + "-morvik-swap-fedcba9876543210fedcba9876543210"};
    std::ranges::sort(left);
    std::ranges::sort(kept);
    EXPECT_EQ(left, kept) << "a note stays while its file cannot be judged or its process lives";
    for (const std::string& name : left) fs::remove(notes / name);
    fs::remove(tmp / "morvik-swap-00000000000000000000000000000000");
    { ASSERT_TRUE(acquire_record_locks(repo, k_quick)); }
    EXPECT_FALSE(fs::exists(notes)) << "the notes folder goes with its last note";
  }
}

// Every entry below `root` by path, with its bytes (a link by its target).
std::map<std::string, std::string> entries_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out[fs::relative(it->path(), root).string()] = it->is_symlink() ? "-> " + fs::read_symlink(it->path()).string()
                                                   : it->is_regular_file() ? read_file(it->path())
                                                                           : "";
  return out;
}

// The repository lock is held in the git folder it was taken in. With .git swapped for a link to a
// folder outside while the pair is held, the sweep and the release act on the folder the lock was
// taken in, not on what .git names now: the run's own lock goes, and the outside folder, which holds
// a leftover of a process that is gone, is left as it was. A .git that already leads out when a
// write begins gets no lock there, and nothing there is swept: the write is refused.
TEST(BrainLock, TheRepositoryLockIsSweptAndReleasedInTheFolderItWasTakenIn) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  const fs::path outside = dir / "outside";
  write_file(outside / "morvik-brain.lock.released-0123", R"({"at":1,"pid":)" + std::to_string(dead_pid()) + "}");
  const auto planted = entries_below(outside);

  auto locks = acquire_record_locks(repo, k_quick);
  ASSERT_TRUE(locks) << locks.error().sentence;
  fs::rename(repo / ".git", repo / ".git-held");
  fs::create_directory_symlink(outside, repo / ".git");
  sweep_lock_leftovers(*locks);
  locks->repository.release();
  locks->temp.release();
  EXPECT_EQ(entries_below(outside), planted);
  EXPECT_FALSE(fs::exists(repo / ".git-held" / "morvik-brain.lock")) << "the run's own lock was not released";

  const auto refused = acquire_record_locks(repo, k_quick);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LockRefusalKind::unavailable);
  EXPECT_NE(refused.error().sentence.find("beside this repository (" + (repo / ".git").string()), std::string::npos)
      << refused.error().sentence;
  EXPECT_EQ(entries_below(outside), planted);
  EXPECT_FALSE(fs::exists(temp_lock_path(repo))) << "a refused pair leaves no lock behind";
}

TEST(GuardedReplace, ReplacesOnlyTheContentItWasPlannedAgainst) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  const fs::path target = dir / "data" / "ledger.md";
  fs::create_directories(target.parent_path());

  EXPECT_EQ(write_file_guarded(target, "first", std::nullopt), GuardedOutcome::written) << "a new file is created";
  EXPECT_EQ(write_file_guarded(target, "second", std::string("first")), GuardedOutcome::written);
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(write_file_guarded(target, "third", std::string("first")), GuardedOutcome::contended);
  EXPECT_EQ(read_file(target), "second") << "another writer's content stays";
  ::chmod(target.c_str(), 0640);
  EXPECT_EQ(write_file_guarded(target, "fourth", std::nullopt), GuardedOutcome::written);
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replacement keeps the file's permissions";

  write_file(target, "caf\xC3");  // not UTF-8: compared in its decoded form
  EXPECT_EQ(write_file_guarded(target, "mended", std::string("caf\xEF\xBF\xBD")), GuardedOutcome::written);
  fs::remove(target);
  EXPECT_EQ(write_file_guarded(target, "again", std::string("mended")), GuardedOutcome::contended);
  EXPECT_FALSE(fs::exists(target));

  // A file of many pieces is compared to its last byte; bytes equal to a plan that is not UTF-8
  // still read as another text, also for a plan long enough to be looked at beside the write.
  const std::string large(200'000, 'x');
  struct Case {
    std::string label;
    std::string held;
    std::string planned;
    GuardedOutcome outcome;
  };
  for (const auto& c : std::vector<Case>{
           {"the same", large, large, GuardedOutcome::written},
           {"its last byte differs", large + "y", large + "z", GuardedOutcome::contended},
           {"one more byte", large + "y", large, GuardedOutcome::contended},
           {"one byte less", large, large + "y", GuardedOutcome::contended},
           {"not UTF-8 far in", large + "\xC3" + large, large + "\xEF\xBF\xBD" + large, GuardedOutcome::written},
           {"a plan that is not UTF-8", "caf\xC3", "caf\xC3", GuardedOutcome::contended},
           {"a long plan that is not UTF-8", large + large + "\xC3", large + large + "\xC3", GuardedOutcome::contended},
       }) {
    write_file(target, c.held);
    EXPECT_EQ(write_file_guarded(target, "replaced", std::string_view(c.planned)), c.outcome) << c.label;
    EXPECT_EQ(read_file(target), c.outcome == GuardedOutcome::written ? "replaced" : c.held) << c.label;
  }

  // Neither temporary files nor claims are left behind.
  fs::remove(target);
  EXPECT_TRUE(fs::is_empty(target.parent_path()));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(GuardedReplace, AClaimLeftByAProcessThatEndedIsReclaimedAtOnce) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  const fs::path target = dir / "f";
  write_file(target, "old");
  const auto now_ms = ms_since_epoch(std::chrono::system_clock::now());
  write_file(swap_claim_path(dir.path(), "f", "old"),
             R"({"at":)" + std::to_string(now_ms) + R"(,"pid":)" + std::to_string(dead_pid()) + "}");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(write_file_guarded(target, "new", std::string("old")), GuardedOutcome::written);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(GuardedReplace, EightWritersOfTheSameContentInstallExactlyOneResult) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  const fs::path target = dir / "ledger.md";
  write_file(target, "before\n");
  std::vector<pid_t> writers;
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto r = write_file_guarded(target, "before\nwriter " + std::to_string(i) + "\n", std::string("before\n"));
      ::_exit(!r ? 3 : *r == GuardedOutcome::written ? 0 : 1);
    }
    writers.push_back(pid);
  }
  int written = 0;
  int contended = 0;
  for (const pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WEXITSTATUS(status);
    EXPECT_LT(code, 2) << "an I/O error";
    written += code == 0;
    contended += code == 1;
  }
  EXPECT_EQ(written, 1);
  EXPECT_EQ(contended, 7);
  EXPECT_TRUE(read_file(target).starts_with("before\nwriter "));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "ledger and tmp only";
}

TEST(GuardedReplace, NeverWritesThroughALinkedTemporaryName) {
  TempDir dir;
  TempFolderScope temp(dir / "tmp");
  auto folder = HeldFolder::open(dir.path());
  ASSERT_TRUE(folder);
  write_file(dir / "outside", "keep");
  // The target itself a link: the compare reads nothing through it, so the write is contended.
  fs::create_symlink(dir / "outside", dir / "linked");
  EXPECT_EQ(write_file_guarded(*folder, "linked", "x", std::string("keep")), GuardedOutcome::contended);
  EXPECT_EQ(read_file(dir / "outside"), "keep");
}

}  // namespace
}  // namespace morvik::engine
