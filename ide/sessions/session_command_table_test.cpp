// The session commands through the command surface, as a page of the main window calls them: real
// git repositories, the fake agent programs in real pseudo-terminals, and the page's channels.

#include "ide/sessions/session_command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "common/runtime/detached_work.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using test::eventually;
using test::ScopedEnv;

// One running headless IDE for a test, with the helpers that call its commands and read back what
// it sent. Members are destroyed in reverse order of declaration, so `ide` stops first, while the
// temporary folder and the fake agents it uses still exist. Keep `ide` declared last.
struct Desk {
  Desk() {
    // The members' own initialisers have run by now, so PATH already leads to the fake agents. Git
    // is isolated before the IDE starts, so that no git call of the IDE comes earlier.
    morvik::testing::isolate_git();
    ide = test::start_headless_in(dir.path());
  }

  // The arguments travel as JSON text. The answer's text is JSON when `ok` is true and a bare
  // sentence when it is not.
  shell::MemoryShell::Answer call(std::string_view name, const nlohmann::json& args) {
    return ide->call(name, args.dump());
  }
  // Uses EXPECT because gtest's ASSERT macros only work in functions that return void. After a
  // failure the test goes on with a null value, so a test that can't continue that way asserts on
  // `call` itself.
  nlohmann::json ok(std::string_view name, const nlohmann::json& args) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }
  // The sentence comes back unparsed, since a refusal is plain text and not JSON.
  std::string refusal(std::string_view name, const nlohmann::json& args) {
    const auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
    return answer.text;
  }

  // The messages sent on one of the page's channels, in order.
  std::vector<nlohmann::json> channel(std::uint64_t id) {
    // The shell keeps channel messages and named events in one list, so both the flag and the
    // number are checked. The list is built anew on every call, which lets a caller poll it for
    // messages that arrive later.
    std::vector<nlohmann::json> messages;
    for (const auto& d : ide->shell().delivered())
      if (d.channel && d.channel_id == id) messages.push_back(nlohmann::json::parse(d.payload_json));
    return messages;
  }
  // Joins replayed and live text alike: a replay "ab" followed by an output "c" gives "abc". An
  // exit message is skipped because it carries a code and no `data`.
  static std::string text_of(const std::vector<nlohmann::json>& messages) {
    std::string text;
    for (const auto& m : messages)
      if (m["kind"] != "exit") text += m["data"].get<std::string>();
    return text;
  }
  // Counts page events sent by name, leaving out channel messages; each match adds 1 through the
  // bool.
  std::size_t events_named(std::string_view name) {
    std::size_t n = 0;
    for (const auto& d : ide->shell().delivered()) n += !d.channel && d.name == name;
    return n;
  }
  // Picks the entries of one kind from the event log, which holds one JSON object per line, in the
  // order they were written.
  std::vector<nlohmann::json> log(std::string_view kind) {
    std::vector<nlohmann::json> found;
    const auto file = dir / "data" / "events.jsonl";
    // A missing file counts as an empty log, so a test can check that nothing was noted.
    if (!stdfs::exists(file)) return found;
    std::istringstream in(morvik::testing::read_file(file));
    for (std::string line; std::getline(in, line);) {
      auto e = nlohmann::json::parse(line);
      if (e["kind"] == kind) found.push_back(e);
    }
    return found;
  }
  // Polls, because the agent's output arrives from another process. A refused call counts as "not
  // yet" and is tried again until `eventually` gives up.
  bool screen_shows(const std::string& id, std::string_view text) {
    return eventually([&] {
      const auto answer = call("session_screen", {{"id", id}, {"lines", 40}});
      return answer.ok && nlohmann::json::parse(answer.text).get<std::string>().find(text) != std::string::npos;
    });
  }

  morvik::testing::TempDir dir;
  morvik::testing::FakeAgents agents;
  // Reads `agents`, so it must stay declared after it.
  ScopedEnv path{"PATH", agents.path_value()};
  std::unique_ptr<HeadlessIde> ide;
};

