/*
 * Checks the states read from real folders and git repositories made in a temporary folder, and
 * the JSON text of the whole answer. The first test is a table: each row builds one folder, and
 * repository_state's answer is compared field by field. The second sends 21 repositories through
 * the worker threads and checks stored order, key order and the answers for an error and for an
 * empty list.
 */
#include "ide/projects/repository_states.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "common/json/read.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

// The block's opening mark, and the same mark after text that is not UTF-8 or after other words.
constexpr std::string_view k_block_after_invalid = "\xFF<!-- brain:adapter:start -->";
constexpr std::string_view k_block_after_words = "x <!-- brain:adapter:start -->";

struct Expected {
  bool present;
  std::optional<std::string> branch;
  bool has_brain;
  bool unconnected;
  std::string history;
};

TEST(RepositoryStates, WhatTheDiskAndGitSayOfEachFolder) {
  TempDir dir;
  struct Row {
    std::string_view label;
    // Makes the row's folder under the given root and returns the path to look at. The rows share
    // one root, so each uses names of its own.
    std::function<stdfs::path(const stdfs::path&)> make;
    Expected expected;
  };
  const std::initializer_list<Row> rows{
      {"deleted folder", [](const stdfs::path& d) { return d / "gone"; }, {false, std::nullopt, false, false, "none"}},
      {"a file",
       [](const stdfs::path& d) {
         write_file(d / "file", "x");
         return d / "file";
       },
       {false, std::nullopt, false, false, "none"}},
      {"plain folder",
       [](const stdfs::path& d) {
         // A brain folder without a ledger: has_brain is true, but the agents do not count as
         // unconnected.
         stdfs::create_directories(d / "plain" / ".ai");
         return d / "plain";
       },
       {true, std::nullopt, true, false, "none"}},
      {"private history",
       [](const stdfs::path& d) {
         make_repository(d / "private");
         return d / "private";
       },
       {true, "main", false, false, "private"}},
      {"shared, detached",
       [](const stdfs::path& d) {
         make_repository(d / "shared");
         // On a detached HEAD, rev-parse prints "HEAD" as the branch, which must turn into no
         // branch. The remote alone makes the history shared; it is never contacted.
         sh_ok("git remote add upstream https://example.org/x && git checkout -q --detach HEAD", d / "shared");
         return d / "shared";
       },
       {true, std::nullopt, false, false, "shared"}},
      {"unborn branch",
       [](const stdfs::path& d) {
         // With no commit yet, rev-parse fails after printing the top folder, so the branch has to
         // come from symbolic-ref and the history is still private.
         sh_ok("git init -q -b trunk unborn", d);
         return d / "unborn";
       },
       {true, "trunk", false, false, "private"}},
      {"bare repository",
       [](const stdfs::path& d) {
         // There is no work tree here, so the history stays "none" although the branch is known.
         sh_ok("git init -q --bare -b trunk bare.git", d);
         return d / "bare.git";
       },
       {true, "trunk", false, false, "none"}},
      {"branch named as a remote, whose short name git would warn of",
       [](const stdfs::path& d) {
         make_repository(d / "twin");
         // The branch x and the ref refs/remotes/x/HEAD can both be meant by the short name "x";
         // the answer must still be plain "x".
         sh_ok(
             "git remote add x https://example.org/x && git update-ref refs/remotes/x/HEAD HEAD && "
             "git checkout -q -b x",
             d / "twin");
         return d / "twin";
       },
       {true, "x", false, false, "shared"}},
      {"inside another work tree",
       [](const stdfs::path& d) {
         make_repository(d / "outer");
         // Git searches upwards from the subfolder, so it reports the outer repository's branch
         // and remote as its own.
         sh_ok("git remote add origin https://example.org/o", d / "outer");
         stdfs::create_directories(d / "outer" / "sub");
         return d / "outer" / "sub";
       },
       {true, "main", false, false, "shared"}},
      {"ledger, no block anywhere",
       [](const stdfs::path& d) {
         write_file(d / "l1" / ".ai" / "DECISIONS-LEDGER.md", "#");
         // The mark differs in case only, which must not count as the block.
         write_file(d / "l1" / "CLAUDE.md", "<!-- Brain:Adapter:Start -->");
         return d / "l1";
       },
       {true, std::nullopt, true, true, "none"}},
      {"ledger, block in a later file after an invalid one",
       [](const stdfs::path& d) {
         write_file(d / "l2" / ".ai" / "DECISIONS-LEDGER.md", "#");
         // The mark is there, but the byte 0xFF before it makes the text invalid, so this file is
         // passed over and the search goes on to the copilot file, where the mark stands after
         // other words.
         write_file(d / "l2" / "AGENTS.md", k_block_after_invalid);
         write_file(d / "l2" / ".github" / "copilot-instructions.md", k_block_after_words);
         return d / "l2";
       },
       {true, std::nullopt, true, false, "none"}},
      {"ledger that is a folder",
       [](const stdfs::path& d) {
         // The right name but not a regular file, so it does not count as a ledger.
         stdfs::create_directories(d / "l3" / ".ai" / "DECISIONS-LEDGER.md");
         return d / "l3";
       },
       {true, std::nullopt, true, false, "none"}},
  };
  for (const Row& row : rows) {
    // The rows that expect no branch and history "none" for plain folders hold only while the
    // temporary folder itself lies outside any git work tree.
    const stdfs::path folder = row.make(dir.path());
    const RepositoryState state = repository_state(Repository{.path = folder.string(), .name = "n"});
    const Expected& e = row.expected;
    EXPECT_EQ(state.present, e.present) << row.label;
    EXPECT_EQ(state.branch, e.branch) << row.label;
    EXPECT_EQ(state.has_brain, e.has_brain) << row.label;
    EXPECT_EQ(state.agents_unconnected, e.unconnected) << row.label;
    EXPECT_EQ(state.history, e.history) << row.label;
  }
}

