// The other roads into and out of a session: a reader, an installer in a service terminal, and
// clearing an ended helper away.
#include <gtest/gtest.h>

#include "ide/accounts/accounts_store.hpp"
#include "ide/sessions/agent_install.hpp"
#include "ide/sessions/reader_session.hpp"
#include "ide/sessions/session_clear.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::eventually;
using test::ScopedEnv;
using test::SessionRig;

// A reader works in the checkout itself and gets no worktree, so what keeps it from writing is the
// mode its app is started in.
TEST(ReaderSession, AReaderReadsInTheRepositorysOwnCheckoutInItsAppsReadOnlyMode) {
  SessionRig rig;
  rig.agents.set_scenario("", "sleep 30\n");
  const sfs::path repo = rig.dir / "shop";
  morvik::testing::make_repository(repo);
  sfs::create_directories(repo / "src");
  // This folder is not made a repository, which is why the Codex reader below has no branch and
  // stays in the folder it was given.
  sfs::create_directories(rig.dir / "plain");

  // A subfolder is asked for, but the reader is expected at the top of the repository, with the
  // label taken from the repository's folder name.
  auto reader =
      session_read(*rig.context, (repo / "src").string(), AgentKind::claude, 80, 24, std::nullopt, std::nullopt);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->label, "Reads only \u00b7 shop");
  EXPECT_EQ(reader->cwd, repo.string());
  EXPECT_EQ(reader->branch, "main");
  EXPECT_EQ(reader->role, SessionRole::reader);
  EXPECT_FALSE(reader->worktree);
  EXPECT_EQ(session_model_choice(rig.context->models, reader->id)->kind, HelperKind::reader);
  auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // Just the first two arguments are compared, so others may follow them.
  EXPECT_EQ(std::vector<std::string>(run->args.begin(), run->args.begin() + 2),
            (std::vector<std::string>{"--permission-mode", "plan"}));

  auto codex =
      session_read(*rig.context, (rig.dir / "plain").string(), AgentKind::codex, 80, 24, std::nullopt, std::nullopt);
  ASSERT_TRUE(codex) << codex.error();
  EXPECT_EQ(codex->cwd, (rig.dir / "plain").string());
  EXPECT_FALSE(codex->branch);

  morvik::testing::write_file(rig.dir / "file.txt", "x");
  // A file and a path that does not exist get the same answer, as neither is a folder.
  for (const std::string& path : {(rig.dir / "file.txt").string(), (rig.dir / "nowhere").string()})
    EXPECT_EQ(session_read(*rig.context, path, AgentKind::claude, 80, 24, std::nullopt, std::nullopt).error(),
              path + " is not a folder on this computer.");
  EXPECT_EQ(session_read(*rig.context, repo.string(), AgentKind::gemini, 80, 24, std::nullopt, std::nullopt).error(),
            "Only Claude Code or Codex can be asked about a file: each has a mode of its own that only reads.");
  // The two readers that started are the only records; the three refused calls left none behind.
  EXPECT_EQ(sessions_snapshot(rig.registry()).size(), 2u);
}

// Checks the text of the install command without running it: the opening words, the npm line and
// the ending that keeps a shell open.
TEST(AgentInstall, TheScriptInstallsFromNpmAndSaysWhetherItFinished) {
  struct Case {
    std::string vendor, start;
  };
  // Inside a single-quoted shell string an apostrophe is written '\'' : close the quote, add an
  // escaped apostrophe, open it again. The doubled backslash is C++ spelling for one.
  for (const Case& c : std::vector<Case>{
           {"claude",
            "echo 'Installing Claude Code, Anthropic'\\''s own app, from npm (@anthropic-ai/claude-code)...'; if ! "
            "command -v npm >/dev/null 2>&1; then echo 'Claude Code installs through Node.js"},
           {"codex", "echo 'Installing Codex, OpenAI'\\''s own app, from npm (@openai/codex)...'; if ! command -v npm"},
       }) {
    const auto command = install_command(c.vendor);
    ASSERT_TRUE(command);
    ASSERT_EQ(command->args.size(), 4u);
    // The two flags keep the person's own bash startup files out of the script, and -c makes the
    // fourth argument the script itself.
    EXPECT_EQ(std::vector<std::string>(command->args.begin(), command->args.begin() + 3),
              (std::vector<std::string>{"--noprofile", "--norc", "-c"}));
    const std::string& script = command->args[3];
    EXPECT_TRUE(script.starts_with(c.start)) << script;
    EXPECT_NE(script.find("npm install -g @"), std::string::npos);
    // The script ends by replacing itself with a plain shell, after success and failure alike.
    // Without that the terminal would close and take the messages with it.
    EXPECT_TRUE(
        script.ends_with("'The install did not finish: the lines above say why.'; fi; exec \"$BASH\" "
                         "--noprofile --norc"))
        << script;
    EXPECT_EQ(script.find("curl"), std::string::npos) << "nothing downloaded is run by the shell";
  }
  // The vendor's name has to match exactly, so "Claude" with a capital is refused just like an app
  // that is not offered.
  for (const char* other : {"Claude", "gemini", ""})
    EXPECT_EQ(install_script(other).error(),
              "Morvik can't install " + std::string(other) + ": it installs Claude Code and Codex.");
}