// The `request` argument of `session_start`. Nothing is checked here, so tests can pass an
// unusable word such as `sideways` and see the command refuse it.
nlohmann::json start_request(const stdfs::path& repo, std::string_view agent, std::string_view isolation) {
  return {{"repoPath", repo.string()}, {"agent", agent}, {"isolation", isolation}, {"cols", 100}, {"rows", 30}};
}

// Adds the page's channel in its text form: channel 7 is sent as "__CHANNEL__:7", and its messages
// are read back with `channel(7)`.
nlohmann::json start_args(const stdfs::path& repo, std::string_view agent, std::string_view isolation,
                          int channel = 1) {
  return {{"request", start_request(repo, agent, isolation)}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
}

// A process that can't be read any more counts as gone, as does one that is no longer alive. An
// empty list passes at once, so callers first assert that they have process ids.
bool all_gone(const std::vector<std::uint32_t>& pids) {
  return eventually([&] {
    for (std::uint32_t pid : pids) {
      const auto p = platform::read_process(pid);
      if (p && p->alive()) return false;
    }
    return true;
  });
}

// Follows one session through its whole life. The steps build on each other: later checks count
// messages, watchers and log entries left by earlier ones.
TEST(SessionStartCommand, AClaudeHelperWorksInItsOwnWorktreeAndBranchUntilItIsStopped) {
  Desk desk;
  const stdfs::path repo = desk.dir / "shop";
  morvik::testing::make_repository(repo);

  // Each pane in this test gets a channel number of its own, 7 to 11, so that what reached one can
  // be told from what reached another.
  const auto answer = desk.call("session_start", start_args(repo, "claude", "worktree", 7));
  ASSERT_TRUE(answer.ok) << answer.text;
  const nlohmann::json view = nlohmann::json::parse(answer.text);
  const std::string id = view["id"];
  std::vector<std::string> keys;
  // A plain `nlohmann::json` object sorts its keys, so the order in which the answer lists them
  // shows only when it is parsed as `ordered_json`.
  const auto in_order = nlohmann::ordered_json::parse(answer.text);
  for (const auto& item : in_order.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "role", "project", "repoPath", "repoName", "agent", "label", "cwd",
                                            "branch", "worktree", "startedAt", "live", "exitCode", "level", "openedBy",
                                            "accounts"}));
  EXPECT_EQ(view["role"], "agent");
  EXPECT_EQ(view["repoPath"], repo.string());
  EXPECT_EQ(view["repoName"], "shop");
  EXPECT_EQ(view["label"], "Claude Code \u00b7 shop");
  EXPECT_EQ(view["worktree"], true);
  EXPECT_EQ(view["live"], true);
  EXPECT_TRUE(view["project"].is_null() && view["exitCode"].is_null() && view["level"].is_null() &&
              view["openedBy"].is_null());
  const std::string branch = view["branch"];
  // `regex_match` must match the whole name, so an added suffix would fail here.
  EXPECT_TRUE(std::regex_match(branch, std::regex("morvik/claude-[0-9]{8}-[0-9]{6}"))) << branch;
  const stdfs::path cwd = view["cwd"].get<std::string>();
  // The folder carries the branch's name without its "morvik/" prefix, and lies two levels below
  // `worktrees`.
  EXPECT_EQ(cwd.filename().string(), branch.substr(std::string("morvik/").size()));
  EXPECT_EQ(cwd.parent_path().parent_path(), desk.dir / "worktrees");
  // Asks git in the new folder, so the branch is proved to be checked out there and not just named
  // in the answer. The newline is git's own.
  EXPECT_EQ(morvik::testing::sh_ok("git rev-parse --abbrev-ref HEAD", cwd), branch + "\n");

  const auto run = desk.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // An assert, since the next line indexes the arguments.
  ASSERT_EQ(run->args.size(), 2u);
  EXPECT_EQ(run->args[0], "--session-id");
  EXPECT_EQ(run->env_value("MORVIK_SESSION"), id);
  EXPECT_EQ(run->env_value("COLORTERM"), "truecolor");
  EXPECT_EQ(run->cwd, cwd);

  // The page's channel gets the output in order; the screen shows the agent's input box.
  EXPECT_TRUE(eventually([&] { return Desk::text_of(desk.channel(7)).find("\u2502 >") != std::string::npos; }));
  // The channel given at the start receives live output from the first message on; only panes
  // attached later begin with a replay.
  EXPECT_EQ(desk.channel(7).front()["kind"], "output");
  EXPECT_TRUE(desk.screen_shows(id, "\u2502 >"));
  // Zero lines is a valid request and gives an empty string, not a refusal.
  EXPECT_EQ(desk.ok("session_screen", {{"id", id}, {"lines", 0}}), "");
  EXPECT_EQ(desk.ok("sessions_list", nlohmann::json::object()).size(), 1u);
  EXPECT_EQ(desk.ok("sessions_list", nlohmann::json::object())[0]["id"], id);

  // The carriage return stands for the Enter key; the agent's recorded input below is the line
  // without it.
  EXPECT_TRUE(desk.ok("session_write", {{"id", id}, {"data", "hello\r"}}).is_null());
  EXPECT_TRUE(desk.screen_shows(id, "Got: hello"));
  EXPECT_EQ(run->inputs(), (std::vector<std::string>{"hello"}));

  // A second pane takes over the stream after a replay; a watcher gets the size besides.
  EXPECT_TRUE(desk.ok("session_attach", {{"id", id}, {"onEvent", "__CHANNEL__:8"}}).is_null());
  // Checked without polling: the replay has been sent by the time `session_attach` answers.
  ASSERT_FALSE(desk.channel(8).empty());
  EXPECT_EQ(desk.channel(8).front()["kind"], "replay");
  EXPECT_NE(desk.channel(8).front()["data"].get<std::string>().find("Got: hello"), std::string::npos);
  // Watch numbers count from 1 within the session, and the size is the one asked for at the start:
  // 30 rows, 100 columns.
  EXPECT_EQ(desk.ok("terminal_watch", {{"session", id}, {"onEvent", "__CHANNEL__:9"}}),
            (nlohmann::json{{"watch", 1}, {"rows", 30}, {"cols", 100}}));
  // Both numbers are below the floor of 2, so 0 columns and 1 row each become 2. The resize
  // answers null, so the new size is read from the next watcher's answer.
  EXPECT_TRUE(desk.ok("session_resize", {{"id", id}, {"cols", 0}, {"rows", 1}}).is_null());
  EXPECT_EQ(desk.ok("terminal_watch", {{"session", id}, {"onEvent", "__CHANNEL__:10"}}),
            (nlohmann::json{{"watch", 2}, {"rows", 2}, {"cols", 2}}));

  const auto started = desk.log("session-started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["summary"], "Claude Code \u00b7 shop started in its own worktree, on " + branch + ".");
  const auto acted = desk.log("acted");
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0]["summary"], "You: Start an agent \u2014 done by hand.");
  EXPECT_EQ(acted[0]["repository"], repo.string());
  // The note of the person's deed holds the folder and agent as they were asked for, not the
  // worktree that was made.
  EXPECT_EQ(acted[0]["payload"], (nlohmann::json{{"action", "session.start"},
                                                 {"tool", "open_session"},
                                                 {"arguments", {{"repository", repo.string()}, {"agent", "claude"}}},
                                                 {"outcome", "done"}}));
  // Still one event after the writing, attaching, watching and resizing above: only the start has
  // told the page that the list changed.
  EXPECT_EQ(desk.events_named("sessions-changed"), 1u);

  // Stopping ends every process of the session; the end is noted once, and told to the listeners.
  const auto pids = session_process_ids(*desk.ide->main().terminals, id);
  // Without this, `all_gone` would pass on an empty list and prove nothing about the stop.
  ASSERT_FALSE(pids.empty());
  // Taken before the stop, to compare with the screen read after the end.
  const nlohmann::json last_screen = desk.ok("session_screen", {{"id", id}, {"lines", 200}});
  EXPECT_TRUE(desk.ok("session_stop", {{"id", id}}).is_null());
  EXPECT_TRUE(all_gone(pids));
  // The end is noted by the session's end watcher, which may run after the stop has answered,
  // hence the polling.
  ASSERT_TRUE(eventually([&] { return desk.log("session-ended").size() == 1; }));
  EXPECT_EQ(desk.log("session-ended")[0]["session"], id);
  // `back()` on an empty vector is undefined, so emptiness is tested first on every poll.
  ASSERT_TRUE(eventually([&] { return !desk.channel(8).empty() && desk.channel(8).back()["kind"] == "exit"; }));
  // One copy serves both counts, which show that the pane got a single exit and a single replay.
  const auto second_pane = desk.channel(8);
  EXPECT_EQ(std::count_if(second_pane.begin(), second_pane.end(),
                          [](const nlohmann::json& m) { return m["kind"] == "exit"; }),
            1);
  EXPECT_EQ(std::count_if(second_pane.begin(), second_pane.end(),
                          [](const nlohmann::json& m) { return m["kind"] == "replay"; }),
            1);
  EXPECT_EQ(desk.channel(7).back()["kind"], "output");  // the first pane was replaced before the end
  // A watcher is not replaced by a new pane, so channel 9 hears the end as channel 8 does.
  EXPECT_EQ(desk.channel(9).back()["kind"], "exit");
  // An ended session stays in the list, marked as no longer live.
  EXPECT_EQ(desk.ok("sessions_list", nlohmann::json::object())[0]["live"], false);

  // Stopping has its own wording, "has already ended"; writing and resizing say "has ended".
  EXPECT_EQ(desk.refusal("session_stop", {{"id", id}}), "session " + id + " has already ended");
  EXPECT_EQ(desk.refusal("session_write", {{"id", id}, {"data", "x"}}), "session " + id + " has ended");
  EXPECT_EQ(desk.refusal("session_resize", {{"id", id}, {"cols", 80}, {"rows", 24}}), "session " + id + " has ended");
  EXPECT_EQ(desk.ok("session_screen", {{"id", id}, {"lines", 200}}), last_screen);
  EXPECT_TRUE(desk.ok("session_attach", {{"id", id}, {"onEvent", "__CHANNEL__:11"}}).is_null());
  // Attaching to an ended session still works, and both messages are there when the command
  // answers, so the count is exact without polling.
  const auto late = desk.channel(11);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[0]["kind"], "replay");
  EXPECT_EQ(late[1]["kind"], "exit");
}

