/*
 * Checks how an ended session is brought back: which records are refused or answered with a
 * session that already runs, and what changes when a conversation continues. The tests put records
 * into the registry of a SessionRig, by hand or through a scan of folders on disk, then pass an id
 * to resume_agent_session or a launch result to finish_relaunch. They judge the outcome by the
 * answer, by the records left in the registry and by the scripted agent runs the rig collected. A
 * resumed session gets a new id and its ended record goes, while a refusal or a failed start
 * leaves the old record in place.
 */
#include "ide/sessions/session_resume.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "ide/projects/projects_store.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sessions/worktree_scan.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::eventually;
using test::ScopedEnv;
using test::SessionRig;

Session ended(std::string id, SessionRole role, std::string cwd, bool worktree) {
  Session s;
  s.id = std::move(id);
  s.role = role;
  s.agent = AgentKind::claude;
  s.label = "Claude Code \u00b7 shop";
  s.cwd = std::move(cwd);
  s.repo_path = s.cwd;
  s.worktree = worktree;
  s.live = false;
  return s;
}

// The process id a scripted agent's run folder is named with ({name}.{nanoseconds}.{pid}).
pid_t pid_of(const morvik::testing::FakeAgentRun& run) {
  // Cuts at the last dot, so dots earlier in the name do no harm: claude.1700000000.4242 gives
  // 4242. Without a dot, rfind gives npos, adding 1 wraps to 0 and stol is handed the whole name,
  // which throws unless it starts with a number.
  const std::string name = run.folder.filename().string();
  return static_cast<pid_t>(std::stol(name.substr(name.rfind('.') + 1)));
}

// Goes through the records that resume_agent_session answers without starting a program. A live
// session is answered as itself, an ended seat as the session that now runs in it, and the rest
// with a refusal.
TEST(SessionResume, RefusalsAndTheSessionsThatAreAnsweredAsTheyAre) {
  SessionRig rig;
  const std::string folder = (rig.dir / "here").string();
  // The folder has to exist, so that "checkout" and "reader" are refused for what their records
  // say and not for a missing folder; "gone" and "seat-gone" point at a subfolder that is not
  // created.
  sfs::create_directories(folder);
  Session live = ended("live", SessionRole::agent, folder, true);
  live.live = true;
  Session seat = ended("seat", SessionRole::orchestrator, folder, false);
  seat.level = OrchestratorLevel::repository;
  seat.project = "Shop";
  // The ended seat is stored with a trailing slash and the running one without. The "seat" case is
  // answered with running-seat, so the two spellings have to count as one repository.
  seat.repo_path = "/work/shop/";
  Session running_seat = seat;
  running_seat.id = "running-seat";
  running_seat.live = true;
  running_seat.repo_path = "/work/shop";
  {
    // The inner block ends the guard's life before the loop below, where resume_agent_session
    // works on the same registry.
    auto sessions = rig.registry().lock_anyway();
    for (const Session& s :
         {live, ended("checkout", SessionRole::agent, folder, false),
          ended("reader", SessionRole::reader, folder, true), ended("gone", SessionRole::agent, folder + "/gone", true),
          ended("seat-gone", SessionRole::orchestrator, folder + "/gone", false), seat, running_seat})
      sessions->push_back(s);
  }
  struct Case {
    std::string id, answer;
  };
  // "checkout" has a folder that exists but worktree set to false, and gets the same answer as
  // "gone", whose folder is missing. "seat-gone" is worded differently because an orchestrator has
  // a folder of its own and no worktree.
  for (const Case& c : std::vector<Case>{
           {"live", "live"},
           {"running-seat", "running-seat"},
           {"seat", "running-seat"},
           {"nobody", "there is no session nobody"},
           {"checkout",
            "Claude Code \u00b7 shop's worktree is gone, so there is nothing to resume; start a new session instead."},
           {"gone",
            "Claude Code \u00b7 shop's worktree is gone, so there is nothing to resume; start a new session instead."},
           {"reader", "Only an agent's session in its own worktree is resumed."},
           {"seat-gone",
            "Claude Code \u00b7 shop's folder is gone, so there is nothing to continue; start it again from Talk."},
       }) {
    auto answer = resume_agent_session(*rig.context, c.id, 80, 24, std::nullopt, {});
    // Folds both outcomes into one string, the id on success and the message on failure, so one
    // table covers both, and an unexpected answer is printed as it came.
    EXPECT_EQ(answer ? answer->id : answer.error(), c.answer) << c.id;
  }
  EXPECT_TRUE(rig.agents.runs().empty()) << "a refusal started a program";
  // These two were live in their records alone, with no program behind them, so nothing else would
  // mark them ended.
  for (const char* id : {"live", "running-seat"}) mark_session_ended(rig.registry(), id, 0);
}

