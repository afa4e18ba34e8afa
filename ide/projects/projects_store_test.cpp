/*
 * Exercises the store against real files in temporary folders: loading, failed writes, an edit
 * that throws, the moment of notification and many threads at once. Most cases drive `change` with
 * small lambdas and then compare three things that must agree: the list in memory, the file on
 * disk and the number of notifications. The last case goes through the project edits instead,
 * using the shared rig. Several expected sentences hold POSIX error numbers and texts, so they
 * depend on the platform.
 */
#include "ide/projects/projects_store.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::Rig;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Accepts any name, even one already in the list, so a failure in a test using it comes from the
// store and not from the edit.
std::expected<void, std::string> add_named(std::vector<Project>& list, std::string name) {
  list.push_back(Project{.name = std::move(name)});
  return {};
}

TEST(ProjectsStore, LoadingGivesTheListOrTheErrorThatStandsForTheRun) {
  TempDir dir;
  const std::string file = (dir / "projects.json").string();
  EXPECT_EQ(load_projects_file(dir.path()), std::vector<Project>{});
  // Loading an absent file must not create it.
  EXPECT_FALSE(stdfs::exists(file));

  write_file(file, "");
  EXPECT_EQ(load_projects_file(dir.path()).error(),
            file + " could not be read (EOF while parsing a value at line 1 column 0); it has been left untouched");
  write_file(file, R"({"projects": [{"name": "a", "archived": {"at": -1, "by": ""}}]})");
  EXPECT_EQ(load_projects_file(dir.path()).error(),
            file +
                " could not be read (invalid value: integer `-1`, expected u64 at line 1 column 49); it has been left "
                "untouched");
  stdfs::remove(file);
  // A folder in the file's place exists but cannot be read, which separates the "could not be
  // opened" error from the empty list of a missing file.
  stdfs::create_directory(file);
  EXPECT_EQ(load_projects_file(dir.path()).error(), file + " could not be opened (Is a directory (os error 21))");
}

// Stands in for a file damaged by a partial write: no cut may load as a shorter list that looks
// valid.
TEST(ProjectsStore, AFileCutAtAnyLengthLoadsAsAnErrorOrAsAList) {
  TempDir dir;
  const std::vector<Project> projects{
      Project{.name = "Shop",
              .repositories =
                  {{.path = "/src/api", .name = "api", .uses = {"web"}, .accounts = {{AccountVendor::codex, "c"}}},
                   {.path = "/src/web", .name = "web"}},
              .archived = Archived{7, "Ana"},
              .records = RecordsFolder{"/records", 8, "Ana"}},
      Project{.name = "Lab"}};
  const std::string whole = serialize_projects_file(projects);
  // The bound is inclusive, so the run goes from the empty file to the complete one. Dropping one
  // byte loses just the final line feed; dropping two loses the closing brace, and the text no
  // longer parses.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    write_file(dir / "projects.json", whole.substr(0, length));
    auto loaded = load_projects_file(dir.path());
    if (loaded) {
      // Only the whole text, or the whole text without its final line feed, is a complete file.
      EXPECT_GE(length, whole.size() - 1);
      EXPECT_EQ(*loaded, projects);
    } else {
      EXPECT_TRUE(loaded.error().ends_with("; it has been left untouched")) << length << ": " << loaded.error();
    }
  }
}

TEST(ProjectsStore, AFailedWriteKeepsTheListAndTellsNobody) {
  TempDir dir;
  int notified = 0;
  ProjectsStore store(dir / "projects.json", std::vector<Project>{}, [&] { ++notified; });
  ASSERT_TRUE(store.change([](auto& list) { return add_named(list, "Shop"); }));
  EXPECT_EQ(notified, 1);

  // A folder where the file should be: the rename cannot replace it.
  stdfs::remove(dir / "projects.json");
  stdfs::create_directory(dir / "projects.json");
  auto refused = store.change([](auto& list) { return add_named(list, "Lab"); });
  EXPECT_EQ(refused.error(),
            "could not replace " + (dir / "projects.json").string() + " (Is a directory (os error 21))");
  // Still the one project "Shop": the edit had added "Lab" to the copy, which was dropped when the
  // write failed.
  EXPECT_EQ(store.projects_snapshot()->size(), 1u);
  EXPECT_EQ(notified, 1);
  // The one entry left is the folder made above, so the temporary file was cleaned up after the
  // failed rename.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1) << "no sibling left";

  // A plain file used as a parent folder makes creating `data` fail, which reaches the writer's
  // folder step before any text is written.
  write_file(dir / "blocker", "");
  ProjectsStore nested(dir / "blocker" / "data" / "projects.json", std::vector<Project>{});
  EXPECT_EQ(nested.change([](auto& list) { return add_named(list, "x"); }).error(),
            "could not create " + (dir / "blocker" / "data").string() + " (Not a directory (os error 20))");

  // An edit's own refusal writes nothing.
  auto own = store.change([](auto&) -> std::expected<void, std::string> { return std::unexpected("no"); });
  EXPECT_EQ(own.error(), "no");
}

