/*
 * Runs the setup step on temporary folders and checks what it leaves in the registered states, on
 * disk and among the delivered events. `Start` makes the folders and an environment that points at
 * them; most tests put files there first, start a windowless program through `HeadlessIde`, then
 * call commands or read the states and files. Where a test needs the setup step without the steps
 * that follow it, it calls `set_up_state` directly. Files outlast a program but not their `Start`,
 * so starting again on the same `Start` acts as a restart.
 */
#include "ide/app/setup.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ide/app/headless.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/context/assets.hpp"
#include "ide/context/config.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/terminal.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A start-up on temporary folders: the data folder under MORVIK_IDE_CONFIG, the worktrees under
// MORVIK_IDE_WORKTREES, and a home folder of its own.
struct Start {
  // Must stay the first member: members are initialised in the order they are declared, and
  // `data`, `worktrees` and `vars` are all worked out from it.
  testing::TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path worktrees = dir / "worktrees";
  std::map<std::string, std::string> vars{{"MORVIK_IDE_CONFIG", data.string()},
                                          {"MORVIK_IDE_WORKTREES", worktrees.string()},
                                          {"HOME", (dir / "home").string()}};

  SetupEnvironment environment() const {
    SetupEnvironment e;
    // The reader holds its own copy of the variables, so it may outlive this `Start`, and a later
    // change to `vars` reaches only environments made afterwards. A name not in the map reads as
    // unset, whatever the test process itself has set.
    e.env = [vars = vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.install_crash_note = false;
    return e;
  }
  // The project Atlas, whose one repository holds an agent's worktree left in the worktree folder.
  void atlas_with_a_worktree_left_behind() const {
    testing::isolate_git();
    const auto repo = dir / "atlas";
    testing::make_repository(repo);
    // The folder's place under the worktree folder and its branch are what the tests later look
    // for: the session left from it is labelled with Codex and the repository's name, and its
    // screen text names morvik/codex-7.
    testing::sh_ok("git worktree add -q -b morvik/codex-7 '" + (worktrees / "atlas-0001" / "codex-7").string() + "'",
                   repo);
    // The list has to be on disk before the start, since the setup step loads it. The path goes
    // into the JSON as it stands, so it must hold no quote or backslash.
    testing::write_file(data / "projects.json", R"({"projects":[{"name":"Atlas","repositories":[{"path":")" +
                                                    repo.string() + R"(","name":"atlas"}]}]})");
  }
  std::optional<LibrarySettings> library;
  // Each call starts another program on the same folders. A failed start throws, because
  // GoogleTest's fatal assertions can only be used in functions that return void; the exception
  // fails the test with the start's own sentence.
  std::unique_ptr<HeadlessIde> start() {
    auto e = environment();
    e.library = library;
    auto ide = HeadlessIde::start(e, {.make_runtime = false});
    if (!ide) throw std::runtime_error(ide.error());
    return std::move(*ide);
  }
};

TEST(SetUp, TheRunIdentifierIsTheStartInUtcAndTheProcess) {
  // The 999 milliseconds show that the time is cut, not rounded: 07:05:04.999 gives 070504. The
  // one-digit month, day, hour, minute and second show the padding with zeros.
  const auto start = std::chrono::sys_days{std::chrono::year{2025} / 3 / 9} + std::chrono::hours(7) +
                     std::chrono::minutes(5) + std::chrono::seconds(4) + std::chrono::milliseconds(999);
  EXPECT_EQ(run_identifier(start, 4242), "20250309-070504-4242");
  // Two programs started at the same moment still get different identifiers, through the process
  // id.
  EXPECT_NE(run_identifier(start, 1), run_identifier(start, 2));
}

TEST(SetUp, MakesItsFoldersAndTheDiagnosticsLogAndRegistersTheMainState) {
  Start s;
  auto ide = s.start();
  EXPECT_TRUE(std::filesystem::is_directory(s.data));
  EXPECT_TRUE(std::filesystem::is_regular_file(s.data / "diagnostics" / "log.jsonl"));
  auto main = ide->app().states->get<MainState>();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->data_folder, s.data);
  EXPECT_EQ(main->worktrees.folder, s.worktrees);
  // Compares owners: `shared()` has to give the very object that was registered.
  EXPECT_EQ(main->shared(), main);
  // The two calls depend on their order, since each one uses up a number. The first id ending in
  // -1 also shows that the start itself took none when nothing was left behind.
  EXPECT_EQ(main->sessions_context->next_session_id(), "s" + main->run_id + "-1");
  EXPECT_EQ(main->sessions_context->next_session_id(), "s" + main->run_id + "-2");
}