// Runs every case against one IDE and looks for leftovers once at the end, so a trace left by any
// of them fails the test.
TEST(SessionStartCommand, RefusesWithItsSentencesAndStartsNothing) {
  Desk desk;
  const stdfs::path plain = desk.dir / "plain";
  stdfs::create_directories(plain);
  morvik::testing::write_file(desk.dir / "notes.txt", "x");
  const stdfs::path empty_bin = desk.dir / "empty-bin";
  stdfs::create_directories(empty_bin);
  // `path` replaces PATH for one case; none keeps the fake agents within reach.
  struct Case {
    nlohmann::json args;
    std::string sentence;
    std::optional<std::string> path;
  };
  const std::string file = (desk.dir / "notes.txt").string();
  const std::string missing = (desk.dir / "nowhere").string();
  for (const Case& c : std::initializer_list<Case>{
           {start_args(file, "claude", "checkout"), file + " is not a folder on this computer.", std::nullopt},
           {start_args(missing, "claude", "worktree"), missing + " is not a folder on this computer.", std::nullopt},
           {start_args(plain, "codex", "worktree"),
            "plain keeps no history, so there is no safe copy to give an agent: it works in the folder itself, one "
            "at a time. Start a private history for plain to let agents work side by side.",
            std::nullopt},
           {start_args(plain, "gemini", "checkout"),
            "Gemini CLI is not installed on this machine (no `gemini` on PATH). Install it from its vendor and sign "
            "in there; the IDE never signs in on its behalf.",
            empty_bin.string()},
           {nlohmann::json{{"request", start_request(plain, "claude", "sideways")}, {"onEvent", "__CHANNEL__:1"}},
            "invalid args `request` for command `session_start`: unknown variant `sideways`, expected `worktree` or "
            "`checkout`",
            std::nullopt},
           {nlohmann::json{{"request", start_request(plain, "claude", "checkout")}},
            "invalid args `onEvent` for command `session_start`: command session_start missing required key onEvent",
            std::nullopt},
       }) {
    // Lives for one turn of the loop. The `gemini` case gets a PATH with just the empty folder, so
    // no agent program can be found there.
    ScopedEnv path("PATH", c.path ? c.path : std::optional<std::string>(desk.agents.path_value()));
    EXPECT_EQ(desk.refusal("session_start", c.args), c.sentence);
  }
  EXPECT_EQ(desk.ok("sessions_list", nlohmann::json::object()), nlohmann::json::array());
  EXPECT_EQ(desk.events_named("sessions-changed"), 0u);
  EXPECT_TRUE(desk.log("acted").empty());
  // The refused worktree starts must not even leave the parent folder behind.
  EXPECT_FALSE(stdfs::exists(desk.dir / "worktrees"));
}

