#include "ide/sessions/worktree_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "ide/projects/projects_store.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/terminal/terminal.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

struct ScanRig {
  testing::TempDir dir;
  std::filesystem::path repo = dir / "atlas";
  std::filesystem::path wt = dir / "worktrees";
  int told = 0;
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  std::shared_ptr<SessionsContext> context = make_sessions_context(dir / "data", wt, "20250101-000000-42", emitter);

  ScanRig() {
    testing::isolate_git();
    testing::make_repository(repo);
    emitter->listen("sessions-changed", [this](auto, auto) { ++told; });
  }
  void worktree(const std::string& branch, const std::filesystem::path& folder) {
    testing::sh_ok("git worktree add -q -b '" + branch + "' '" + folder.string() + "'", repo);
  }
  // A second repository, "bravo", with an agent's worktree on morvik/codex-8.
  std::filesystem::path bravo_with_an_agents_worktree() {
    const auto other = dir / "bravo";
    testing::make_repository(other);
    testing::sh_ok("git worktree add -q -b morvik/codex-8 '" + (wt / "bravo-1c2d" / "codex-8").string() + "'", other);
    return other;
  }
  std::string screen_of(const std::string& id) {
    auto screen = find_terminal(*context->terminals, id);
    return screen ? terminal_screen_text(**screen, 30) : "<no terminal>";
  }
};

TEST(WorktreeScan, LeftoverAgentWorktreesComeBackAsEndedSessionsWithTheirNote) {
  ScanRig r;
  r.worktree("morvik/codex-7", r.wt / "atlas-1a2b" / "codex-7");
  r.worktree("morvik/claude-3", r.wt / "atlas-1a2b" / "task-7");
  r.worktree("morvik/x", r.wt / "atlas-1a2b" / "design-2");
  // Work of its own: one change committed on its branch. The others changed nothing.
  testing::sh_ok("echo new > more.txt && git add more.txt && git commit -q -m more", r.wt / "atlas-1a2b" / "codex-7");
  r.worktree("feature/login", r.wt / "atlas-1a2b" / "feature");       // not an agent's branch
  r.worktree("morvik/codex-8", r.dir / "elsewhere" / "codex-8");      // outside the worktree folder
  r.worktree("morvik/codex-9", r.dir / "worktrees-old" / "codex-9");  // beside it, not inside
  r.worktree("morvik/codex-10", r.wt / "atlas-1a2b" / "codex-10");
  std::filesystem::remove_all(r.wt / "atlas-1a2b" / "codex-10");  // its folder is gone
  r.worktree("morvik/gemini-1", r.wt / "atlas-1a2b" / "gemini-1");
  (**r.context->sessions->lock())
      .push_back(
          Session{.id = "live", .role = SessionRole::agent, .cwd = (r.wt / "atlas-1a2b" / "gemini-1/").string()});

  scan_ide_worktrees(*r.context, {r.dir / "not-a-repository", r.repo});

  auto sessions = sessions_snapshot(*r.context->sessions);
  ASSERT_EQ(sessions.size(), 4u);
  struct Want {
    std::string id, label, branch, folder;
    AgentKind agent;
  };
  const std::vector<Want> want = {
      {"s20250101-000000-42-1", "Codex \u00b7 atlas", "morvik/codex-7", "codex-7", AgentKind::codex},
      {"s20250101-000000-42-2", "Design \u00b7 atlas", "morvik/x", "design-2", AgentKind::shell},
      {"s20250101-000000-42-3", "Claude Code \u00b7 atlas", "morvik/claude-3", "task-7", AgentKind::claude},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Session& s = sessions[i + 1];
    EXPECT_EQ(s.id, want[i].id);
    EXPECT_EQ(s.label, want[i].label);
    EXPECT_EQ(s.agent, want[i].agent);
    EXPECT_EQ(s.branch, want[i].branch);
    EXPECT_EQ(std::filesystem::path(s.cwd).filename(), want[i].folder);
    EXPECT_EQ(s.repo_path, r.repo.string());
    EXPECT_EQ(s.repo_name, "atlas");
    EXPECT_EQ(s.role, SessionRole::agent);
    EXPECT_FALSE(s.live);
    EXPECT_TRUE(s.worktree);
    EXPECT_EQ(s.started_at, 0u);
    EXPECT_FALSE(s.project);
    EXPECT_FALSE(s.exit_code);
    EXPECT_EQ(s.ended_by, SessionEnd::closing) << "it was at work when the program closed";
  }
  // Each note offers what its pane will: Land only for work of its own, Resume only with a
  // conversation to go on with (none here).
  EXPECT_EQ(r.screen_of("s20250101-000000-42-1"),
            "Codex \u00b7 atlas was working here, on morvik/codex-7, when the IDE last closed.\n"
            "Its worktree and its work are kept as they were.\n\n"
            "Land takes its work; or dismiss this and the worktree stays.");
  EXPECT_EQ(r.screen_of("s20250101-000000-42-3"),
            "Claude Code \u00b7 atlas was working here, on morvik/claude-3, when the IDE last closed.\n"
            "Its worktree is kept as it was.\n\n"
            "Dismiss this and the worktree stays.");
  auto screen = find_terminal(*r.context->terminals, "s20250101-000000-42-1");
  EXPECT_EQ((*screen)->lock_anyway()->exit_status.code, 0);
  EXPECT_EQ(r.told, 1);

  scan_ide_worktrees(*r.context, {r.repo});  // a second scan finds them all taken
  EXPECT_EQ(sessions_snapshot(*r.context->sessions).size(), 4u);
  EXPECT_EQ(r.told, 1);
}