TEST(SetUp, ProjectCommandsRunOverTheMainStateAndTellTheInterface) {
  Start s;
  auto ide = s.start();
  auto created = ide->call("project_create", R"({"name":"Atlas"})");
  ASSERT_TRUE(created.ok) << created.text;
  EXPECT_NE(testing::read_file(s.data / "projects.json").find("\"Atlas\""), std::string::npos);
  // Differs from the first name only in its capital, and is refused all the same.
  auto again = ide->call("project_create", R"({"name":"atlas"})");
  EXPECT_FALSE(again.ok);
  auto missing = ide->call("project_create", "{}");
  EXPECT_EQ(missing.text,
            "invalid args `name` for command `project_create`: command project_create missing required key name");
  bool told = false;
  // Other events may have been delivered too, so the whole list is searched and neither place nor
  // number matters.
  for (const auto& d : ide->shell().delivered()) told = told || d.name == "projects-changed";
  EXPECT_TRUE(told);
}

TEST(SetUp, AddingOrTakingOutARepositoryRewritesTheOrchestratorsBrief) {
  Start s;
  auto ide = s.start();
  // A plain folder beside the data folder, with no git repository in it; adding it must still
  // succeed.
  const auto repo = s.data.parent_path() / "shop";
  std::filesystem::create_directories(repo);
  ASSERT_TRUE(ide->call("project_create", R"({"name":"Atlas"})").ok);
  // The same arguments serve for adding and removing, so the repository is taken out by project
  // and path alone. No name is given: the brief is expected to call it by its folder's name, shop.
  const nlohmann::json where = {{"project", "Atlas"}, {"path", repo.string()}};
  auto added = ide->call("repository_add", where.dump());
  ASSERT_TRUE(added.ok) << added.text;
  const auto brief = s.data / "projects" / "atlas" / "CLAUDE.md";
  EXPECT_NE(testing::read_file(brief).find("- **shop** \u2014 `" + repo.string() + "`"), std::string::npos);
  ASSERT_TRUE(ide->call("repository_remove", where.dump()).ok);
  EXPECT_EQ(testing::read_file(brief).find("**shop**"), std::string::npos);
  // Both files are compared after the removal, so a change that rewrote just one of them would
  // fail here.
  EXPECT_EQ(testing::read_file(s.data / "projects" / "atlas" / "AGENTS.md"), testing::read_file(brief));
}

// Code without the managed state sends through the running program's emitter, never through that
// of a program that has ended.
TEST(SetUp, TheProcessWideSendersAreTheRunningProgramsOnly) {
  Start ended;
  // Resetting the returned pointer ends the first program at once, and with it the hold on the
  // process-wide sender slot. A slot still filled at the next start would not take the new
  // emitter.
  ended.start().reset();
  // A shell made now takes the ended program's place in memory, so that a slot still holding the
  // ended program's emitter cannot reach the running program by chance.
  const auto in_its_place = std::make_unique<shell::MemoryShell>();
  Start running;
  auto ide = running.start();
  // Called without any state or emitter, so the event can reach the running program only through
  // the process-wide slot.
  send_provider_limit("s-1", Provider::claude, "3pm");
  std::vector<std::string> told;
  for (const auto& d : ide->shell().delivered())
    if (d.name == "provider-limit") told.push_back(d.payload_json);
  // Comparing the whole list catches an event sent twice as well as one that never came.
  EXPECT_EQ(told, std::vector<std::string>{R"({"session":"s-1","provider":"claude","resetsAt":"3pm"})"});
}

TEST(SetUp, ADamagedProjectListAnswersItsSentenceAndKeepsItsBytes) {
  Start s;
  testing::write_file(s.data / "projects.json", "{\"projects\": [");
  auto ide = s.start();
  // What stands between the brackets is the reader's own account of the damage, so the test fixes
  // just the words before and after it.
  const std::string want = s.data.string() + "/projects.json could not be read (";
  auto answer = ide->call("project_create", R"({"name":"Atlas"})");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with(want)) << answer.text;
  EXPECT_TRUE(answer.text.ends_with("); it has been left untouched")) << answer.text;
  // The refused command must not have saved a new list over the damaged one, which the person may
  // still want to repair.
  EXPECT_EQ(testing::read_file(s.data / "projects.json"), "{\"projects\": [");
}

