/*
 * Checks the suggested folder name, the suggestion as the command answers it, and whole starts on
 * a real disk with real git. HOME is pointed into the Rig's folder wherever the default clone
 * folder is used, so suggestions land in a scratch place. The start tests go from success to
 * refusals that make nothing, and then to failures after the folder was made, where the disk, the
 * list and the events must be as before.
 */
#include "ide/projects/project_start.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/json/read.hpp"
#include "ide/projects/projects_test_support.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::path_with;
using projects_testing::Rig;
using projects_testing::ScopedEnv;
using projects_testing::write_script;
using testing::make_repository;
using testing::sh_ok;
using testing::write_file;

std::vector<std::string> started_names(const ProjectList& list) {
  std::vector<std::string> names;
  for (const Project& p : list) names.push_back(p.name);
  return names;
}

// Lets one comparison check both which events were written and in what order.
std::vector<std::string> kinds_of(const std::vector<Event>& events) {
  std::vector<std::string> kinds;
  for (const Event& e : events) kinds.push_back(e.kind);
  return kinds;
}

TEST(SuggestProjectFolder, CleansTheNameIntoOneFolderName) {
  struct Row {
    std::string_view name;
    std::string_view folder;
  };
  // Unsafe characters are dropped, not replaced, so "a/b:c?" becomes "abc". U+0085 counts as a
  // control character and goes before white space is collapsed, so it leaves no space in "xyz". A
  // device name is one digit after COM or LPT, zero included, which lets "COM10" and "CONSOLE"
  // through unchanged.
  for (const Row& row : std::initializer_list<Row>{
           {"  My   Shop  ", "My Shop"},
           {"a/b:c?", "abc"},
           {"Report...", "Report"},
           {"...", "Project"},
           {" \t", "Project"},
           {"\"*<>|\\", "Project"},
           {"Caf\u00e9 \u65e5\u672c", "Caf\u00e9 \u65e5\u672c"},
           {"x\x01y\u0085z", "xyz"},
           {"con", "con project"},
           {"Aux.txt", "Aux.txt project"},
           {"COM7", "COM7 project"},
           {"LPT0", "LPT0 project"},
           {"COM10", "COM10"},
           {"CONSOLE", "CONSOLE"},
       }) {
    EXPECT_EQ(suggest_project_folder(row.name, "/home/ana/Morvik"), stdfs::path("/home/ana/Morvik") / row.folder)
        << row.name;
  }
}

TEST(ProjectFolderSuggest, TakenOnlyWhenTheFolderHoldsSomething) {
  Rig rig;
  // The default clone folder is Morvik under HOME, so this moves the suggestion into the test's
  // own folder.
  ScopedEnv home("HOME", (rig.dir / "home").string());
  const stdfs::path morvik = rig.dir / "home" / "Morvik";
  // Comparing the text fixes the field names and their order; at this point neither folder exists.
  EXPECT_EQ(json::write_text(project_folder_suggest("  Shop ")),
            "{\"folder\":\"" + (morvik / "Shop").string() + "\",\"home\":\"" + morvik.string() + "\",\"taken\":false}");
  stdfs::create_directories(morvik / "Shop");
  EXPECT_FALSE(project_folder_suggest("Shop").taken);
  // A hidden, empty file is an entry like any other and makes the folder taken.
  write_file(morvik / "Shop" / ".hidden", "");
  EXPECT_TRUE(project_folder_suggest("Shop").taken);
  write_file(morvik / "Lab", "a file");
  // A plain file at the suggested path is not a folder that holds something, so it does not count
  // as taken.
  EXPECT_FALSE(project_folder_suggest("Lab").taken);
}

TEST(ProjectStart, APrivateHistoryInTheSuggestedFolder) {
  Rig rig;
  rig.set_person("Ana");
  ScopedEnv home("HOME", (rig.dir / "home").string());
  // Blanks surround every argument: the name and the keep choice are trimmed, and a blank folder
  // means the suggested one.
  auto started = project_start(rig.ctx, " Shop ", std::string("  "), " private ");
  ASSERT_TRUE(started) << started.error();
  const stdfs::path folder = rig.dir / "home" / "Morvik" / "Shop";
  EXPECT_EQ(started->arrival.path, folder.string());
  EXPECT_EQ(started->arrival.history, "private");
  EXPECT_EQ(started->arrival.branch, "main");
  ASSERT_EQ(started->projects.projects.size(), 1u);
  EXPECT_EQ(started->projects.projects[0].name, "Shop");
  EXPECT_EQ(started->projects.projects[0].repositories.at(0).history, "private");

  const std::vector<Event> events = rig.events();
  // Adding the repository writes the first event. The history began before that, but its event
  // waits until the repository is in the list.
  EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"project-changed", "history-started", "project-started"}));
  EXPECT_EQ(events.back().summary,
            "Ana started Shop in " + folder.string() + ", with a private history, never pushed.");
  EXPECT_EQ(events.back().project, "Shop");
  EXPECT_EQ(events.back().by, "Ana");

  // A name taken in any letter case is refused before any folder is made.
  auto again = project_start(rig.ctx, "shop", (rig.dir / "other").string(), "plain");
  EXPECT_EQ(again.error(), "There is already a project called \"shop\".");
  EXPECT_FALSE(stdfs::exists(rig.dir / "other"));
}