TEST(AgentInstall, TheInstallerRunsInAServiceTerminalWhoseScreenTellsTheOutcome) {
  SessionRig rig;
  const sfs::path bin = rig.dir / "bin";
  // The script prints the arguments it was called with, so the line on the screen shows both that
  // npm was run and which package was asked for. Nothing is downloaded.
  morvik::testing::write_file(bin / "npm", "#!/bin/sh\necho \"npm $* ... added 1 package in 2s\"\n");
  // A newly written file has no execute permission, and without it the shell would not accept this
  // npm as a command.
  sfs::permissions(bin / "npm", sfs::perms::owner_all);
  sfs::create_directories(rig.dir / "empty");
  struct Case {
    std::string path, vendor;
    std::vector<std::string> shown;
  };
  for (const Case& c : std::vector<Case>{
           {bin.string(),
            "codex",
            {"npm install -g @openai/codex ... added 1 package",
             "Installed. Back in Morvik: Settings > AI apps shows it, and + Add an account signs you in."}},
           {(rig.dir / "empty").string(),
            "claude",
            {"Claude Code installs through Node.js, which is not on this computer yet.",
             "The install did not finish: the lines above say why."}},
       }) {
    // The PATH is replaced and not extended, so an npm installed on the computer cannot be found.
    // It is set back at the end of each round, before the next case sets its own.
    ScopedEnv path("PATH", c.path + ":" + (rig.dir / "empty").string());
    auto started = agent_install(*rig.context, c.vendor);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->role, SessionRole::service);
    EXPECT_EQ(started->agent, AgentKind::shell);
    EXPECT_EQ(started->label, "Install \u00b7 " + std::string(c.vendor == "claude" ? "Claude Code" : "Codex"));
    EXPECT_EQ(started->cwd, (rig.dir / "data").string());
    EXPECT_FALSE(started->branch);
    for (const std::string& line : c.shown) {
      // The screen fills while the script runs, so each line is waited for. The lambda also copes
      // with a screen that cannot be read yet, which counts as not shown.
      EXPECT_TRUE(eventually([&] {
        auto text = session_screen_text(*rig.context, started->id, 40);
        return text && text->find(line) != std::string::npos;
      })) << *session_screen_text(*rig.context, started->id, 40);
    }
    // The shell stays open for the person to read, until they close it.
    EXPECT_TRUE(find_session(rig.registry(), started->id)->live);
    ASSERT_TRUE(stop_session(*rig.context, started->id));
  }
}

// A rig with a repository and one helper worktree on its own branch. The two paths are declared
// last but are ready when the constructor body runs, because members are initialized before it,
// and dir comes from the base, which is built earlier still.
struct ClearRig : SessionRig {
  ClearRig() {
    morvik::testing::make_repository(repo);
    morvik::testing::sh_ok("git worktree add -q -b morvik/claude-1 '" + worktree.string() + "'", repo);
  }
  // Adds a record and returns a separate copy. Changing the copy does not change the registry, so
  // tests that need an altered record write to back() of the list. Each helper made here shares
  // the same worktree and branch, whatever its id.
  Session helper(std::string id, bool live = false) {
    Session s;
    s.id = std::move(id);
    s.role = SessionRole::agent;
    s.agent = AgentKind::claude;
    s.label = "Claude Code \u00b7 shop";
    s.repo_path = repo.string();
    s.cwd = worktree.string();
    s.branch = "morvik/claude-1";
    s.worktree = true;
    s.live = live;
    registry().lock_anyway()->push_back(s);
    return s;
  }
  sfs::path repo = dir / "shop";
  sfs::path worktree = dir / "wt" / "claude-1";
};