TEST(ProjectsStore, AnEditThatThrowsLeavesTheStoreUnavailable) {
  TempDir dir;
  ProjectsStore store(dir / "projects.json", std::vector<Project>{});
  // The exception leaves `change` while the lock is held, which breaks the lock for good; reads
  // and further changes then answer the same sentence. No file appears, because the edit runs
  // before the write.
  EXPECT_THROW(store.change([](auto&) -> std::expected<void, std::string> { throw std::runtime_error("bug"); }),
               std::runtime_error);
  EXPECT_EQ(store.projects_snapshot().error(), "the project list is unavailable");
  EXPECT_EQ(store.change([](auto& list) { return add_named(list, "x"); }).error(), "the project list is unavailable");
  EXPECT_FALSE(stdfs::exists(dir / "projects.json"));
}

TEST(ProjectsStore, TheNotifierRunsOnceTheLockIsReleased) {
  TempDir dir;
  std::shared_ptr<ProjectsStore> store;
  bool reached = false;
  // The lambda captures `store` by reference because the pointer is assigned only after the store
  // has been built; it is filled by the time a change calls the notifier.
  store = std::make_shared<ProjectsStore>(dir / "projects.json", std::vector<Project>{}, [&] {
    // Another thread must be able to take the lock while the notifier runs.
    auto other = std::async(std::launch::async, [&] { return store->projects_snapshot(); });
    // The size of 1 also shows that the new list is in place before the notifier runs.
    reached = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready && other.get()->size() == 1;
  });
  ASSERT_TRUE(store->change([](auto& list) { return add_named(list, "Shop"); }));
  EXPECT_TRUE(reached);
}

TEST(ProjectsStore, ConcurrentRepositoryEditsLeaveTheFileEqualToMemory) {
  Rig rig;
  ASSERT_TRUE(add_project_to_list(rig.ctx, "Shop"));
  constexpr int k_threads = 8;
  constexpr int k_each = 6;
  for (int t = 0; t < k_threads; ++t) {
    for (int i = 0; i < k_each; ++i)
      stdfs::create_directories(rig.dir / ("t" + std::to_string(t)) / ("r" + std::to_string(i)));
  }
  // Starts at 1 for the "Shop" project added above, which notified once already.
  std::atomic<int> changes{1};
  {
    // The inner block makes the threads join at its end, so the checks below see finished work.
    std::vector<std::jthread> threads;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < k_each; ++i) {
          const stdfs::path folder = rig.dir / ("t" + std::to_string(t)) / ("r" + std::to_string(i));
          if (add_repository_to_project(rig.ctx, "Shop", folder.string())) ++changes;
          // Takes out folders 0, 2 and 4 again. Each thread touches only its own folders, so the
          // outcome does not depend on the interleaving.
          if (i % 2 == 0 && remove_repository_from_project(rig.ctx, "Shop", folder.string())) ++changes;
        }
      });
    }
  }
  auto memory = rig.ctx.store->projects_snapshot();
  ASSERT_TRUE(memory);
  const auto& repositories = memory->at(0).repositories;
  // 8 threads add 6 folders each, 48 in all, and take out 3 each, 24 in all, which leaves 24. With
  // the first project that makes 1 + 48 + 24 = 73 changes.
  EXPECT_EQ(repositories.size(), static_cast<std::size_t>(k_threads * k_each / 2));
  EXPECT_EQ(deserialize_projects_file(rig.projects_json())->projects, *memory);
  // Each successful edit must notify exactly once, and refused ones not at all.
  EXPECT_EQ(rig.notified.load(), changes.load());
  // Names follow the naming rule under contention: every r0..r5 name is taken once, then
  // "{parent}/{name}" for the later ones.
  std::set<std::string> names;
  for (const Repository& r : repositories) EXPECT_TRUE(names.insert(r.name).second) << r.name;
}

}  // namespace
}  // namespace morvik::ide