// Gives the log's records in the order they were written, one JSON object a line. The line end
// after the last record adds no empty entry.
std::vector<std::string> diagnostics_lines(const std::filesystem::path& data) {
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(data / "diagnostics" / "log.jsonl"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SetUp, EveryManagedStateOfTheSetUpIsFoundByItsType) {
  Start s;
  auto ide = s.start();
  const auto& states = *ide->app().states;
  EXPECT_TRUE(states.get<DiagnosticsState>());
  EXPECT_TRUE(states.get<C2State>());
  EXPECT_TRUE(states.get<LoopSlot>());
  // The slot is registered although no loop is attached, so a lookup by type succeeds and the
  // emptiness shows only in its sender.
  EXPECT_FALSE(states.get<LoopSlot>()->sender());
  EXPECT_TRUE(states.get<MainState>());
  EXPECT_TRUE(states.get<RoomLayout>());
  EXPECT_EQ(states.get<DiagnosticsState>()->ideas_path, s.data / "diagnostics" / "ideas.json");
  EXPECT_EQ(states.get<C2State>()->worktree_folder, s.worktrees);
  ASSERT_TRUE(states.get<Folders>());
  EXPECT_EQ(states.get<Folders>()->data, s.data);
}

TEST(SetUp, EachFeatureFindsTheVeryStoreTheOthersChangeNotACopy) {
  Start s;
  auto ide = s.start();
  const auto& states = *ide->app().states;
  auto main = states.get<MainState>();
  ASSERT_TRUE(main);
  // These compare pointers, not contents: an equal copy would pass at first and then miss every
  // change made through the other one.
  EXPECT_EQ(states.get<InboxStore>(), main->inbox);
  EXPECT_EQ(states.get<EventLog>(), main->events);
  EXPECT_EQ(states.get<TerminalRegistry>(), main->terminals);
  EXPECT_EQ(states.get<SessionRegistry>(), main->sessions);
  EXPECT_EQ(states.get<Emitter>(), main->emitter);
  // The context is a member inside the main state, so the registered pointer has to lead to that
  // member's own address.
  EXPECT_EQ(states.get<ProjectsContext>().get(), &main->projects_context);
  EXPECT_EQ(states.get<ProjectsContext>()->store, states.get<ProjectsStore>());
}

TEST(SetUp, DamagedStoresKeepTheirBytesAndTheirProblemsAreNoted) {
  Start s;
  // Two lines, neither of them readable: the first object is never closed and the second is no
  // JSON. That makes the 2 items in the message.
  const std::string inbox = "{\"id\":\"c1\"\nnot json\n";
  // Both lines count as damaged here too, although the first is well-formed JSON: an object with
  // nothing but an id is not a usable board item.
  const std::string board = "{\"id\":\"w1\"}\n[\n";
  testing::write_file(s.data / "inbox.jsonl", inbox);
  testing::write_file(s.data / "board.jsonl", board);
  auto ide = s.start();
  EXPECT_EQ(inbox_load_problem(*ide->main().inbox),
            "2 item(s) of the inbox could not be read; the file as it was is kept as " +
                (s.data / "inbox.jsonl.unreadable").string() + ".");
  // The inbox keeps its bytes in place and also gets a copy beside it, under the name the message
  // tells the person.
  EXPECT_EQ(testing::read_file(s.data / "inbox.jsonl"), inbox);
  EXPECT_EQ(testing::read_file(s.data / "inbox.jsonl.unreadable"), inbox);
  EXPECT_EQ(testing::read_file(s.data / "board.jsonl"), board);
  const auto lines = diagnostics_lines(s.data);
  // One record for each damaged store, the inbox before the board. A further record from any other
  // part of the start would fail this count, and the lines below could then not be relied on.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"x("kind":"core","part":"the inbox","message":"2 item(s) of the inbox could not be read)x"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"x("part":"the board","message":"2 lines of )x"), std::string::npos) << lines[1];
}

TEST(SetUp, ALeftoverAgentWorktreeOfAProjectComesBackAsAnEndedSession) {
  Start s;
  s.atlas_with_a_worktree_left_behind();
  auto ide = s.start();
  auto sessions = sessions_snapshot(*ide->main().sessions);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].label, "Codex \u00b7 atlas");
  EXPECT_FALSE(sessions[0].live);
  // Its note comes soon after the list (it needs git), and a reader of its screen waits for it.
  EXPECT_EQ(session_screen_text(*ide->main().sessions_context, sessions[0].id, 30).value_or("<no screen>"),
            "Codex \u00b7 atlas was working here, on morvik/codex-7, when the IDE last closed.\n"
            "Its worktree is kept as it was.\n\n"
            "Dismiss this and the worktree stays.");
}