// A note's line longer than its terminal breaks between words, never inside one.
TEST(WorktreeScan, ANotesLinesBreakBetweenWords) {
  struct Case {
    std::string_view text;
    std::size_t columns;
    std::string_view wrapped;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"or dismiss this and the worktree stays.", 25, "or dismiss this and the\nworktree stays."},
           {"short\nline two", 25, "short\nline two"},
           {"exactly ten", 11, "exactly ten"},
           {"Codex \u00b7 atlas was here", 13, "Codex \u00b7 atlas\nwas here"},  // counted in characters, not bytes
           {"abcdefghijkl mn", 5, "abcde\nfghij\nkl mn"},                        // a word longer than a line
       })
    EXPECT_EQ(wrap_at_words(c.text, c.columns), c.wrapped) << c.text;
  // The restored note that offers every act is longer than the terminal's 100 columns.
  const std::string note =
      restored_note(restored_kind("claude", "atlas"), "morvik/claude-3", RestoredOffers{.resume = true, .land = true});
  EXPECT_NE(wrap_at_words(note, 100).find("Land takes its work; or dismiss this and\nthe worktree stays."),
            std::string::npos)
      << wrap_at_words(note, 100);
}

// A note names Land only when the worktree holds work of its own: changes not committed (staged,
// or not, or files git does not track yet), or commits the repository's checked-out branch lacks.
// Work its repository has since taken, or a repository that moved on without it, is none.
TEST(WorktreeScan, ANoteNamesLandOnlyForWorkTheWorktreeHoldsOfItsOwn) {
  ScanRig r;
  struct Case {
    std::string name;
    std::string made;  // run in the worktree, then `then` in the repository
    std::string then;
    bool land;
  };
  const std::vector<Case> cases{
      {"clean", "", "", false},
      {"committed", "echo one > more.txt && git add more.txt && git commit -q -m one", "", true},
      {"changed", "echo changed >> README.md", "", true},
      {"staged", "echo new > more.txt && git add more.txt", "", true},
      {"untracked", "echo new > more.txt", "", true},
      {"taken", "echo two > more.txt && git add more.txt && git commit -q -m two",
       "git merge -q --ff-only morvik/codex-taken", false},
      {"behind", "", "echo later > later.txt && git add later.txt && git commit -q -m later", false},
  };
  ASSERT_TRUE(std::filesystem::exists(r.repo / "README.md")) << "the cases change a tracked file";
  for (const Case& c : cases) {
    const auto folder = r.wt / "atlas-1a2b" / ("codex-" + c.name);
    r.worktree("morvik/codex-" + c.name, folder);
    if (!c.made.empty()) testing::sh_ok(c.made, folder);
    if (!c.then.empty()) testing::sh_ok(c.then, r.repo);
  }

  scan_ide_worktrees(*r.context, {r.repo});

  const auto sessions = sessions_snapshot(*r.context->sessions);
  ASSERT_EQ(sessions.size(), cases.size());
  for (const Case& c : cases) {
    const auto folder = (r.wt / "atlas-1a2b" / ("codex-" + c.name)).string();
    const auto at = std::ranges::find(sessions, folder, &Session::cwd);
    ASSERT_NE(at, sessions.end()) << c.name;
    EXPECT_EQ(r.screen_of(at->id),
              "Codex \u00b7 atlas was working here, on morvik/codex-" + c.name + ", when the IDE last closed.\n" +
                  (c.land ? "Its worktree and its work are kept as they were.\n\n"
                            "Land takes its work; or dismiss this and the worktree stays."
                          : "Its worktree is kept as it was.\n\nDismiss this and the worktree stays."))
        << c.name;
  }
}