TEST(RepositoryStates, TheAnswerKeepsStoredOrderAndItsKeyOrder) {
  TempDir dir;
  std::vector<Project> projects;
  // 3 projects of 7 make 21 repositories, more than the 16 workers, so at least one thread takes
  // several. The paths run from r0 to r20, which makes a state in the wrong place visible.
  for (int p = 0; p < 3; ++p) {
    Project project{.name = "p" + std::to_string(p)};
    for (int r = 0; r < 7; ++r) {
      project.repositories.push_back(
          {.path = (dir / ("r" + std::to_string(p * 7 + r))).string(), .name = std::to_string(r)});
    }
    projects.push_back(project);
  }
  // No repositories, to show that such a project takes nothing from the flat list of states. The
  // accounts are given with github first, and the text below expects claude first.
  projects.push_back(Project{.name = "empty",
                             .accounts = {{AccountVendor::github, "gh"}, {AccountVendor::claude, "c"}},
                             .archived = Archived{5, "Ana"}});
  projects[0].repositories[0].uses = {"1"};
  // Only r0 exists on disk; the other 20 repositories are reported as not present.
  make_repository(dir / "r0");

  const ProjectsAnswer answer = project_repository_states(dir / "projects.json", projects);
  ASSERT_EQ(answer.projects.size(), 4u);
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t r = 0; r < 7; ++r)
      EXPECT_EQ(answer.projects[p].repositories[r].path, projects[p].repositories[r].path);
  }
  const std::string text = json::write_text(answer);
  const std::string first = R"({"name":"0","path":")" + (dir / "r0").string() +
                            R"(","present":true,"branch":"main","hasBrain":false,"agentsUnconnected":false,)"
                            R"("uses":["1"],"accounts":{},"history":"private"})";
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"({"name":"empty","repositories":[],"accounts":{"claude":"c","github":"gh"},)"
                             R"("archived":{"at":5,"by":"Ana"}}],"problem":null})"))
      << text;
  EXPECT_TRUE(text.starts_with(R"({"file":")" + (dir / "projects.json").string() + R"(","projects":[{"name":"p0",)"));

  // An error in place of the list becomes the problem text beside an empty project list, while a
  // list that is merely empty has a null problem.
  EXPECT_EQ(json::write_text(project_repository_states("/d/projects.json", std::unexpected("broken"))),
            R"({"file":"/d/projects.json","projects":[],"problem":"broken"})");
  EXPECT_EQ(json::write_text(project_repository_states("/d/projects.json", std::vector<Project>{})),
            R"({"file":"/d/projects.json","projects":[],"problem":null})");
}

}  // namespace
}  // namespace morvik::ide