// What the person dismissed stays dismissed: its worktree stays, and the next start does not take it
// for a session the program's closing ended.
TEST(SetUp, ADismissedHelperWhoseWorktreeStaysIsNotBroughtBackByTheNextStart) {
  Start s;
  s.atlas_with_a_worktree_left_behind();
  std::string id;
  {
    // The inner block ends this program before the next start opens the same folders; only the id
    // and the files carry over.
    auto ide = s.start();
    const auto sessions = sessions_snapshot(*ide->main().sessions);
    ASSERT_EQ(sessions.size(), 1u);
    id = sessions[0].id;
    const auto dismissed = ide->call("session_dismiss", R"({"id":")" + id + R"("})");
    ASSERT_TRUE(dismissed.ok) << dismissed.text;
  }
  // The second restart matters: a record of the dismissal that the first one used up or overwrote
  // would let the session come back then.
  for (int restart = 0; restart < 2; ++restart) {
    auto ide = s.start();
    EXPECT_TRUE(sessions_snapshot(*ide->main().sessions).empty()) << "after restart " << restart + 1;
  }
  EXPECT_TRUE(std::filesystem::is_directory(s.worktrees / "atlas-0001" / "codex-7"));
}

// The sessions left behind come back beside the rest of the start: while git still lists the
// worktrees, the start is done and a command that does not read the session list answers; the
// session list waits for them, and then holds them.
TEST(SetUp, TheSessionsLeftBehindComeBackBesideTheStartAndTheSessionListWaitsForThem) {
  Start s;
  s.atlas_with_a_worktree_left_behind();
  // A repository listed by a folder inside it, listed first: git is asked for its worktrees.
  testing::make_repository(s.dir / "beta");
  std::filesystem::create_directories(s.dir / "beta" / "inside");
  // Replaces the list written by the helper above, so that beta comes before atlas.
  testing::write_file(s.data / "projects.json", R"({"projects":[{"name":"Atlas","repositories":[{"path":")" +
                                                    (s.dir / "beta" / "inside").string() +
                                                    R"(","name":"beta"},{"path":")" + (s.dir / "atlas").string() +
                                                    R"(","name":"atlas"}]}]})");
  // git lists worktrees once the test lets it go on.
  const auto go = s.dir / "go";
  std::string git = testing::sh_ok("command -v git");
  while (!git.empty() && git.back() == '\n') git.pop_back();
  // Any git call whose arguments contain "worktree list" sleeps in short turns until the go file
  // exists, then runs the real git with the same arguments. Other git calls pass straight through.
  testing::write_file(s.dir / "bin" / "git", "#!/bin/sh\ncase \"$*\" in *'worktree list'*) while [ ! -e " +
                                                 testing::shell_quoted(go.string()) +
                                                 " ]; do sleep 0.01; done;; esac\n" + "exec " +
                                                 testing::shell_quoted(git) + " \"$@\"\n");
  std::filesystem::permissions(s.dir / "bin" / "git", std::filesystem::perms::owner_all);
  test::ScopedEnv path("PATH", (s.dir / "bin").string() + ":" + std::getenv("PATH"));
  // Runs on a thread of its own so the test can stop waiting for it. A future from `std::async`
  // waits for its task when destroyed, so leaving the test without the go file would hang on a
  // start that waits for git.
  auto starting = std::async(std::launch::async, [&] { return s.start(); });
  const bool started = starting.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!started) testing::write_file(go, "");  // so that the start can end
  ASSERT_TRUE(started) << "the start waited for the worktrees";
  auto ide = starting.get();
  const auto board = ide->call("board_list", R"({"seat":{"level":"main"}})");
  EXPECT_TRUE(board.ok) << board.text;
  // Declared after `ide`, so it is destroyed first and its task cannot use a program that is
  // already gone.
  auto waiting = std::async(std::launch::async, [&] { return sessions_snapshot(*ide->main().sessions); });
  // Must not be a fatal assertion: returning here would skip writing the go file, and the future's
  // destructor would wait for a snapshot that never comes. The timeout is the wanted result, so a
  // passing run spends the full 200 milliseconds here.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the session list was taken before the sessions left behind were back";
  testing::write_file(go, "");
  const auto sessions = waiting.get();
  // Beta has no worktree of an agent, so the single session is the one from atlas.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].label, "Codex \u00b7 atlas");
  EXPECT_FALSE(sessions[0].live);
  const auto listed = ide->call("sessions_list");
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_NE(listed.text.find("morvik/codex-7"), std::string::npos) << listed.text;
}