// A running orchestrator is matched by level, project and repository together. The project's name
// is compared with its letter case, and the repository as a path, not as raw text.
TEST(SessionResume, TheSeatOfARunningOrchestratorIsFoundByLevelProjectAndRepository) {
  SessionRig rig;
  auto seat = [](std::string id, std::optional<OrchestratorLevel> level, std::optional<std::string> project,
                 std::string repo, bool live) {
    Session s;
    s.id = std::move(id);
    s.role = SessionRole::orchestrator;
    s.level = level;
    s.project = std::move(project);
    s.repo_path = std::move(repo);
    s.live = live;
    return s;
  };
  {
    auto sessions = rig.registry().lock_anyway();
    // Stored first and with the same level and project as the first case, so a search that
    // overlooked the live flag would return this record instead of "no-level".
    sessions->push_back(seat("ended", OrchestratorLevel::project, "Shop", "", false));
    // A record without a level is found when the project level is asked for.
    sessions->push_back(seat("no-level", std::nullopt, "Shop", "", true));
    // The doubled and trailing slashes must not matter: this record is expected for /w/atlas.
    sessions->push_back(seat("repo", OrchestratorLevel::repository, "Shop", "/w//atlas//", true));
    sessions->push_back(seat("main", OrchestratorLevel::main, std::nullopt, "", true));
  }
  struct Case {
    OrchestratorLevel level;
    std::optional<std::string> project;
    std::string repo;
    std::optional<std::string> found;
  };
  // Each of the misses differs from a stored record in one thing: the case of the project's name,
  // the repository, the case of the path, or a project given for the main level, whose record has
  // none.
  for (const Case& c : std::vector<Case>{
           {OrchestratorLevel::project, "Shop", "", "no-level"},
           {OrchestratorLevel::project, "shop", "", std::nullopt},
           {OrchestratorLevel::repository, "Shop", "/w/atlas", "repo"},
           {OrchestratorLevel::repository, "Shop", "/w/other", std::nullopt},
           // Paths on this system tell letter case apart.
           {OrchestratorLevel::repository, "Shop", "/w/Atlas", std::nullopt},
           {OrchestratorLevel::main, std::nullopt, "", "main"},
           {OrchestratorLevel::main, "Shop", "", std::nullopt},
       }) {
    auto found = find_running_orchestrator(rig.registry(), c.level, c.project, c.repo);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found) << c.repo << " " << c.project.value_or("-");
  }
  for (const char* id : {"no-level", "repo", "main"}) mark_session_ended(rig.registry(), id, 0);
}