// Three agents run here at once: one in the repository's checkout, one in a worktree of it and one
// in a folder without history. A further start is refused in each place that already has its
// writer.
TEST(SessionStartCommand, OneAgentWritesInACheckoutAtATime) {
  Desk desk;
  const stdfs::path repo = desk.dir / "shop";
  morvik::testing::make_repository(repo);
  stdfs::create_directories(repo / "src");
  const stdfs::path plain = desk.dir / "plain";
  stdfs::create_directories(plain);

  // A folder inside the repository starts the agent in its top folder.
  const nlohmann::json first = desk.ok("session_start", start_args(repo / "src", "codex", "checkout"));
  EXPECT_EQ(first["cwd"], repo.string());
  EXPECT_EQ(first["repoPath"], repo.string());
  EXPECT_EQ(first["branch"], "main");
  EXPECT_EQ(first["worktree"], false);
  // The log keeps the folder the person asked for, `shop/src`, while the session's view names the
  // top folder, `shop`.
  EXPECT_EQ(desk.log("acted")[0]["payload"]["arguments"]["repository"], (repo / "src").string());
  // The first agent was started from `src` and this one from the top folder; both come to the same
  // checkout, so the second is refused.
  EXPECT_EQ(desk.refusal("session_start", start_args(repo, "claude", "checkout")),
            "Codex \u00b7 shop is already working in shop's checkout; one writer at a time there. Give the new agent "
            "its own worktree instead.");
  // The busy checkout doesn't stand in the way of an agent with a worktree of its own.
  desk.ok("session_start", start_args(repo, "claude", "worktree"));

  // Without a repository there is no branch to name, and the agent works in the given folder
  // itself.
  const nlohmann::json alone = desk.ok("session_start", start_args(plain, "gemini", "checkout"));
  EXPECT_TRUE(alone["branch"].is_null());
  EXPECT_EQ(alone["cwd"], plain.string());
  EXPECT_EQ(desk.refusal("session_start", start_args(plain, "codex", "checkout")),
            "Gemini CLI \u00b7 plain is already working in plain; with no history there is no safe copy, so one agent "
            "works at a time. Wait for it to finish, or start a private history so agents can work side by side.");

  // An agent that has ended no longer holds the checkout.
  desk.ok("session_stop", {{"id", first["id"]}});
  // Entry 0 is the first session started. The test waits until the list shows it as ended, because
  // the next start relies on the checkout being free.
  ASSERT_TRUE(eventually([&] { return desk.ok("sessions_list", nlohmann::json::object())[0]["live"] == false; }));
  desk.ok("session_start", start_args(repo, "claude", "checkout"));
}

