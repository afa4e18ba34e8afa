/*
 * Runs each edit against a Rig, a scratch context with its own data folder, store, event log and
 * recent changes. Where a test needs a starting list it writes projects.json by hand and calls
 * reload, so that the store holds it before the edit runs. Each edit is then judged by the list or
 * the sentence it answers and, where it matters, by the events, the recent changes and the file it
 * leaves behind. The last test needs no Rig, since it checks the reading of git addresses alone.
 */
#include "ide/projects/project_edits.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::k_now;
using projects_testing::Rig;
using testing::make_repository;
using testing::sh_ok;
using testing::write_file;

std::vector<std::string> names_of(const ProjectList& list) {
  std::vector<std::string> names;
  for (const Project& p : list) names.push_back(p.name);
  return names;
}

// Removal is exact while adding folds ASCII case, so the two halves of this test need different
// starting lists.
TEST(ProjectEdits, ProjectNamesAreTrimmedAndUniqueIgnoringAsciiCase) {
  Rig rig;
  EXPECT_EQ(add_project_to_list(rig.ctx, "  Shop ").value().back().name, "Shop");
  // The sentence quotes the name just asked for, "shop", and not the stored spelling "Shop".
  EXPECT_EQ(add_project_to_list(rig.ctx, "shop").error(), "There is already a project called \"shop\".");
  EXPECT_EQ(add_project_to_list(rig.ctx, " \t ").error(), "A project needs a name.");
  EXPECT_EQ(names_of(*add_project_to_list(rig.ctx, "Sh\xC3\xB3p")), (std::vector<std::string>{"Shop", "Sh\xC3\xB3p"}));
  // Two of the four calls succeeded, and a refused edit sends no notification.
  EXPECT_EQ(rig.notified.load(), 2);
  EXPECT_TRUE(rig.events().empty());

  // A hand-edited list may hold a name twice: removal takes every exact match and nothing else.
  write_file(rig.data / "projects.json", R"([[["Shop"], ["shop"], ["Shop"]]])");
  rig.reload();
  // One call takes both "Shop" entries and leaves "shop", which is why the same call right after
  // it finds nothing.
  EXPECT_EQ(names_of(*remove_project_from_list(rig.ctx, "Shop")), std::vector<std::string>{"shop"});
  EXPECT_EQ(remove_project_from_list(rig.ctx, "Shop").error(), "There is no project called \"Shop\".");
}

TEST(ProjectEdits, ARepositoryIsNamedByFolderThenOwnerThenParent) {
  Rig rig;
  // The stored name "API" takes "api" as well, since names are compared without ASCII case, so no
  // folder called api can get its plain name in "Shop". "Lab" leaves out its repositories and
  // loads as an empty project.
  write_file(
      rig.data / "projects.json",
      R"({"projects": [{"name": "Shop", "repositories": [{"path": "/x/API", "name": "API"}]}, {"name": "Lab"}]})");
  rig.reload();
  // Each folder falls one step further through the naming. The first has an origin and becomes
  // acme/api; the second has none, so the owner step is skipped and it becomes work/api; the third
  // would be api, acme/api or work/api, all taken by then, and is refused.
  const stdfs::path with_owner = rig.dir / "a" / "api";
  const stdfs::path without = rig.dir / "work" / "api";
  const stdfs::path last = rig.dir / "b" / "work" / "api";
  make_repository(with_owner);
  make_repository(without);
  make_repository(last);
  sh_ok("git remote add origin https://github.com/acme/api.git", with_owner);
  sh_ok("git remote add origin git@github.com:acme/api.git", last);

  auto first = add_repository_to_project(rig.ctx, "Shop", with_owner.string());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->second.name, "acme/api");
  EXPECT_EQ(first->first[0].repositories.back(), (Repository{.path = with_owner.string(), .name = "acme/api"}));
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Shop", without.string())->second.name, "work/api");
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Shop", last.string()).error(),
            "\"Shop\" already has repositories called api; rename one before adding another.");

  // The same folder again, written with a trailing separator, only in the same project.
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Shop", with_owner.string() + "/").error(),
            with_owner.string() + " is already part of \"Shop\".");
  // Names and folders are unique within one project only, so "Lab" takes the same folder under its
  // plain name.
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Lab", with_owner.string() + "/")->second.name, "api");
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Nope", without.string()).error(),
            "There is no project called \"Nope\".");
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Shop", (rig.dir / "gone").string()).error(),
            "There is no folder at " + (rig.dir / "gone").string() + ".");

  const std::vector<Event> events = rig.events();
  // Three adds succeeded, two in "Shop" and one in "Lab"; the four refused ones wrote no event.
  ASSERT_EQ(events.size(), 3u);
  // With no name set for the person, the event says "the person" in both its summary and its by
  // field.
  EXPECT_EQ(events[0].summary, "the person added acme/api in Shop, by hand.");
  EXPECT_EQ(events[0].kind, "project-changed");
  EXPECT_EQ(events[0].by, "the person");
  EXPECT_EQ(events[0].at, k_now);
  // The file on disk and the list in memory must agree after a mix of accepted and refused edits.
  EXPECT_EQ(deserialize_projects_file(rig.projects_json())->projects, *rig.ctx.store->projects_snapshot());

  // A plain folder typed with a "." after it is named by the folder, not ".".
  stdfs::create_directories(rig.dir / "notes");
  EXPECT_EQ(add_repository_to_project(rig.ctx, "Lab", (rig.dir / "notes" / ".").string())->second.name, "notes");
}