// After the program starts again, a helper's leftover worktree is an ended session; resuming it
// continues its Claude Code conversation there, and the ended record gives way to the new one.
TEST(SessionResume, AHelperFoundAfterARestartContinuesItsConversationAndIsDismissedWithoutAProcessLeft) {
  SessionRig rig;
  // HOME has to name the folder the transcript is written under below, because resuming looks
  // there for the conversation. It also keeps the test away from the real home folder.
  ScopedEnv home("HOME", (rig.dir / "home").string());
  const sfs::path repo = rig.dir / "shop";
  morvik::testing::make_repository(repo);
  const sfs::path worktree = rig.dir / "worktrees" / "shop-1a2b" / "claude-1";
  morvik::testing::sh_ok("git worktree add -q -b morvik/claude-1 '" + worktree.string() + "'", repo);
  // The conversation Claude Code kept for that folder.
  const auto transcripts = claude_projects_folder(worktree, rig.dir / "home" / ".claude");
  // One .jsonl file in the folder that belongs to this worktree is enough for the conversation to
  // count as kept; its content here is an empty object.
  morvik::testing::write_file(transcripts / "0d1f6b9e-2c4a-4f7e-9a51-3c2b8e7d6f10.jsonl", "{}\n");
  // The sleep keeps the scripted agent running while the live checks and the refused dismissal
  // below are made.
  rig.agents.set_scenario("claude", "say resumed\nsleep 30\n");

  // The ended record is made by the scan from the worktree on disk. Nothing is pushed into the
  // registry by hand, as after a real restart.
  scan_ide_worktrees(*rig.context, {repo});
  const auto restored = sessions_snapshot(rig.registry());
  ASSERT_EQ(restored.size(), 1u);
  ASSERT_FALSE(restored[0].live);

  auto resumed = resume_agent_session(*rig.context, restored[0].id, 100, 30, std::nullopt, {});
  ASSERT_TRUE(resumed) << resumed.error();
  const auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // The whole argument list is compared, so a helper's resume may add nothing beside --continue.
  EXPECT_EQ(run->args, (std::vector<std::string>{"--continue"}));
  EXPECT_EQ(run->cwd, worktree);
  EXPECT_NE(resumed->id, restored[0].id);
  EXPECT_TRUE(resumed->live);
  EXPECT_EQ(resumed->label, restored[0].label);
  EXPECT_EQ(resumed->branch, "morvik/claude-1");
  // The new record must replace the ended one. If both stayed, the same worktree would be listed
  // twice.
  const auto now = sessions_snapshot(rig.registry());
  ASSERT_EQ(now.size(), 1u) << "the ended record stayed beside the resumed one";
  EXPECT_EQ(now[0].id, resumed->id);
  ASSERT_EQ(rig.events_of_kind("session-resumed").size(), 1u);
  EXPECT_EQ(rig.events_of_kind("session-resumed")[0]["summary"],
            "Claude Code \u00b7 shop resumed in its own worktree, on morvik/claude-1.");

  // A running session is not dismissed; once stopped it goes, and nothing of it keeps running.
  EXPECT_EQ(session_dismiss(*rig.context, resumed->id).error(),
            "session " + resumed->id + " is still running; stop it first");
  // Stopping asks the program to end, and the record and the terminal follow in their own time.
  // The test waits for both before it dismisses the session, since a running one is refused.
  ASSERT_TRUE(stop_session(*rig.context, resumed->id));
  ASSERT_TRUE(rig.ended(resumed->id));
  ASSERT_TRUE(eventually([&] { return !rig.terminals().terminals.lock_anyway()->contains(resumed->id); }));
  ASSERT_TRUE(session_dismiss(*rig.context, resumed->id));
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());
  EXPECT_FALSE(find_terminal(rig.terminals(), resumed->id));
  // Signal 0 delivers nothing and just asks whether the process id exists. A process that has
  // exited but was not yet waited for still exists, so this passes once it has been reaped too.
  EXPECT_TRUE(eventually([&] { return ::kill(pid_of(*run), 0) != 0; })) << "the agent's process is still there";
  EXPECT_TRUE(session_dismiss(*rig.context, "unknown")) << "an unknown id is not an error";
}

// After the program starts again, a project's orchestrator that kept a conversation is an ended
// session; resuming it continues that conversation in its folder, in its seat.
TEST(SessionResume, AnOrchestratorFoundAfterARestartContinuesItsConversationInItsSeat) {
  SessionRig rig;
  ScopedEnv home("HOME", (rig.dir / "home").string());
  // The project store is put in place before the folder is asked for and before the scan, since
  // both are given this context.
  rig.context->projects = std::make_shared<ProjectsStore>(
      rig.dir / "data" / "projects.json",
      std::vector<Project>{Project{.name = "Shop", .repositories = {Repository{.path = "/src/web", .name = "web"}}}});
  const sfs::path folder = project_orchestrator_folder(*rig.context, "Shop");
  sfs::create_directories(folder);
  const sfs::path sessions = rig.dir / "data" / "sessions";
  // The start is recorded in the same sessions folder that scan_orchestrator_folders is given
  // below, under the orchestrator's own folder as its key. Together with the transcript this makes
  // the seat one that kept a conversation.
  record_conversation_start(sessions, folder.string(), Began{"tools", 7});
  const auto transcripts = claude_projects_folder(folder, rig.dir / "home" / ".claude");
  morvik::testing::write_file(transcripts / "0d1f6b9e-2c4a-4f7e-9a51-3c2b8e7d6f10.jsonl", "{}\n");
  rig.agents.set_scenario("claude", "say resumed\nsleep 30\n");

  scan_orchestrator_folders(*rig.context, sessions);
  const auto restored = sessions_snapshot(rig.registry());
  ASSERT_EQ(restored.size(), 1u);
  auto resumed = resume_agent_session(*rig.context, restored[0].id, 100, 30, std::nullopt, {});
  ASSERT_TRUE(resumed) << resumed.error();
  const auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  // The flag is looked for anywhere in the list, unlike the helper's exact comparison above, so
  // other arguments may stand beside it.
  EXPECT_NE(std::find(run->args.begin(), run->args.end(), "--continue"), run->args.end());
  EXPECT_EQ(run->cwd, folder);
  EXPECT_TRUE(resumed->live);
  EXPECT_EQ(resumed->label, "Orchestrator \u00b7 Shop");
  EXPECT_EQ(resumed->level, OrchestratorLevel::project);
  EXPECT_EQ(resumed->project, "Shop");
  const auto now = sessions_snapshot(rig.registry());
  ASSERT_EQ(now.size(), 1u) << "the ended record stayed beside the resumed one";
  EXPECT_EQ(now[0].id, resumed->id);
  // The seat holds it now: a start of the seat answers this one.
  EXPECT_EQ(find_running_orchestrator(rig.registry(), OrchestratorLevel::project, "Shop", folder.string())->id,
            resumed->id);
  ASSERT_TRUE(stop_session(*rig.context, resumed->id));
  ASSERT_TRUE(rig.ended(resumed->id));
}