// The order matters: the process ids are read while the terminals still exist, then the IDE is
// destroyed, then what remains is examined.
TEST(SessionStartCommand, TheProgramEndsItsSessionsAndHasNotedTheirEndsBeforeItsShellGoes) {
  Desk desk;
  const stdfs::path repo = desk.dir / "shop";
  morvik::testing::make_repository(repo);
  const nlohmann::json view = desk.ok("session_start", start_args(repo, "codex", "checkout"));
  const auto pids = session_process_ids(*desk.ide->main().terminals, view["id"].get<std::string>());
  ASSERT_FALSE(pids.empty());
  // The end's note tells the page, through the shell: it is done before the shell is gone.
  desk.ide.reset();
  // A wait of zero doesn't give late work a chance to finish: it must already be done when the
  // IDE's destructor returns.
  EXPECT_TRUE(runtime::detached_work().wait_for_none(std::chrono::milliseconds(0)))
      << "work on a thread of its own still runs after the shell it reaches has gone";
  EXPECT_TRUE(all_gone(pids));
}

// Worktree names hold the time to the second, so two starts in a row can ask for the same one.
TEST(SessionStartCommand, StartsInTheSameSecondGetWorktreesOfTheirOwn) {
  Desk desk;
  const stdfs::path repo = desk.dir / "shop";
  morvik::testing::make_repository(repo);
  const nlohmann::json a = desk.ok("session_start", start_args(repo, "codex", "worktree"));
  const nlohmann::json b = desk.ok("session_start", start_args(repo, "codex", "worktree"));
  EXPECT_NE(a["cwd"], b["cwd"]);
  EXPECT_NE(a["branch"], b["branch"]);
  // The suffix of a dash and at least three hex digits is optional in the pattern, since the two
  // starts may also fall in different seconds and need none.
  for (const nlohmann::json& view : {a, b}) {
    EXPECT_TRUE(std::regex_match(view["branch"].get<std::string>(),
                                 std::regex("morvik/codex-[0-9]{8}-[0-9]{6}(-[0-9a-f]{3,})?")));
    EXPECT_TRUE(stdfs::is_directory(view["cwd"].get<std::string>()));
  }
}

