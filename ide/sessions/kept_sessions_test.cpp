/*
 * Follows the kept session list through a restart: its text written and read back, its records
 * restored into a fresh registry, damaged files set aside, and the writer's thread keeping the
 * file in step. Each test makes its own `KeptRig` with a temporary data folder, so files and
 * registries do not mix. The three sample sessions cover one at work, one that ended by itself and
 * one ended with a stated reason, which `end_as_kept` treats differently. The writer tests call
 * `changed` by hand, because nothing in the rig ties the registry to a writer.
 */
#include "ide/sessions/kept_sessions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common/json/read.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/terminal/terminal.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The order of the members matters: `data` and `context` are built from `dir`, and `context` from
// `emitter`, so each must come after what it uses. The listener holds `this`, so the rig must not
// move.
struct KeptRig {
  testing::TempDir dir;
  stdfs::path data = dir / "data";
  int told = 0;
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  std::shared_ptr<SessionsContext> context =
      make_sessions_context(data, dir / "worktrees", "20250101-000000-42", emitter);
  KeptRig() {
    stdfs::create_directories(data);
    emitter->listen("sessions-changed", [this](auto, auto) { ++told; });
  }
  // A missing terminal gives a text of its own, so a comparison fails with a readable message
  // instead of a null being followed.
  std::string screen_of(const std::string& id) {
    auto screen = find_terminal(*context->terminals, id);
    return screen ? terminal_screen_text(**screen, 30) : "<no terminal>";
  }
};

// The folder ends in a slash, while the session the scan finds in the restart test has none. The
// two match because `same_session` compares path keys, not the raw text.
Session helper_at_work() {
  return {.id = "s20241231-080000-7-1",
          .role = SessionRole::agent,
          .project = "Shop",
          .repo_path = "/src/shop",
          .repo_name = "shop",
          .agent = AgentKind::claude,
          .label = "Claude Code · shop",
          .cwd = "/wt/shop-1a2b/claude-1/",
          .branch = "morvik/claude-1",
          .worktree = true,
          .started_at = 1735632000,
          .live = true,
          .accounts = {{"claude-work", "Claude Code · Work", AccountVendor::claude}}};
}

// Ended with a code but without `ended_by`, which must stay empty on the way back. Tests that need
// another such shell copy it and change the `id`, or it would count as the same session.
Session shell_that_finished() {
  return {.id = "s20241231-080000-7-2",
          .role = SessionRole::terminal,
          .repo_path = "/src/shop",
          .repo_name = "shop",
          .agent = AgentKind::shell,
          .label = "Your shell · shop",
          .cwd = "/src/shop",
          .started_at = 1735632100,
          .live = false,
          .exit_code = 0};
}

// Has both an exit code and a reason; as it was not live, both must come back untouched.
Session preview_server() {
  return {.id = "s20241231-080000-7-3",
          .role = SessionRole::service,
          .repo_path = "/src/shop",
          .repo_name = "shop",
          .agent = AgentKind::shell,
          .label = "Preview server · shop",
          .cwd = "/src/shop",
          .started_at = 1735632200,
          .live = false,
          .exit_code = 143,
          .ended_by = SessionEnd::machine_care};
}

TEST(KeptSessions, TheFileGivesBackWhatWasWrittenFieldForField) {
  KeptRig r;
  const std::vector<Session> list{helper_at_work(), shell_that_finished(), preview_server()};
  testing::write_file(r.data / "sessions-kept.json", kept_sessions_text(list));
  const KeptSessions kept = read_kept_sessions(r.data);
  EXPECT_FALSE(kept.problem);
  ASSERT_EQ(kept.sessions.size(), 3u);
  // Comparing the written text covers every field the codec writes, without naming them one by
  // one.
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(json::write_text(kept.sessions[i]), json::write_text(list[i]));
  // A file that is not there is no problem: the read stops at `missing` and sets nothing aside.
  EXPECT_EQ(read_kept_sessions(r.dir / "nowhere").sessions.size(), 0u);
}

