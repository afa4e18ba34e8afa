#include "ide/projects/examine.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

struct Fixture {
  TempDir dir;
  stdfs::path repo = dir / "work" / "app";
  stdfs::path worktrees = dir / "worktrees";
  Fixture() { make_repository(repo); }
};

TEST(ReadArrival, ASubfolderIsExaminedAsItsRepository) {
  Fixture f;
  stdfs::create_directories(f.repo / "src" / "deep");
  stdfs::create_directories(f.repo / ".ai");
  write_file(f.repo / "design" / "tokens.css", ":root{}");
  write_file(f.repo / "package.json", R"({"scripts": {"start": "x", "dev": "y"}})");
  auto arrival = read_arrival(f.repo / "src" / "deep", f.worktrees);
  ASSERT_TRUE(arrival) << arrival.error();
  EXPECT_EQ(*arrival, (Arrival{.path = f.repo.string(),
                               .name = "app",
                               .branch = "main",
                               .has_brain = true,
                               .preview = "npm run dev",
                               .tokens = true,
                               .left_worktrees = 0,
                               .remote = std::nullopt,
                               .history = "private"}));

  sh_ok("git checkout -q --detach HEAD", f.repo);
  EXPECT_EQ(read_arrival(f.repo, f.worktrees)->branch, std::nullopt);
}

TEST(ReadArrival, WorktreesAreRefusedAndNameTheirMainCheckout) {
  Fixture f;
  sh_ok("git worktree add -q -b morvik/one " + (f.worktrees / "app-one").string(), f.repo);
  sh_ok("git worktree add -q -b morvik/two " + (f.worktrees / "app-two").string(), f.repo);
  sh_ok("git worktree add -q -b feature " + (f.worktrees / "app-feature").string(), f.repo);
  sh_ok("git worktree add -q -b morvik/elsewhere " + (f.dir / "elsewhere").string(), f.repo);

  const std::string refusal =
      " is an agent's worktree \u2014 its own copy of another repository, not a repository of its own.";
  const std::string hint = " Add " + f.repo.string() + " instead.";
  // Under the worktree folder, and a linked worktree anywhere else.
  EXPECT_EQ(read_arrival(f.worktrees / "app-one", f.worktrees).error(),
            (f.worktrees / "app-one").string() + refusal + hint);
  EXPECT_EQ(read_arrival(f.dir / "elsewhere", f.worktrees).error(), (f.dir / "elsewhere").string() + refusal + hint);
  // Only the two "morvik/" worktrees inside the worktree folder count as left there.
  EXPECT_EQ(read_arrival(f.repo, f.worktrees)->left_worktrees, 2u);
  // A folder that merely shares the worktree folder's name as a prefix is not under it.
  const stdfs::path beside = f.dir / "worktrees-other";
  make_repository(beside);
  EXPECT_TRUE(read_arrival(beside, f.worktrees));
}

TEST(ReadArrival, OriginsBecomeTheirPageOrStayAsGitGivesThem) {
  struct Row {
    std::string_view remotes;
    std::optional<std::string> remote;
    std::string history;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"git remote add origin git@github.com:Acme/Shop-API.git", "https://github.com/Acme/Shop-API", "shared"},
           {"git remote add origin https://user@GitHub.com/acme/api/", "https://github.com/acme/api", "shared"},
           {"git remote add origin https://git.example.org/team/api.git", "https://git.example.org/team/api.git",
            "shared"},
           {"git remote add origin https://ana:s3cret@git.example.org/team/api.git",
            "https://git.example.org/team/api.git", "shared"},
           {"git remote add upstream https://github.com/acme/api", std::nullopt, "shared"},
           {"true", std::nullopt, "private"},
       }) {
    Fixture f;
    sh_ok(row.remotes, f.repo);
    auto arrival = read_arrival(f.repo, f.worktrees);
    ASSERT_TRUE(arrival) << arrival.error();
    EXPECT_EQ(arrival->remote, row.remote) << row.remotes;
    EXPECT_EQ(arrival->history, row.history) << row.remotes;
  }
}

TEST(ReadArrival, PlainFoldersAndWhatIsNotAFolder) {
  TempDir dir;
  const stdfs::path plain = dir / "notes";
  stdfs::create_directories(plain / ".ai");
  stdfs::create_directories(plain / "design" / "tokens.json");  // a folder by that name is no tokens file
  write_file(plain / "package.json", R"({"scripts": {"dev": null}})");
  auto arrival = read_arrival(plain, dir / "worktrees");
  ASSERT_TRUE(arrival) << arrival.error();
  EXPECT_EQ(*arrival, (Arrival{.path = plain.string(),
                               .name = "notes",
                               .branch = std::nullopt,
                               .has_brain = true,
                               .preview = "npm run dev",
                               .tokens = false,
                               .history = "none"}));
  // A folder typed with a "." after it is named by the folder; one ending in ".." has no name.
  EXPECT_EQ(read_arrival(plain / ".", dir / "worktrees")->name, "notes");
  EXPECT_EQ(read_arrival(plain / "..", dir / "worktrees")->name, "");

  EXPECT_EQ(read_arrival(dir / "missing", dir.path()).error(),
            "There is no folder at " + (dir / "missing").string() + ".");
  write_file(dir / "file.txt", "x");
  EXPECT_EQ(read_arrival(dir / "file.txt", dir.path()).error(),
            (dir / "file.txt").string() + " is a file, not a folder.");
}

TEST(PackagePreviewCommand, DevThenStartThenNothing) {
  struct Row {
    std::string_view package;
    std::optional<std::string> command;
  };
  for (const Row& row : std::initializer_list<Row>{
           {R"({"scripts": {"start": "a", "dev": "b"}})", "npm run dev"},
           {R"({"scripts": {"start": "a"}})", "npm run start"},
           {R"({"scripts": {"build": "a"}})", std::nullopt},
           {R"({"scripts": ["dev"]})", std::nullopt},
           {R"([1])", std::nullopt},
           {"{not json", std::nullopt},
       }) {
    TempDir dir;
    write_file(dir / "package.json", row.package);
    EXPECT_EQ(package_preview_command(dir.path()), row.command) << row.package;
  }
  TempDir empty;
  EXPECT_EQ(package_preview_command(empty.path()), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
