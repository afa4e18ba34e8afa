#include "ide/app/setup.hpp"

#include <gtest/gtest.h>

#include <map>

#include "ide/app/headless.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A start-up on temporary folders: the data folder under MORVIK_IDE_CONFIG, the worktrees under
// MORVIK_IDE_WORKTREES, and a home folder of its own.
struct Start {
  testing::TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path worktrees = dir / "worktrees";
  std::map<std::string, std::string> vars{{"MORVIK_IDE_CONFIG", data.string()},
                                          {"MORVIK_IDE_WORKTREES", worktrees.string()},
                                          {"HOME", (dir / "home").string()}};

  SetupEnvironment environment() const {
    SetupEnvironment e;
    e.env = [vars = vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.install_crash_note = false;
    return e;
  }
  std::unique_ptr<HeadlessIde> start() {
    auto ide = HeadlessIde::start(environment(), {.make_runtime = false});
    if (!ide) throw std::runtime_error(ide.error());
    return std::move(*ide);
  }
};

TEST(SetUp, TheRunIdentifierIsTheStartInUtcAndTheProcess) {
  const auto start = std::chrono::sys_days{std::chrono::year{2025} / 3 / 9} + std::chrono::hours(7) +
                     std::chrono::minutes(5) + std::chrono::seconds(4) + std::chrono::milliseconds(999);
  EXPECT_EQ(run_identifier(start, 4242), "20250309-070504-4242");
  EXPECT_NE(run_identifier(start, 1), run_identifier(start, 2));
}

TEST(SetUp, MakesItsFoldersAndTheDiagnosticsLogAndRegistersTheMainState) {
  Start s;
  auto ide = s.start();
  EXPECT_TRUE(std::filesystem::is_directory(s.data));
  EXPECT_TRUE(std::filesystem::is_regular_file(s.data / "diagnostics" / "log.jsonl"));
  auto main = ide->app().states->get<MainState>();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->data_folder, s.data);
  EXPECT_EQ(main->worktrees.folder, s.worktrees);
  EXPECT_EQ(main->shared(), main);
  EXPECT_EQ(main->next_session_id(), "s" + main->run_id + "-0");
  EXPECT_EQ(main->next_session_id(), "s" + main->run_id + "-1");
}

TEST(SetUp, ProjectCommandsRunOverTheMainStateAndTellTheInterface) {
  Start s;
  auto ide = s.start();
  auto created = ide->call("project_create", R"({"name":"Atlas"})");
  ASSERT_TRUE(created.ok) << created.text;
  EXPECT_NE(testing::read_file(s.data / "projects.json").find("\"Atlas\""), std::string::npos);
  auto again = ide->call("project_create", R"({"name":"atlas"})");
  EXPECT_FALSE(again.ok);
  auto missing = ide->call("project_create", "{}");
  EXPECT_EQ(missing.text, "invalid args `name` for command `project_create`: command project_create missing required key name");
  bool told = false;
  for (const auto& d : ide->shell().delivered()) told = told || d.name == "projects-changed";
  EXPECT_TRUE(told);
}

TEST(SetUp, ADamagedProjectListAnswersItsSentenceAndKeepsItsBytes) {
  Start s;
  testing::write_file(s.data / "projects.json", "{\"projects\": [");
  auto ide = s.start();
  const std::string want = s.data.string() + "/projects.json could not be read (";
  auto answer = ide->call("project_create", R"({"name":"Atlas"})");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with(want)) << answer.text;
  EXPECT_TRUE(answer.text.ends_with("); it has been left untouched")) << answer.text;
  EXPECT_EQ(testing::read_file(s.data / "projects.json"), "{\"projects\": [");
}

}  // namespace
}  // namespace morvik::ide