// A sign-in is a session like the others in the list, on the screen and in its environment, but
// its role is `service` and its agent is `shell`, though the program run is `claude`.
TEST(SignIn, TheAccountsPanelsSignInRunsThroughTheLauncherAsAService) {
  Desk desk;
  const nlohmann::json view = desk.ok("account_sign_in", {{"id", "claude"}});
  EXPECT_EQ(view["role"], "service");
  EXPECT_EQ(view["agent"], "shell");
  EXPECT_TRUE(view["label"].get<std::string>().starts_with("Sign in \u00b7 ")) << view["label"];
  const auto run = desk.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->args, (std::vector<std::string>{"auth", "login"}));
  EXPECT_EQ(run->env_value("MORVIK_SESSION"), view["id"].get<std::string>());
  EXPECT_EQ(run->cwd, view["cwd"].get<std::string>());
  // The launcher's fixed size for sign-ins shows here, as `account_sign_in` is given no rows or
  // columns.
  EXPECT_EQ(desk.ok("terminal_watch", {{"session", view["id"]}, {"onEvent", "__CHANNEL__:2"}}),
            (nlohmann::json{{"watch", 1}, {"rows", 30}, {"cols", 110}}));
  EXPECT_EQ(desk.ok("sessions_list", nlohmann::json::object())[0]["id"], view["id"]);
  EXPECT_EQ(desk.events_named("sessions-changed"), 1u);
  // A sign-in leaves no trace in the project's event log.
  EXPECT_TRUE(desk.log("session-started").empty());
}