// After a restart the scans find the worktree's helper again, but know neither when it started nor
// under which account; the kept record tells them. The shell and the preview's server no scan finds
// come back ended, each as it ended.
TEST(KeptSessions, ComeBackWithTheirStartTimesAccountsAndHowTheyEnded) {
  KeptRig r;
  // This is what a scan gives back: not live, ended by the closing, start time 0. `same_session`
  // asks for all three besides role and folder, so changing one here would make the helper come
  // back as a second session.
  Session found{.id = "s20250101-000000-42-1",
                .role = SessionRole::agent,
                .repo_path = "/src/shop",
                .repo_name = "shop",
                .agent = AgentKind::claude,
                .label = "Claude Code · shop",
                .cwd = "/wt/shop-1a2b/claude-1",
                .branch = "morvik/claude-1",
                .worktree = true,
                .started_at = 0,
                .live = false,
                .ended_by = SessionEnd::closing};
  ASSERT_TRUE(register_session(*r.context->sessions, found));
  Session stopped_by_you = shell_that_finished();
  stopped_by_you.id = "s20241231-080000-7-4";
  stopped_by_you.exit_code = 143;
  stopped_by_you.ended_by = SessionEnd::person;
  // At work at the close, with no exit code. No scan result shares its role, so it comes back
  // under its own `id`, ended by the closing.
  Session at_work = shell_that_finished();
  at_work.id = "s20241231-080000-7-5";
  at_work.live = true;
  at_work.exit_code.reset();

  // Six records go in. The helper joins the scanned session, four come back as new ones, and the
  // repeated shell is dropped because its `id` is already among those returning: 1 + 4 = 5.
  restore_kept_sessions(*r.context, {helper_at_work(), shell_that_finished(), preview_server(), stopped_by_you, at_work,
                                     shell_that_finished()});

  const auto sessions = sessions_snapshot(*r.context->sessions);
  ASSERT_EQ(sessions.size(), 5u) << "the shell kept twice comes back once";
  const Session& helper = sessions[0];
  // The scanned session keeps its own `id`; the kept record lends it the start time, project,
  // opener and accounts.
  EXPECT_EQ(helper.id, found.id);
  EXPECT_EQ(helper.started_at, 1735632000u);
  EXPECT_EQ(helper.project, "Shop");
  EXPECT_EQ(json::write_text(helper.accounts), json::write_text(helper_at_work().accounts));
  EXPECT_EQ(helper.ended_by, SessionEnd::closing);
  EXPECT_FALSE(helper.exit_code);

  struct Want {
    std::string id;
    std::optional<int> exit_code;
    std::optional<SessionEnd> ended_by;
    std::string first_line;
  };
  const std::vector<Want> wants{
      {shell_that_finished().id, 0, std::nullopt, "Your shell · shop had ended before Morvik last closed."},
      {preview_server().id, 143, SessionEnd::machine_care,
       "Preview server · shop had ended before Morvik last closed."},
      {stopped_by_you.id, 143, SessionEnd::person, "Your shell · shop had ended before Morvik last closed."},
      {at_work.id, std::nullopt, SessionEnd::closing,
       "Your shell · shop was at work in /src/shop when Morvik last closed."},
  };
  for (std::size_t i = 0; i < wants.size(); ++i) {
    // Index 0 is the helper, so the ones that came back start at 1, in the order they were kept.
    const Session& s = sessions[i + 1];
    EXPECT_EQ(s.id, wants[i].id);
    EXPECT_FALSE(s.live) << s.id;
    EXPECT_EQ(s.exit_code, wants[i].exit_code) << s.id;
    EXPECT_EQ(s.ended_by, wants[i].ended_by) << s.id;
    EXPECT_EQ(r.screen_of(s.id).substr(0, r.screen_of(s.id).find('\n')), wants[i].first_line) << s.id;
    // Its terminal tells the end its record keeps.
    const auto screen = find_terminal(*r.context->terminals, s.id);
    ASSERT_TRUE(screen) << s.id;
    EXPECT_EQ((*screen)->lock_anyway()->exit_status.code, wants[i].exit_code) << s.id;
  }
  // One session changed and four were added, yet the listener is told once, after the whole list
  // has been worked through.
  EXPECT_EQ(r.told, 1);
}