// The files of the data and diagnostics folders that the setup step opens, seen by the kernel.
class OpenedFiles {
 public:
  // The folders must exist already, and opens from before this point are not seen. A watch covers
  // the files directly in its folder, not those in folders below it, so each folder of interest is
  // named on its own. Without the non-blocking flag, `take` would hang once the queue is empty.
  explicit OpenedFiles(const std::vector<std::filesystem::path>& folders)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // An event carries only its watch's number and a file name; the map leads from that number
    // back to the folder.
    for (const auto& folder : folders) watches_[inotify_add_watch(fd_, folder.c_str(), IN_OPEN)] = folder;
  }
  ~OpenedFiles() { ::close(fd_); }
  // Every file (not folder) opened so far, as "<folder name>/<file name>".
  std::set<std::string> take() {
    std::set<std::string> opened;
    // Aligned for `inotify_event`, because the bytes are read through a pointer of that type.
    alignas(inotify_event) char buffer[65536];
    // The kernel hands over whole events only, so none is split between two reads. An empty queue
    // gives -1, which ends the loop.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        // An event about the watched folder itself has no name and a length of 0, and one about a
        // folder inside it carries the folder flag; both are left out. The set folds repeated
        // opens of a file into one.
        if (e->len > 0 && !(e->mask & IN_ISDIR)) opened.insert(watches_[e->wd].filename().string() + "/" + e->name);
        // Events differ in size: the length counts the name with its padding, so adding it to the
        // fixed part leads to the next event.
        at += sizeof(inotify_event) + e->len;
      }
    }
    return opened;
  }

 private:
  int fd_;
  std::map<int, std::filesystem::path> watches_;
};

TEST(SetUp, OpensOnlyTheFilesOfTheStoresItLoads) {
  Start s;
  testing::write_file(s.data / "projects.json", R"({"projects":[{"name":"Atlas","repositories":[]}]})");
  // The files exist beforehand, so leaving a store unread cannot be excused by its file being
  // absent.
  for (const char* name : {"inbox.jsonl", "board.jsonl", "events.jsonl"}) testing::write_file(s.data / name, "");
  testing::write_file(s.data / "accounts.json", "{}");
  testing::write_file(s.data / "layout.json", R"({"projects":{}})");
  testing::write_file(s.data / "conduct.json", "{}");
  // Read later, when a command or a later step of start-up needs them.
  for (const char* name : {"checkpoints.json", "window.json", "updates.json", "whats-new.json", "kit-in-use.jsonl"})
    testing::write_file(s.data / name, "{}");
  for (const char* name : {"sent.json", "ideas.json"}) testing::write_file(s.data / "diagnostics" / name, "{}");

  // Begins only after every file is written, since the test's own writes would count as opens. The
  // diagnostics folder can be watched because writing the two files above has made it.
  OpenedFiles opened({s.data, s.data / "diagnostics"});
  // Called directly rather than through `start()`, so that opens made by later steps of start-up
  // do not mix in.
  auto state = set_up_state(s.environment());
  ASSERT_TRUE(state) << state.error();
  // The sets must match exactly, so one more file read at start fails just as a missing one does.
  // The log is the one entry the test did not write: the setup step makes it.
  EXPECT_EQ(opened.take(), (std::set<std::string>{"data/accounts.json", "data/board.jsonl", "data/conduct.json",
                                                  "data/events.jsonl", "data/inbox.jsonl", "data/layout.json",
                                                  "data/projects.json", "diagnostics/log.jsonl"}));
}