// Takes one helper through the reasons not to clear it: uncommitted changes, then commits the
// repository lacks, then a terminal still at work in the worktree. Each is removed before the next
// is tried, and the last call clears it.
TEST(SessionClear, AHelperIsClearedOnlyWhenNothingInItsWorktreeWouldBeLost) {
  ClearRig rig;
  const Session helper = rig.helper("h");
  morvik::testing::write_file(rig.worktree / "README.md", "changed\n");
  // The person is told what they can do; an agent that asked, that the person decides.
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "h").error(),
            "Claude Code \u00b7 shop has 1 uncommitted change in its worktree, so it was not cleared. Land its "
            "work first, or look through it in its pane and keep what you want.");
  // The second argument is the session that asks. With nullopt the person is asking and is told
  // how to look through the work; with a session the message leaves the decision to the person.
  EXPECT_EQ(clear_session(*rig.context, helper, "h").error(),
            "Claude Code \u00b7 shop has 1 uncommitted change in its worktree, so it was not cleared. Land its "
            "work, or the person decides.");
  // A new file that git does not track counts as well: the changed README.md and notes.txt make 2.
  morvik::testing::write_file(rig.worktree / "notes.txt", "new\n");
  EXPECT_EQ(clear_session(*rig.context, helper, "h").error(),
            "Claude Code \u00b7 shop has 2 uncommitted changes in its worktree, so it was not cleared. Land its "
            "work, or the person decides.");
  sfs::remove(rig.worktree / "notes.txt");
  // What would be lost is named before anything else is asked, even whether the branch is known.
  rig.registry().lock_anyway()->back().branch.reset();
  EXPECT_NE(clear_session(*rig.context, std::nullopt, "h").error().find("has 1 uncommitted change in"),
            std::string::npos);
  rig.registry().lock_anyway()->back().branch = "morvik/claude-1";
  // The first commit takes in the changed README.md, so the worktree has no uncommitted changes.
  // The second is empty, and the expected count is still 2, so commits are counted whether or not
  // they change a file.
  morvik::testing::sh_ok("git commit -qam one && git commit -q --allow-empty -m two", rig.worktree);
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "h").error(),
            "Claude Code \u00b7 shop has 2 commits its repository's main does not have, so it was not cleared. Land "
            "its work first, or look through it in its pane and keep what you want.");
  // With no branch checked out in the repository there is no name like main to compare with, so
  // the message speaks of HEAD.
  morvik::testing::sh_ok("git checkout -q --detach", rig.repo);
  EXPECT_NE(clear_session(*rig.context, std::nullopt, "h").error().find("its repository's HEAD does not have"),
            std::string::npos);
  EXPECT_TRUE(find_session(rig.registry(), "h"));
  EXPECT_TRUE(sfs::exists(rig.worktree));

  // The fast-forward brings both commits into main, so nothing in the helper's branch would be
  // lost any more and the terminal is the one reason left.
  morvik::testing::sh_ok("git checkout -q main && git merge -q --ff-only morvik/claude-1", rig.repo);
  // A terminal the person opened in the worktree still runs there: the worktree stays under it.
  Session shell;
  shell.id = "sh";
  shell.role = SessionRole::terminal;
  shell.agent = AgentKind::shell;
  shell.label = "Terminal \u00b7 shop";
  shell.cwd = rig.worktree.string();
  shell.live = true;
  // A real program has to run for this session, because clearing is refused over terminals still
  // at work in the folder.
  rig.run_scripted_claude(shell, "sleep 30\n");
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "h").error(),
            "Claude Code \u00b7 shop was not cleared: Terminal \u00b7 shop still works in its worktree.");
  EXPECT_TRUE(sfs::exists(rig.worktree));
  ASSERT_TRUE(stop_session_terminal(rig.terminals(), "sh"));
  // The terminal leaves the map some time after the stop, and clearing before that could still be
  // refused.
  ASSERT_TRUE(eventually([&] { return !rig.terminals().terminals.lock_anyway()->contains("sh"); }));

  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "h").value(),
            "Claude Code \u00b7 shop is cleared away: its worktree and branch are gone, and nothing in them was lost.");
  EXPECT_FALSE(sfs::exists(rig.worktree));
  // An empty list from git shows the branch itself was deleted, not just the folder.
  EXPECT_EQ(morvik::testing::sh_ok("git branch --list morvik/claude-1", rig.repo), "");
  EXPECT_FALSE(find_session(rig.registry(), "h"));
}