// Taking the session list at the start waits for the sessions left behind, not for git's checks of
// what their worktrees hold: the notes that need them are drawn after, and a reader of a screen
// waits for its note.
TEST(WorktreeScan, TheStartsListWaitsNotForTheChecksItsNotesNeed) {
  ScanRig r;
  const auto folder = r.wt / "atlas-1a2b" / "codex-7";
  r.worktree("morvik/codex-7", folder);
  testing::sh_ok("echo changed >> README.md", folder);
  // A git whose `status` waits for the test's word (ten seconds at most), and says when it ran.
  const auto bin = r.dir / "bin";
  std::filesystem::create_directories(bin);
  const std::string real_git = testing::sh_ok("command -v git");
  testing::write_file(bin / "git",
                      "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = status ]; then\n"
                      "    n=0; while [ ! -e '" +
                          (r.dir / "go").string() +
                          "' ] && [ $n -lt 200 ]; do"
                          " sleep 0.05; n=$((n+1)); done\n"
                          "    : > '" +
                          (r.dir / "status-ran").string() +
                          "'\n  fi\ndone\n"
                          "exec '" +
                          real_git.substr(0, real_git.find_last_not_of('\n') + 1) + "' \"$@\"\n");
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  const std::string path = ::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  struct PutBack {
    std::string path;
    ~PutBack() { ::setenv("PATH", path.c_str(), 1); }
  } put_back{path};

  bring_back_sessions_left_behind(r.context, {r.repo}, r.dir / "data" / "sessions");
  const auto sessions = sessions_snapshot(*r.context->sessions);
  EXPECT_FALSE(std::filesystem::exists(r.dir / "status-ran")) << "the list waited for git's check of the worktree";
  testing::write_file(r.dir / "go", "");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(session_screen_text(*r.context, sessions[0].id, 30).value_or("<no screen>"),
            "Codex \u00b7 atlas was working here, on morvik/codex-7, when the IDE last closed.\n"
            "Its worktree and its work are kept as they were.\n\n"
            "Land takes its work; or dismiss this and the worktree stays.");
  EXPECT_TRUE(std::filesystem::exists(r.dir / "status-ran"));
}

// The worktree folder is read in place of every repository's records only where it tells all:
// a worktree there without its `.git`, or one of a repository not listed, leaves each listed
// repository to its records, and what comes back is what git lists.
TEST(WorktreeScan, WhatTheWorktreeFolderCannotTellIsReadFromTheRepositories) {
  ScanRig r;
  r.worktree("morvik/codex-7", r.wt / "atlas-1a2b" / "codex-7");
  r.worktree("morvik/codex-8", r.wt / "atlas-1a2b" / "codex-8");
  std::filesystem::remove(r.wt / "atlas-1a2b" / "codex-8" / ".git");
  r.bravo_with_an_agents_worktree();  // not listed

  scan_ide_worktrees(*r.context, {r.repo});
  std::vector<std::string> branches;
  for (const Session& s : sessions_snapshot(*r.context->sessions)) branches.push_back(s.branch.value_or(""));
  EXPECT_EQ(branches, (std::vector<std::string>{"morvik/codex-7", "morvik/codex-8"}));
}

// A scan told to stop (the program is ending) looks at no repository after that.
TEST(WorktreeScan, AScanToldToStopLooksAtNoFurtherRepository) {
  ScanRig r;
  r.worktree("morvik/codex-7", r.wt / "atlas-1a2b" / "codex-7");
  const auto other = r.bravo_with_an_agents_worktree();
  // Told to stop once it has begun on one of the two.
  std::atomic<int> asked{0};
  scan_ide_worktrees(*r.context, {r.repo, other}, [&] { return asked++ > 0; });
  const auto sessions = sessions_snapshot(*r.context->sessions);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].branch == "morvik/codex-7" || sessions[0].branch == "morvik/codex-8");
}

// A repository listed through a link, or by a folder inside it, is named by its top folder, links
// resolved, as git names it.
TEST(WorktreeScan, ARepositoryListedThroughALinkOrByAFolderInsideItIsNamedByItsTop) {
  ScanRig r;
  r.worktree("morvik/codex-7", r.wt / "atlas-1a2b" / "codex-7");
  const auto other = r.bravo_with_an_agents_worktree();
  std::filesystem::create_directories(other / "inside");
  std::filesystem::create_directory_symlink(r.repo, r.dir / "link-to-atlas");

  scan_ide_worktrees(*r.context, {r.dir / "link-to-atlas", other / "inside"});

  const auto sessions = sessions_snapshot(*r.context->sessions);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].branch, "morvik/codex-7");
  EXPECT_EQ(sessions[0].repo_path, std::filesystem::canonical(r.repo).string());
  EXPECT_EQ(sessions[0].repo_name, "atlas");
  EXPECT_EQ(sessions[1].branch, "morvik/codex-8");
  EXPECT_EQ(sessions[1].repo_path, std::filesystem::canonical(other).string());
}

