#include "ide/sources/sources_command_table.hpp"

#include <gtest/gtest.h>

#include <map>

#include "ide/app/headless.hpp"
#include "ide/projects/projects_test_support.hpp"
#include "ide/sources/sources_test_support.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;
using sources_testing::Remote;

// The program started on temporary folders, as the interface reaches it.
struct Started {
  Remote remote;
  fs::path data = remote.dir / "data";
  fs::path home = remote.dir / "home";
  std::unique_ptr<HeadlessIde> ide;

  Started() {
    std::map<std::string, std::string> vars{{"MORVIK_IDE_CONFIG", data.string()},
                                            {"MORVIK_IDE_WORKTREES", (remote.dir / "worktrees").string()},
                                            {"HOME", home.string()}};
    SetupEnvironment environment;
    environment.env = [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    environment.install_crash_note = false;
    auto started = HeadlessIde::start(environment);
    if (!started) throw std::runtime_error(started.error());
    ide = std::move(*started);
  }

  std::string ok(std::string_view name, const std::string& args) {
    auto answer = ide->call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.text;
    return answer.text;
  }
};

TEST(SourcesCommandTable, StartAProjectThenAddAClonedRepositoryWithProgress) {
  Started s;
  // HOME as the process sees it decides the suggested folder.
  auto home = std::make_unique<projects_testing::ScopedEnv>("HOME", s.home.string());
  const fs::path shop = s.home / "Morvik" / "Shop";
  EXPECT_EQ(s.ok("project_folder_suggest", R"({"name": "Shop"})"),
            "{\"folder\":\"" + shop.string() + "\",\"home\":\"" + (s.home / "Morvik").string() + "\",\"taken\":false}");
  const std::string started = s.ok("project_start", R"({"name": "Shop", "keep": "private"})");
  home.reset();
  EXPECT_NE(started.find("\"branch\":\"main\",\"hasBrain\":false"), std::string::npos) << started;
  EXPECT_NE(started.find("\"history\":\"private\"}}"), std::string::npos) << started;

  // The clone folder is beside the project's first repository.
  const std::string read = s.ok("source_read", "{\"project\": \"Shop\", \"input\": \"" + s.remote.url + "\"}");
  EXPECT_NE(
      read.find("\"kind\":\"remote\",\"name\":\"tool\",\"path\":\"" + (s.home / "Morvik" / "acme" / "tool").string()),
      std::string::npos)
      << read;

  const std::string added = s.ok("repository_add_from", "{\"project\": \"Shop\", \"input\": \"" + s.remote.url +
                                                            "\", \"onEvent\": \"__CHANNEL__:7\"}");
  EXPECT_NE(added.find("\"name\":\"tool\",\"branch\":\"main\""), std::string::npos) << added;
  int lines = 0;
  for (const auto& d : s.ide->shell().delivered()) {
    if (d.channel && d.channel_id == 7) {
      EXPECT_TRUE(d.payload_json.starts_with("{\"line\":\"")) << d.payload_json;
      ++lines;
    }
  }
  EXPECT_GT(lines, 0);

  // GitHub "as usual" is always an account; where gh cannot be found, its row is the plain sentence.
  {
    morvik::testing::TempDir no_programs;
    projects_testing::ScopedEnv path("PATH", no_programs.path().string());
    EXPECT_EQ(s.ok("github_repositories", R"({"project": "Shop"})"),
              "{\"repos\":[],\"problems\":[\"GitHub \u00b7 as usual: GitHub's own tool, gh, isn't installed here, so "
              "the IDE can't list your repositories. Paste the repository's GitHub link instead \u2014 or install gh "
              "(https://cli.github.com) and sign in with it.\"]}");
  }
  auto refused = s.ide->call("repository_add_from", R"({"project": "Shop", "input": "x", "keep": "Private"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "\"Private\" is not a choice for a folder with no history: a private history (private), or a "
            "plain folder (plain).");
}

}  // namespace
}  // namespace morvik::ide