TEST(ProjectEdits, TakingOutRemovesOnlyThatFolderAndWaitsForItsAgents) {
  Rig rig;
  rig.set_person("Ana");
  // The two paths differ only in letter case and are two different repositories, so taking out one
  // must leave the other.
  write_file(rig.data / "projects.json",
             R"({"projects": [{"name": "Shop", "repositories": [{"path": "/src/api", "name": "api"},)"
             R"( {"path": "/src/API", "name": "API2"}]}]})");
  rig.reload();
  std::vector<std::string> sessions;
  // The lambda reads `sessions` by reference, so the assignments below change what the next edit
  // is told.
  rig.ctx.live_sessions_in_folder = [&](std::string_view) { return sessions; };

  sessions = {"s-1"};
  // The project does not exist, yet the refusal is about the agent: live sessions are asked for
  // before the list is looked at. The name "api" therefore comes from the folder's path.
  EXPECT_EQ(remove_repository_from_project(rig.ctx, "Nope", "/src/api").error(),
            "api stays in \"Nope\" while an agent is working in it (s-1). Stop it first; the repository and every "
            "worktree stay either way.");
  sessions = {"s-1", "s-2"};
  EXPECT_EQ(remove_repository_from_project(rig.ctx, "Shop", "/src/api").error(),
            "api stays in \"Shop\" while agents are working in it (s-1, s-2). Stop them first; the repository and "
            "every worktree stay either way.");
  sessions.clear();

  std::vector<std::string> briefs;
  rig.ctx.refresh_orchestrator_brief = [&](std::string_view project) { briefs.emplace_back(project); };
  // The doubled and trailing slashes give the same path key as "/src/api", so this takes out the
  // stored entry.
  auto removed = remove_repository_from_project(rig.ctx, "Shop", "/src//api/", {.approved = true, .agent = "reviewer"});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->at(0).repositories, (std::vector<Repository>{{.path = "/src/API", .name = "API2"}}));
  EXPECT_EQ(briefs, std::vector<std::string>{"Shop"});
  EXPECT_EQ(remove_repository_from_project(rig.ctx, "Shop", "/src/api").error(), "/src/api is not part of \"Shop\".");

  ASSERT_EQ(rig.events().size(), 1u);
  const Event event = rig.events()[0];
  EXPECT_EQ(event.summary, "Ana took api out in Shop, approving reviewer's proposal.");
  EXPECT_EQ(event.label, "reviewer");
  EXPECT_EQ(event.by, "Ana");
  // The recent change keeps the bare summary, without the person or the project in its text,
  // beside the same person, agent and time as the event.
  EXPECT_EQ(rig.ctx.recent_changes->of_project("Shop"),
            (std::vector<ProjectChange>{{"Shop", "took api out", "Ana", "reviewer", k_now, true}}));
}