TEST(ProjectStart, AFolderInsideAWorkTreeStaysPlain) {
  Rig rig;
  const stdfs::path repo = rig.dir / "repo";
  make_repository(repo);
  // docs does not exist yet. The start makes it, and git then finds the work tree of `repo` around
  // it, so no second repository is begun inside the first.
  auto started = start_project_with_folder(rig.ctx, "Docs", (repo / "docs").string(), KeepChoice::private_history);
  ASSERT_TRUE(started) << started.error();
  EXPECT_FALSE(stdfs::exists(repo / "docs" / ".git"));
  // The arrival names the top of the work tree and not the docs folder that was asked for.
  EXPECT_EQ(started->second.path, repo.string());
  EXPECT_TRUE(rig.events().back().summary.ends_with(", as a plain folder.")) << rig.events().back().summary;
}

TEST(ProjectStart, RefusalsBeforeAnythingIsMade) {
  Rig rig;
  write_file(rig.dir / "a-file", "x");
  write_file(rig.dir / "busy" / "notes.txt", "x");
  struct Row {
    std::string_view name;
    std::string folder;
    std::string_view keep;
    std::string sentence;
  };
  // Each row gets one check further than the row before: the keep choice, the name, a file in the
  // way, a folder with things in it, and last the making of the folder. In the last row the path
  // lies below a file, so it looks missing and creating it fails with the system's own error.
  for (const Row& row : std::initializer_list<Row>{
           {"Shop", (rig.dir / "new").string(), "Private",
            "\"Private\" is not a choice for a folder with no history: a private history (private), or a plain folder "
            "(plain)."},
           {"  ", (rig.dir / "new").string(), "plain", "A project needs a name."},
           {"Shop", (rig.dir / "a-file").string(), "plain",
            (rig.dir / "a-file").string() + " is a file, not a folder. Choose another place."},
           {"Shop", (rig.dir / "busy").string(), "plain",
            "There is already a folder at " + (rig.dir / "busy").string() +
                " with things in it. Choose another place, or add that folder to a project as it is."},
           {"Shop", (rig.dir / "a-file" / "below").string(), "plain",
            "Couldn't make the folder " + (rig.dir / "a-file" / "below").string() +
                " (Not a directory (os error 20))."},
       }) {
    auto refused = project_start(rig.ctx, row.name, row.folder, row.keep);
    ASSERT_FALSE(refused) << row.sentence;
    EXPECT_EQ(refused.error(), row.sentence);
  }
  // The first two rows name this folder, and both were refused before any folder was made.
  EXPECT_FALSE(stdfs::exists(rig.dir / "new"));
  EXPECT_TRUE(rig.ctx.store->projects_snapshot()->empty());
  EXPECT_TRUE(rig.events().empty());
}

TEST(ProjectStart, AFailedStartLeavesTheDiskAndTheListAsTheyWere) {
  Rig rig;
  // Every folder under an agents' worktree folder that is itself a work tree is refused as a
  // repository, so the start fails at its last step.
  make_repository(rig.ctx.worktree_folder);
  // Neither `deep` nor `new` exists, so the start makes both and the undo has to remove both, the
  // inner one first. The worktree folder around them was there before and stays.
  const stdfs::path made = rig.ctx.worktree_folder / "deep" / "new";
  auto refused = start_project_with_folder(rig.ctx, "Made", made.string(), KeepChoice::plain);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("is an agent's worktree"), std::string::npos) << refused.error();
  EXPECT_FALSE(stdfs::exists(rig.ctx.worktree_folder / "deep"));
  EXPECT_TRUE(started_names(*rig.ctx.store->projects_snapshot()).empty());

  // This folder is there and empty, so the start uses it without making anything. The same late
  // failure must leave it in place while the project still goes out of the list.
  const stdfs::path chosen = rig.ctx.worktree_folder / "chosen";
  stdfs::create_directories(chosen);
  EXPECT_FALSE(start_project_with_folder(rig.ctx, "Chosen", chosen.string(), KeepChoice::plain));
  EXPECT_TRUE(stdfs::is_directory(chosen));
  EXPECT_TRUE(started_names(*rig.ctx.store->projects_snapshot()).empty());

  // A private history that cannot start: git itself refuses.
  const auto git = platform::find_program("git");
  ASSERT_TRUE(git);
  // Only a command with the argument init fails. Others, such as the rev-parse that looks for a
  // work tree, still reach real git, so the start gets as far as beginning the history.
  write_script(rig.dir / "bin" / "git",
               "for a in \"$@\"; do [ \"$a\" = init ] && { echo 'fatal: cannot init here' >&2; exit 128; }; done\n"
               "exec " +
                   git->string() + " \"$@\"\n");
  ScopedEnv path("PATH", path_with(rig.dir / "bin"));
  const stdfs::path fresh = rig.dir / "fresh";
  auto failed = start_project_with_folder(rig.ctx, "Fresh", fresh.string(), KeepChoice::private_history);
  ASSERT_FALSE(failed);
  // The sentence is what git wrote to its error output, passed on unchanged.
  EXPECT_EQ(failed.error(), "fatal: cannot init here");
  // The start had made this folder and the failed init left it empty, so the undo can remove it.
  EXPECT_FALSE(stdfs::exists(fresh));
  EXPECT_TRUE(started_names(*rig.ctx.store->projects_snapshot()).empty());
  EXPECT_EQ(kinds_of(rig.events()), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvik::ide