// Whatever stands at the file's name, nothing crashes, nothing is kept from a damaged file and the
// damaged file is kept whole beside it, out of the way of the next write; a link is never followed.
TEST(KeptSessions, ADamagedFileIsSetAsideWholeAndReadsAsNothingKept) {
  const std::string whole = kept_sessions_text({helper_at_work(), shell_that_finished()});
  // Cuts the text at each length from 0, an empty file, to one byte short of whole. Every cut gets
  // a fresh rig, so the file set aside by one does not stand in the way of the next.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    KeptRig r;
    const std::string cut = whole.substr(0, length);
    testing::write_file(r.data / "sessions-kept.json", cut);
    const KeptSessions kept = read_kept_sessions(r.data);
    // The text ends in `}` and a line feed, so the longest cut is still complete JSON and gives
    // both sessions back.
    if (!kept.problem) {
      // Only the line feed at its end may go.
      EXPECT_EQ(kept.sessions.size(), 2u) << length;
      continue;
    }
    EXPECT_TRUE(kept.sessions.empty()) << length;
    // Setting the file aside has freed its name, so the writer may use it again.
    EXPECT_TRUE(kept.writable) << length;
    EXPECT_FALSE(stdfs::exists(r.data / "sessions-kept.json")) << length;
    EXPECT_EQ(testing::read_file(r.data / "sessions-kept.json.unreadable"), cut) << length;
  }

  {
    KeptRig r;
    testing::write_file(r.dir / "outside.json", whole);
    stdfs::create_symlink(r.dir / "outside.json", r.data / "sessions-kept.json");
    const KeptSessions kept = read_kept_sessions(r.data);
    EXPECT_TRUE(kept.sessions.empty());
    ASSERT_TRUE(kept.problem);
    EXPECT_NE(kept.problem->find("a link"), std::string::npos) << *kept.problem;
    // The link itself was moved, and the file it points to still holds every byte.
    EXPECT_TRUE(stdfs::is_symlink(r.data / "sessions-kept.json.unreadable"));
    EXPECT_EQ(testing::read_file(r.dir / "outside.json"), whole);
  }
  {
    KeptRig r;
    // The folder has something in it, which shows that it is moved with its contents.
    stdfs::create_directories(r.data / "sessions-kept.json" / "inside");
    const KeptSessions kept = read_kept_sessions(r.data);
    EXPECT_TRUE(kept.problem);
    EXPECT_TRUE(stdfs::is_directory(r.data / "sessions-kept.json.unreadable" / "inside"));
  }
  {
    KeptRig r;
    // The byte 0xff cannot occur in UTF-8, so this file is refused for its bytes.
    testing::write_file(r.data / "sessions-kept.json", "{\"sessions\":[\xff]}");
    EXPECT_TRUE(read_kept_sessions(r.data).problem);
    EXPECT_TRUE(stdfs::exists(r.data / "sessions-kept.json.unreadable"));
  }
}

// Waits for the writer's thread by looking every 10 ms, for 10 seconds at most. When the condition
// does not come true, the last text read is returned, so the caller's comparison shows what was
// there.
std::string file_when(const stdfs::path& file, const std::function<bool(const std::string&)>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = stdfs::exists(file) ? testing::read_file(file) : "";
    if (holds(text)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

// The list is kept as it changes; once the program closes, the ends it causes are not.
TEST(KeptSessionsWriter, KeepsTheListAsItChangesUntilFrozen) {
  KeptRig r;
  const stdfs::path file = r.data / "sessions-kept.json";
  KeptSessionsWriter writer(r.data, r.context->sessions, true);
  ASSERT_TRUE(register_session(*r.context->sessions, helper_at_work()));
  writer.changed();
  EXPECT_EQ(file_when(file, [](const std::string& t) { return t.find("claude-1") != std::string::npos; }),
            kept_sessions_text({helper_at_work()}));
  ASSERT_TRUE(register_session(*r.context->sessions, shell_that_finished()));
  writer.changed();
  // No waiting is needed after this: `freeze` joins the thread and writes a change still due, so
  // the second session is in the file whichever of the two got to it.
  writer.freeze();
  EXPECT_EQ(testing::read_file(file), kept_sessions_text({helper_at_work(), shell_that_finished()}));

  // The helper now reads as ended in the registry, but `changed` returns at once on a frozen
  // writer. The short sleep gives a stray write time to show.
  mark_session_ended(*r.context->sessions, helper_at_work().id, 143);
  writer.changed();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(testing::read_file(file), kept_sessions_text({helper_at_work(), shell_that_finished()}));
}

// A change that leaves the list's text as it was written does not write the file again.
TEST(KeptSessionsWriter, TheSameListIsWrittenOnce) {
  KeptRig r;
  const stdfs::path file = r.data / "sessions-kept.json";
  KeptSessionsWriter writer(r.data, r.context->sessions, true);
  ASSERT_TRUE(register_session(*r.context->sessions, helper_at_work()));
  writer.changed();
  // The first write must have landed before its inode is taken, or there would be nothing to
  // compare with.
  ASSERT_EQ(file_when(file, [](const std::string& t) { return !t.empty(); }), kept_sessions_text({helper_at_work()}));
  struct stat written {};
  ASSERT_EQ(::stat(file.c_str(), &written), 0);
  writer.changed();
  writer.freeze();
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // This rests on a write putting a new file in place of the old one, which gives it another
  // inode; the same inode means `write_now` stopped at the unchanged text.
  EXPECT_EQ(after.st_ino, written.st_ino) << "written again";
}

TEST(KeptSessionsWriter, WritesNothingOverWhatCouldNotBeSetAside) {
  KeptRig r;
  {
    // Not writable, so no thread is started. The inner block ends the writer before the check: its
    // destructor freezes, finds the change still due and calls `write_now`, which must return
    // without touching the file.
    KeptSessionsWriter writer(r.data, r.context->sessions, false);
    ASSERT_TRUE(register_session(*r.context->sessions, helper_at_work()));
    writer.changed();
  }
  EXPECT_FALSE(stdfs::exists(r.data / "sessions-kept.json"));
}

}  // namespace
}  // namespace morvik::ide