// The orchestrators that kept a conversation in their seat's folder come back as ended sessions,
// each placed and labelled as when it ran; a folder without a record, a record without its folder
// and a folder where a session works now give nothing back.
TEST(WorktreeScan, OrchestratorsThatKeptAConversationComeBackAsEndedSessions) {
  ScanRig r;
  const std::string web = (r.dir / "web").string();
  const std::string api = (r.dir / "api").string();
  r.context->projects = std::make_shared<ProjectsStore>(
      r.dir / "data" / "projects.json",
      std::vector<Project>{Project{.name = "Shop", .repositories = {Repository{.path = web, .name = "web"}}},
                           Project{.name = "Bare"},
                           Project{.name = "Other", .repositories = {Repository{.path = api, .name = "api"}}}});
  const SessionsContext& c = *r.context;
  const auto projects = *r.context->projects->projects_snapshot();
  const std::filesystem::path sessions = r.dir / "data" / "sessions";
  struct Folder {
    std::filesystem::path path;
    bool exists, recorded;
  };
  for (const Folder& f : std::vector<Folder>{
           {main_orchestrator_folder(c), true, true},
           {project_orchestrator_folder(c, "Shop"), true, true},
           {repository_orchestrator_folder(c, "Shop", projects[0].repositories[0]), true, true},
           {project_orchestrator_folder(c, "Bare"), false, true},
           {project_orchestrator_folder(c, "Other"), true, false},
           {repository_orchestrator_folder(c, "Other", projects[2].repositories[0]), true, true},
       }) {
    if (f.exists) std::filesystem::create_directories(f.path);
    if (f.recorded) record_conversation_start(sessions, f.path.string(), Began{"tools", 7});
  }
  const std::string busy = repository_orchestrator_folder(c, "Other", projects[2].repositories[0]).string();
  (**r.context->sessions->lock())
      .push_back(Session{.id = "api", .role = SessionRole::orchestrator, .cwd = busy, .live = false});

  scan_orchestrator_folders(*r.context, sessions);

  const auto restored = sessions_snapshot(*r.context->sessions);
  ASSERT_EQ(restored.size(), 4u);
  struct Want {
    std::string label;
    OrchestratorLevel level;
    std::optional<std::string> project;
    std::string folder, repo_path, repo_name;
  };
  const std::vector<Want> want = {
      {"Main orchestrator", OrchestratorLevel::main, std::nullopt, main_orchestrator_folder(c).string(),
       main_orchestrator_folder(c).string(), "all projects"},
      {"Orchestrator \u00b7 Shop", OrchestratorLevel::project, "Shop", project_orchestrator_folder(c, "Shop").string(),
       project_orchestrator_folder(c, "Shop").string(), "Shop"},
      {"Orchestrator \u00b7 Shop \u203a web", OrchestratorLevel::repository, "Shop",
       repository_orchestrator_folder(c, "Shop", projects[0].repositories[0]).string(), web, "web"},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Session& s = restored[i + 1];
    EXPECT_EQ(s.id, "s20250101-000000-42-" + std::to_string(i + 1));
    EXPECT_EQ(s.label, want[i].label);
    EXPECT_EQ(s.role, SessionRole::orchestrator);
    EXPECT_EQ(s.level, want[i].level);
    EXPECT_EQ(s.project, want[i].project);
    EXPECT_EQ(s.cwd, want[i].folder);
    EXPECT_EQ(s.repo_path, want[i].repo_path);
    EXPECT_EQ(s.repo_name, want[i].repo_name);
    EXPECT_EQ(s.agent, AgentKind::claude);
    EXPECT_FALSE(s.live);
    EXPECT_FALSE(s.worktree);
    EXPECT_EQ(s.started_at, 0u);
  }
  EXPECT_EQ(r.screen_of("s20250101-000000-42-2"),
            "Orchestrator \u00b7 Shop worked in this folder before the IDE last closed.\n"
            "Its brief and its conversation are kept as they were.\n\n"
            "Resume starts it here again, continuing its conversation; or dismiss this and the folder stays.");
  EXPECT_EQ(r.told, 1);

  scan_orchestrator_folders(*r.context, sessions);  // a second scan finds them all taken
  EXPECT_EQ(sessions_snapshot(*r.context->sessions).size(), 4u);
  EXPECT_EQ(r.told, 1);
}

}  // namespace
}  // namespace morvik::ide
