// Starting an agent an installed extension contributes, through the command table of a program
// started without a window: each refusal in its order, then the agent started from this
// computer's PATH in a real pseudo-terminal as a terminal session in the person's repository.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ide/app/headless_test_support.hpp"
#include "ide/git/git.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace extension_agent_test {

using Json = nlohmann::json;
using morvik::testing::write_file;

constexpr std::string_view k_spawn =
    R"({"process:spawn":{"run":[{"program":"helper-agent","args":["--serve"]}],"why":"to run the helper"}})";

void install_helper(const std::filesystem::path& extensions, bool enabled, std::string_view granted) {
  write_file(extensions / "morvik.helper" / "manifest.json",
             R"({"id":"morvik.helper","name":"Helper","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
             R"("kind":["pack"],"permissions":)" +
                 std::string(k_spawn) +
                 R"(,"contributes":{"agents":[{"id":"helper","name":"Helper","program":"helper-agent",)"
                 R"("args":["--serve"]}]}})");
  write_file(extensions / "morvik.helper" / "choices.json",
             std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"granted":)" + std::string(granted) +
                 R"(,"grantedAt":1,"grantedBy":"Ada","contentHash":"h"})");
}

TEST(ExtensionAgent, StartsOnlyWhatWasGrantedInTheRepositoryOfAProjectFromThePath) {
  morvik::testing::TempDir dir;
  const auto repo = dir / "notes-repo";
  std::filesystem::create_directories(repo);
  ASSERT_TRUE(run_git(repo, {"init", "-q", "-b", "main"}));
  write_file(
      dir / "data" / "projects.json",
      Json{{"projects", {{{"name", "P"}, {"repositories", {{{"name", "notes"}, {"path", repo.string()}}}}}}}}.dump());
  const auto extensions = dir / "data" / "extensions";
  install_helper(extensions, true, k_spawn);
  // The agent: a script on a PATH of the test's own, which says it runs and waits.
  const auto bin = dir / "bin";
  write_file(bin / "helper-agent", "#!/bin/sh\necho \"helper $*\" > \"$PWD/helper.out\"\nexec sleep 600\n");
  std::filesystem::permissions(bin / "helper-agent", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  auto ide = test::start_headless_in(dir.path());
  const auto start = [&](const std::string& id, const std::string& agent, const std::string& repository) {
    return ide->call("extensions_start_agent", Json{{"id", id}, {"agent", agent}, {"repository", repository}}.dump());
  };
  const struct {
    std::string id, agent, repository, said;
  } refused[] = {
      {"morvik.none", "helper", repo.string(), "morvik.none is not installed."},
      {"morvik.helper", "other", repo.string(), "Helper adds no agent called other."},
      {"morvik.helper", "helper", (dir / "elsewhere").string(),
       (dir / "elsewhere").string() + " is not in one of your projects."},
  };
  for (const auto& c : refused) {
    const auto answer = start(c.id, c.agent, c.repository);
    EXPECT_FALSE(answer.ok) << c.said;
    EXPECT_EQ(answer.text, c.said);
  }

  const auto session = start("morvik.helper", "helper", repo.string());
  ASSERT_TRUE(session.ok) << session.text;
  const Json record = Json::parse(session.text);
  EXPECT_EQ(record["label"], "Helper \u00b7 notes-repo");
  EXPECT_EQ(record["role"], "terminal");
  EXPECT_EQ(record["cwd"], repo.string());
  EXPECT_EQ(record["branch"], "main");
  EXPECT_EQ(record["worktree"], false);
  for (int i = 0; i < 400 && !std::filesystem::exists(repo / "helper.out"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(morvik::testing::read_file(repo / "helper.out"), "helper --serve\n");
  // A repository named with a trailing separator is named by its folder all the same.
  const auto again = start("morvik.helper", "helper", repo.string() + "/");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(Json::parse(again.text)["label"], "Helper \u00b7 notes-repo");

  // Off, or not granted, or gone from the path: nothing starts.
  install_helper(extensions, false, k_spawn);
  EXPECT_EQ(start("morvik.helper", "helper", repo.string()).text, "Helper is off; turn it on first.");
  install_helper(extensions, true, "{}");
  EXPECT_EQ(start("morvik.helper", "helper", repo.string()).text, "Helper was not granted running helper-agent.");
  install_helper(extensions, true, k_spawn);
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(start("morvik.helper", "helper", repo.string()).text,
            "Helper is not installed on this computer (no `helper-agent` on your path). Install it from its maker and "
            "sign in there; Morvik never signs in for it.");
}

}  // namespace extension_agent_test
}  // namespace morvik::ide