TEST(SessionClear, SessionsWithoutAWorktreeOfTheirOwnAndTheRefusals) {
  ClearRig rig;
  // The copy is changed to an orchestrator and written over the record just added. Its worktree
  // flag stays true and its folder is the helper's worktree, so it is the role that makes clearing
  // leave the folder alone.
  Session orchestrator = rig.helper("o");
  orchestrator.role = SessionRole::orchestrator;
  rig.registry().lock_anyway()->back() = orchestrator;
  rig.helper("live", true);
  rig.helper("gone");
  // The folder named here was never made. A worktree that is already missing holds nothing to
  // lose, so clearing succeeds.
  rig.registry().lock_anyway()->back().cwd = (rig.dir / "deleted").string();
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "o").value(),
            "Claude Code \u00b7 shop is cleared away; it had no worktree of its own.");
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "gone").value(),
            "Claude Code \u00b7 shop is cleared away: its worktree and branch are gone, and nothing in them was lost.");
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "live").error(),
            "Claude Code \u00b7 shop is still running; stop it first.");
  EXPECT_EQ(clear_session(*rig.context, std::nullopt, "x").error(), "There is no session x.");
  EXPECT_TRUE(sfs::exists(rig.worktree)) << "a session without its own worktree left the folder alone";

  rig.helper("g");
  rig.registry().lock_anyway()->back().agent = AgentKind::gemini;
  // The agent is judged before the account: no account called "any" is added in this test, yet the
  // answer is about the agent.
  EXPECT_EQ(change_session_account(*rig.context, "g", "any").error(),
            "Claude Code \u00b7 shop runs no vendor's agent, so it has no account to change.");
  EXPECT_EQ(change_session_account(*rig.context, "x", "any").error(), "There is no session x.");
  mark_session_ended(rig.registry(), "live", 0);
}

// Nothing is carried on as another account: a running agent waits for its limit to refill, on its
// own app or any other, and an ended one has nothing running to carry on, whatever the account or
// the app.
TEST(SessionClear, CarryingOnIsRefusedWithTheReasonThatHolds) {
  ClearRig rig;
  // No account is added to this store, yet "codex" is answered below as "Codex · as usual", so a
  // vendor's name stands for that account.
  rig.context->accounts = std::make_shared<AccountsStore>(rig.dir / "data" / "accounts.json", rig.dir / "accounts");
  rig.helper("live", true);
  rig.helper("ended");
  const std::string ended =
      "Claude Code \u00b7 shop has ended, so there is nothing running to carry on as another account.";
  const std::string elsewhere =
      "This build doesn't carry an agent's work on in another app. When an account reaches its limit, the agent "
      "waits until the limit refills.";
  struct Case {
    std::string_view session;
    AgentKind agent;
    std::string refusal;
  };
  // The order of the reasons shows here. An ended session gets the same answer for either app, a
  // live one is told about the other app when the app differs, and an unknown id gets the general
  // refusal.
  for (const Case& c : std::initializer_list<Case>{{"live", AgentKind::claude, std::string(k_no_carry_on)},
                                                   {"live", AgentKind::codex, elsewhere},
                                                   {"ended", AgentKind::claude, ended},
                                                   {"ended", AgentKind::codex, ended},
                                                   {"x", AgentKind::codex, std::string(k_no_carry_on)}})
    EXPECT_EQ(carry_on_refusal(*rig.context, c.session, c.agent), c.refusal) << c.session;
  // Asking for a change of account on a live session ends in the same words as carry_on_refusal.
  EXPECT_EQ(change_session_account(*rig.context, "live", "claude").error(), k_no_carry_on);
  EXPECT_EQ(change_session_account(*rig.context, "ended", "claude").error(), ended);
  // What is wrong with the account is said first, ended or not.
  EXPECT_EQ(change_session_account(*rig.context, "ended", "codex").error(),
            "Codex \u00b7 as usual is a Codex account, not a Claude Code one.");
  // The "live" record has no program behind it, so the test ends it by hand.
  mark_session_ended(rig.registry(), "live", 0);
}

}  // namespace
}  // namespace morvik::ide