TEST(ProjectEdits, UsesMustNameOtherRepositoriesOfTheProject) {
  Rig rig;
  write_file(rig.data / "projects.json",
             R"({"projects": [{"name": "Shop", "repositories": [{"path": "/s/web", "name": "web"},)"
             R"( {"path": "/s/api", "name": "api"}]}]})");
  rig.reload();
  struct Row {
    std::vector<std::string> uses;
    std::string error;
  };
  // An empty error marks a row that must be accepted. A repeated name is kept as given, and an
  // empty list clears what the first row set. The repository's own name and a name in another
  // letter case are both refused.
  for (const Row& row : std::initializer_list<Row>{
           {{"web", "web"}, ""},
           {{}, ""},
           {{"api"}, "\"api\" is not another repository of \"Shop\"."},
           {{"web", "Web"}, "\"Web\" is not another repository of \"Shop\"."},
       }) {
    auto set = set_repository_uses(rig.ctx, "Shop", "/s/api", row.uses);
    if (row.error.empty()) {
      ASSERT_TRUE(set) << set.error();
      // Index 1 is /s/api, the repository being edited; "web" comes first in the file.
      EXPECT_EQ(set->at(0).repositories[1].uses, row.uses);
    } else {
      EXPECT_EQ(set.error(), row.error);
    }
  }
  EXPECT_EQ(set_repository_uses(rig.ctx, "Shop", "/s/other", {}).error(), "/s/other is not part of \"Shop\".");
  EXPECT_TRUE(rig.events().empty());
}

TEST(ProjectEdits, AFailedWriteChangesNothingAndNotesNothing) {
  Rig rig;
  ASSERT_TRUE(add_project_to_list(rig.ctx, "Shop"));
  // A folder standing where projects.json belongs makes replacing the file fail, while the store
  // still holds the list it had in memory.
  stdfs::remove(rig.data / "projects.json");
  stdfs::create_directory(rig.data / "projects.json");
  stdfs::create_directories(rig.dir / "plain");
  // The folder itself is acceptable, so the refusal can only come from the write. The list, the
  // events and the recent changes must all be untouched, since notes follow a successful write
  // only.
  auto refused = add_repository_to_project(rig.ctx, "Shop", (rig.dir / "plain").string());
  EXPECT_TRUE(refused.error().starts_with("could not replace ")) << refused.error();
  EXPECT_TRUE(rig.ctx.store->projects_snapshot()->at(0).repositories.empty());
  EXPECT_TRUE(rig.events().empty());
  EXPECT_TRUE(rig.ctx.recent_changes->all().empty());
}

TEST(ProjectEdits, RecentChangesKeepTheLatestTwoHundred) {
  Rig rig;
  // Without an event log a change is still added to the recent changes.
  rig.ctx.events = nullptr;
  // This makes 201 notes, r0 to r200, one more than is kept, so only r0 falls out.
  for (int i = 0; i < 201; ++i) note_project_change(rig.ctx, "P", "added r" + std::to_string(i), {});
  const auto all = rig.ctx.recent_changes->all();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().summary, "added r1");
  EXPECT_EQ(all.back().summary, "added r200");
}

TEST(OwnerOfGitAddress, ThePieceBeforeTheNameUnlessItIsAHost) {
  struct Row {
    std::string_view address;
    std::optional<std::string> owner;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"https://github.com/acme/api", "acme"},
           {"https://github.com/acme/api.git/", "acme"},
           {"git@github.com:acme/api.git", "acme"},
           {"acme/api", "acme"},
           {"https://github.com/api", std::nullopt},
           {"api", std::nullopt},
           {"/api", std::nullopt},
       }) {
    EXPECT_EQ(owner_of_git_address(row.address), row.owner) << row.address;
  }
}

}  // namespace
}  // namespace morvik::ide
