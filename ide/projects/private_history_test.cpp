/*
 * Runs real git in temporary folders and checks the result with git's own commands: what was
 * committed, by whom, and with which message. One test goes through history_start and follows the
 * event and the projects answer; another calls start_private_history alone to vary the author; the
 * last covers refusals. Environment variables steer git, so each is set before the call that
 * starts it.
 */
#include "ide/projects/private_history.hpp"

#include <gtest/gtest.h>

#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::Rig;
using projects_testing::ScopedEnv;
using testing::make_repository;
using testing::read_file;
using testing::sh_ok;
using testing::write_file;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(PrivateHistory, TheFirstCommitHoldsTheFolderWithoutWhatToolsRebuild) {
  Rig rig;
  rig.set_person("  Ana  ");
  const stdfs::path shop = rig.dir / "shop";
  write_file(shop / "index.html", "<p>");
  // dist is not among the excluded folders, so it must be committed; the nested __pycache__ must
  // not.
  write_file(shop / "dist" / "app.js", "x");
  write_file(shop / "node_modules" / "lib" / "index.js", "x");
  write_file(shop / "src" / "__pycache__" / "a.pyc", "x");
  // The repository's exclude file comes from git's template; one without a final line feed keeps
  // its last line.
  write_file(rig.dir / "template" / "info" / "exclude", "*.log");
  // Kept out by the template's pattern, which proves that the line survived the append.
  write_file(shop / "debug.log", "x");
  ASSERT_TRUE(add_project_to_list(rig.ctx, "Shop"));
  ASSERT_TRUE(add_repository_to_project(rig.ctx, "Shop", shop.string()));

  // git init fills the new .git from this template folder, so the variable has to be set first.
  ScopedEnv templates("GIT_TEMPLATE_DIR", (rig.dir / "template").string());
  auto answer = history_start(rig.ctx, shop.string());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->projects.size(), 1u);
  const RepositoryState& state = answer->projects[0].repositories.at(0);
  EXPECT_EQ(state.history, "private");
  EXPECT_EQ(state.branch, "main");

  EXPECT_EQ(sh_ok("git ls-files", shop), "dist/app.js\nindex.html\n");
  EXPECT_EQ(read_file(shop / ".git" / "info" / "exclude"),
            "*.log\n# Folders a tool rebuilds, kept out of this private history by the Morvik IDE.\n"
            "node_modules/\n.venv/\nvenv/\n__pycache__/\n.next/\n");
  // The configured git user signs the commit although a person is set; the person's name goes to
  // the event instead.
  EXPECT_EQ(trimmed(sh_ok("git log --format=%an%n%B", shop)),
            "Morvik Test\nPrivate history started by the Morvik IDE\n\nThe folder as it was when its history began. "
            "This history has no remote and is never pushed.");
  EXPECT_EQ(sh_ok("git remote", shop), "");

  const std::string head = trimmed(sh_ok("git rev-parse HEAD", shop));
  const std::vector<Event> events = rig.events();
  ASSERT_FALSE(events.empty());
  const Event& started = events.back();
  EXPECT_EQ(started.kind, "history-started");
  EXPECT_EQ(started.summary,
            "shop began a private history (" + head.substr(0, 7) + "); it has no remote and is never pushed.");
  // The event carries the full path, while the summary uses the folder's last component.
  EXPECT_EQ(started.repository, shop.string());
  EXPECT_EQ(started.by, "Ana");
  // The folder belongs to a project here, but the event is tied to the repository alone.
  EXPECT_EQ(started.project, std::nullopt);

  // A second start finds the history and stops.
  EXPECT_EQ(history_start(rig.ctx, shop.string()).error(), shop.string() + " already keeps a history in git.");
}

TEST(PrivateHistory, WithoutAGitIdentityTheCommitIsTheIDEsOwn) {
  Rig rig;
  write_file(rig.dir / "empty-config", "");
  // An empty global configuration leaves git without a user name, so that the fallback branch
  // runs.
  ScopedEnv config("GIT_CONFIG_GLOBAL", (rig.dir / "empty-config").string());
  const stdfs::path empty = rig.dir / "empty";
  stdfs::create_directories(empty);
  auto commit = start_private_history(empty, " \t");
  ASSERT_TRUE(commit) << commit.error();
  // A SHA-1 id in hexadecimal, without the line feed git prints.
  EXPECT_EQ(commit->size(), 40u);
  EXPECT_EQ(sh_ok("git log --format='%an <%ae>|%H'", empty),
            "Morvik IDE <private-history@morvik.invalid>|" + *commit + "\n");
  EXPECT_EQ(sh_ok("git ls-files", empty), "");

  const stdfs::path named = rig.dir / "named";
  stdfs::create_directories(named);
  ASSERT_TRUE(start_private_history(named, " Ana Lovelace "));
  EXPECT_EQ(sh_ok("git log --format=%an", named), "Ana Lovelace\n");
}

TEST(PrivateHistory, RefusesWhatIsNotAFolderOfItsOwn) {
  Rig rig;
  const stdfs::path repo = rig.dir / "repo";
  make_repository(repo);
  stdfs::create_directories(repo / "inner");
  write_file(rig.dir / "a-file", "x");
  for (const auto& [folder, sentence] : std::initializer_list<std::pair<stdfs::path, std::string>>{
           {rig.dir / "a-file", (rig.dir / "a-file").string() + " is not a folder."},
           {rig.dir / "missing", (rig.dir / "missing").string() + " is not a folder."},
           {repo / "inner", (repo / "inner").string() + " already keeps a history in git."},
       }) {
    auto refused = history_start(rig.ctx, folder.string());
    ASSERT_FALSE(refused) << folder;
    EXPECT_EQ(refused.error(), sentence);
  }
  // The refusal comes before git init, so no nested repository appears.
  EXPECT_FALSE(stdfs::exists(repo / "inner" / ".git"));
  // history_start returns before recording when the start fails.
  EXPECT_TRUE(rig.events().empty());
}

}  // namespace
}  // namespace morvik::ide