TEST(SetUp, TheExtensionLibraryIsMadeOrItsProblemIsKept) {
  const auto good = built_in_library_settings();
  struct Case {
    std::function<void(LibrarySettings&)> change;
    std::optional<std::string> problem;
  };
  // Each case changes one thing in good settings, and no problem means the library is made. The
  // update key is still recognised with spaces around it, and the other three fail on a key that
  // is too short, an address without a scheme and an address whose bracket is never closed.
  const std::vector<Case> cases = {
      {[](LibrarySettings&) {}, std::nullopt},
      {[&](LibrarySettings& l) { l.library_key = "  " + good.update_key + " "; },
       "The library's key is one that must never sign a library (the update key); they must be different keys."},
      {[](LibrarySettings& l) { l.library_key = "RWQ="; }, "The library's key is not a minisign public key."},
      {[](LibrarySettings& l) { l.address = "library/extensions/"; },
       "The library's address \"library/extensions/\" cannot be read."},
      {[](LibrarySettings& l) { l.address = "https://[::1/extensions/"; },
       "The library's address \"https://[::1/extensions/\" cannot be read."},
  };
  for (const auto& c : cases) {
    Start s;
    auto e = s.environment();
    e.library = good;
    c.change(*e.library);
    // Made here and not left to the setup step, because the listener has to be in place before the
    // step sends its event.
    e.emitter = std::make_shared<Emitter>();
    int store_updates = 0;
    e.emitter->listen("store-updates", [&](auto, std::string_view payload) {
      EXPECT_EQ(payload, R"({"ids":[]})");
      ++store_updates;
    });
    auto state = set_up_state(e);
    ASSERT_TRUE(state);
    // A null pointer means that no problem was kept; it becomes an empty optional so both outcomes
    // compare in one line.
    const auto* problem = state->main->extensions->extension_host_error.get();
    EXPECT_EQ(problem ? std::optional<std::string>(*problem) : std::nullopt, c.problem);
    // Exactly one of host and problem is present: a refused library leaves no half-made host
    // behind.
    EXPECT_EQ(state->main->extensions->extension_host.get() != nullptr, !c.problem);
    EXPECT_TRUE(std::filesystem::is_directory(s.data / "extensions"));
    // The event comes once when the library is made and not at all when its settings are refused,
    // while the extensions folder is made either way.
    EXPECT_EQ(store_updates, c.problem ? 0 : 1);
  }
}

// The key that must never sign a library is the updater's own: the key line of the configuration's
// public-key file. Replacing one without the other would let the update key sign a library.
TEST(SetUp, TheKeyThatMustNeverSignALibraryIsTheUpdatersKey) {
  const std::string file = context::generated_context(context::embedded_assets()).config.updater.pubkey;
  // Decoding turns every 4 characters into 3 bytes, so a buffer as long as the text is large
  // enough.
  std::string decoded(file.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(file.data()), static_cast<int>(file.size()));
  ASSERT_GT(n, 0);
  // The returned length counts padding as zero bytes at the end. Cutting the key at its line end
  // keeps them out of the comparison.
  decoded.resize(static_cast<std::size_t>(n));
  // The decoded file has a comment on its first line and the key on its second, so the key starts
  // just after the first line break.
  const auto line_start = decoded.find('\n') + 1;
  const std::string key_line = decoded.substr(line_start, decoded.find('\n', line_start) - line_start);
  EXPECT_EQ(built_in_library_settings().update_key, key_line);
  EXPECT_TRUE(is_minisign_public_key(key_line));
  EXPECT_FALSE(check_library_settings(built_in_library_settings()));
}

TEST(SetUp, InterruptedExtensionMovesArePutBack) {
  testing::TempDir dir;
  // The name to put back is what stands between the leading dot and the ending: .ann.tools.moving
  // becomes ann.tools, with the inner dot kept.
  std::filesystem::create_directories(dir / ".ann.tools.moving");
  std::filesystem::create_directories(dir / ".bo.kit.moving");
  // The finished name is already taken, so .bo.kit.moving has to stay where it is rather than
  // replace or join this folder.
  std::filesystem::create_directories(dir / "bo.kit");
  // Nothing is left between the dot and the ending, so there is no name to give it and it stays.
  std::filesystem::create_directories(dir / ".moving");
  put_back_moving_folders(dir.path());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "ann.tools"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".bo.kit.moving"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".moving"));
}

}  // namespace
}  // namespace morvik::ide
