// Adding work from a typed source, driven through the command tool on a data folder as the
// interface would drive it.

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

// Each command is a separate process, so the project made by the first call reaches the later ones
// only through the shared data folder and HOME. The order matters: the last call is refused
// because the one before it added the same URL.
TEST(SourcesCommands, AProjectStartedPrivateThenARepositoryClonedIntoIt) {
  testing::TempDir dir;
  testing::make_repository(dir / "work");
  // The last two path parts give the clone its place: remote/acme/tool.git is expected at
  // Morvik/acme/tool under the home, without the .git suffix.
  testing::sh_ok("git clone -q --bare work remote/acme/tool.git", dir.path());
  const std::string url = "file://" + (dir / "remote" / "acme" / "tool.git").string();
  const std::string home = (dir / "home").string();
  const std::string prefix = "HOME=" + home + " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() + " " +
                             testing::ide_cmd_program() + " --data " + (dir / "data").string() + " ";
  // Single quotes carry the JSON's double quotes through the shell, so args must hold no single
  // quote itself. Dropping stderr leaves only stdout for the exact comparison below.
  const auto run = [&](std::string_view command, std::string_view args) {
    return testing::sh(prefix + std::string(command) + " '" + std::string(args) + "' 2>/dev/null");
  };

  auto started = run("project_start", R"({"name": "Shop", "keep": "private"})");
  ASSERT_EQ(started.status, 0) << started.output;
  EXPECT_NE(started.output.find("\"path\":\"" + home + "/Morvik/Shop\""), std::string::npos) << started.output;
  EXPECT_NE(started.output.find("\"history\":\"private\"}}"), std::string::npos) << started.output;

  auto read = run("source_read", "{\"project\": \"Shop\", \"input\": \"acme/api\"}");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.output, "{\"kind\":\"remote\",\"name\":\"api\",\"path\":\"" + home +
                             "/Morvik/acme/api\",\"arrival\":null,\"cloneUrl\":\"https://github.com/acme/api.git\","
                             "\"web\":\"https://github.com/acme/api\",\"home\":\"" +
                             home + "/Morvik\",\"alreadyHere\":false,\"problem\":null}\n");

  auto added = run("repository_add_from", "{\"project\": \"Shop\", \"input\": \"" + url + "\"}");
  EXPECT_EQ(added.status, 0) << added.output;
  EXPECT_NE(added.output.find("{\"name\":\"tool\",\"path\":\"" + home + "/Morvik/acme/tool\""), std::string::npos)
      << added.output;

  // Spelled out instead of using run, which discards stderr: here both streams are merged, so the
  // refusal must be the only text on either.
  auto again = testing::sh(prefix + "repository_add_from '{\"project\": \"Shop\", \"input\": \"" + url + "\"}' 2>&1");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.output, "tool is already part of \"Shop\".\n");
}

}  // namespace
}  // namespace morvik