// No session is ever started here, so "s9" is unknown to each command. Some refuse it, while the
// ones that merely note or drop something answer null.
TEST(SessionCommands, AnswerUnknownSessionsAndTheSmallCommandsAsWritten) {
  Desk desk;
  struct Case {
    std::string_view command;
    nlohmann::json args;
    std::optional<std::string> refusal;  // none: answers null
  };
  // The last case fails while arguments are read: 70000 is above 65535, the largest u16, so the
  // body that would say "has ended" never runs.
  for (const Case& c : std::initializer_list<Case>{
           {"session_screen", {{"id", "s9"}, {"lines", 10}}, "there is no session s9"},
           {"session_attach", {{"id", "s9"}, {"onEvent", "__CHANNEL__:3"}}, "there is no session s9"},
           {"terminal_watch", {{"session", "s9"}, {"onEvent", "__CHANNEL__:3"}}, "there is no session s9"},
           {"session_stop", {{"id", "s9"}}, "session s9 has already ended"},
           {"session_resize", {{"id", "s9"}, {"cols", 80}, {"rows", 24}}, "session s9 has ended"},
           {"session_write", {{"id", "s9"}, {"data", "x"}}, "session s9 has ended"},
           {"terminal_unwatch", {{"session", "s9"}, {"watch", 4}}, std::nullopt},
           {"session_typing", {{"id", "s9"}}, std::nullopt},
           {"session_carry_on",
            {{"session", "s9"}, {"agent", "codex"}},
            "This build doesn't carry an agent on as another account with the same service. When an account reaches "
            "its limit, the agent waits until the limit refills."},
           {"session_carry_on",
            {{"session", "s9"}, {"agent", "copilot"}},
            "invalid args `agent` for command `session_carry_on`: unknown variant `copilot`, expected one of "
            "`claude`, `codex`, `gemini`, `shell`"},
           {"session_resize",
            {{"id", "s9"}, {"cols", 70000}, {"rows", 24}},
            "invalid args `cols` for command `session_resize`: invalid value: integer `70000`, expected u16"},
       }) {
    const auto answer = desk.call(c.command, c.args);
    if (c.refusal) {
      EXPECT_FALSE(answer.ok) << c.command;
      EXPECT_EQ(answer.text, *c.refusal) << c.command;
    } else {
      EXPECT_TRUE(answer.ok) << c.command << ": " << answer.text;
      // Compared as text: a command without a value answers the JSON word null, not an empty
      // string.
      EXPECT_EQ(answer.text, "null") << c.command;
    }
  }
  SessionTables& sessions = *desk.ide->main().session_tables;
  // Typing is noted without asking whether the session exists, so the calls above left an entry
  // for "s9".
  EXPECT_TRUE(sessions.typing.lock_anyway()->contains("s9"));

  // The words are put straight into the table, so the take can be tested without an agent that
  // leaves any.
  sessions.unconfirmed.lock_anyway()->emplace("s9", std::vector<QueuedWords>{{"the person", "Ship it", 1700000000}});
  EXPECT_EQ(desk.ok("session_take_unconfirmed", {{"id", "s9"}}),
            nlohmann::json::parse(R"([{"from":"the person","text":"Ship it","at":1700000000}])"));
  // The first take emptied the list, so a second one gets an empty array and the words are handed
  // out once.
  EXPECT_EQ(desk.ok("session_take_unconfirmed", {{"id", "s9"}}), nlohmann::json::array());
  EXPECT_EQ(desk.ok("sessions_list", nlohmann::json::object()), nlohmann::json::array());
  // With nothing chosen, both agents are still listed, with nulls in place of a model and an
  // effort.
  EXPECT_EQ(desk.ok("models_get", nlohmann::json::object()),
            nlohmann::json::parse(R"({"claude":{"model":null,"effort":null},"codex":{"model":null,"effort":null}})"));
}

}  // namespace
}  // namespace morvik::ide