TEST(SessionResume, AConversationThatCannotBeFoundIsSaidAndNothingStartsInItsPlace) {
  SessionRig rig;
  // The new home folder holds no transcripts, so the search must come up empty whatever the real
  // home folder contains.
  ScopedEnv home("HOME", (rig.dir / "home").string());
  const sfs::path folder = rig.dir / "wt";
  sfs::create_directories(folder);
  // The folder exists and the record is an agent's in its own worktree, so the earlier refusals do
  // not apply and the missing conversation is what decides.
  Session s = ended("old", SessionRole::agent, folder.string(), true);
  rig.registry().lock_anyway()->push_back(s);
  auto answer = resume_agent_session(*rig.context, "old", 80, 24, std::nullopt, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "Claude Code \u00b7 shop's conversation was not found where Claude Code keeps it, so it was not started "
            "again; start a new session instead.");
  EXPECT_TRUE(rig.agents.runs().empty());
  // The ended record is still there after the refusal, so the session is not lost from the list.
  EXPECT_EQ(sessions_snapshot(rig.registry()).size(), 1u);
}

// finish_relaunch receives the result of a launch that was already tried. The test can therefore
// hand it a made-up failure or session, and no agent is started.
TEST(SessionResume, AFailedRelaunchNamesTheSessionAndKeepsTheOldRecord) {
  SessionRig rig;
  Session old = ended("old", SessionRole::agent, "/x", true);
  rig.registry().lock_anyway()->push_back(old);
  // Stored under the old id, so the last part of the test can see the choice pass to the new id.
  remember_session_choice(rig.context->models, "old", SessionChoice{"scout", std::nullopt, HelperKind::build});
  // The wording depends on whether the session was stopped for the restart. The first element
  // spells out std::pair, which gives the second, written in bare braces, its type.
  for (auto [stopped, words] : {std::pair{StoppedForRestart::no, "did not start again"},
                                {StoppedForRestart::yes, "was stopped to start it again, but it did not start"}}) {
    auto answer = finish_relaunch(*rig.context, old, session_model_choice(rig.context->models, "old"),
                                  std::unexpected(std::string("could not start claude: No such file.")), stopped);
    EXPECT_EQ(answer.error(), "Claude Code \u00b7 shop " + std::string(words) +
                                  ": could not start claude: No such file. It is kept as it was, with its "
                                  "conversation; continue it from its tab.");
  }
  EXPECT_TRUE(find_session(rig.registry(), "old"));

  // The successful launch is the same session under another id. The old record must go and the
  // model choice must be found under "new" and no longer under "old".
  Session next = old;
  next.id = "new";
  auto answer =
      finish_relaunch(*rig.context, old, session_model_choice(rig.context->models, "old"), next, StoppedForRestart::no);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(find_session(rig.registry(), "old"));
  EXPECT_EQ(session_model_choice(rig.context->models, "new")->name, "scout");
  EXPECT_FALSE(session_model_choice(rig.context->models, "old"));
}

}  // namespace
}  // namespace morvik::ide
