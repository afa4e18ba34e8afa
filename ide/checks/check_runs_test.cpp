/*
 * Runs a repository's declared check script through checks_run and compares both the returned
 * answer and the event left in the log. ChecksRig sets up a project named Shop with two
 * repositories, api and web, and a test writes a package.json into one of them to decide what
 * there is to run. The last test needs no rig, since it only decodes event payloads.
 */
#include "ide/checks/check_runs.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

using kit_testing::canned_envelope;
using kit_testing::FixtureEngine;

// Members are initialised in the order declared, so desk must come first: the three paths are
// built from desk.dir, and projects loads its store from data.
struct ChecksRig {
  test::SessionRig desk;
  std::filesystem::path data = desk.dir / "data";
  ProjectsContext projects{.store = ProjectsStore::load(data), .data_folder = data};
  std::filesystem::path api = desk.dir / "api";
  std::filesystem::path web = desk.dir / "web";
  ChecksRig() {
    testing::make_repository(api);
    testing::make_repository(web);
    EXPECT_TRUE(add_project_to_list(projects, "Shop"));
    EXPECT_TRUE(add_repository_to_project(projects, "Shop", api.string()));
    EXPECT_TRUE(add_repository_to_project(projects, "Shop", web.string()));
    // Attached last, so the log is still empty when a test starts; the refusal test relies on this
    // when it expects no events.
    projects.events = desk.context->events;  // the checks' own events, not the setting up
  }
  // Call only once something has been logged: back() needs a non-empty list.
  Event last_event() { return desk.context->events->recent().back(); }
};

TEST(ChecksRun, RunsTheDeclaredScriptAndLogsItsOutcome) {
  ChecksRig rig;
  testing::write_file(rig.data / "person.json", R"({"name":"  Ana "})");
  // Both scripts are declared, and land:check is the one chosen.
  testing::write_file(rig.api / "package.json",
                      R"({"scripts":{"brain:check":"x","land:check":"echo all good && exit 0"}})");
  // The name matches whatever its case: API finds the folder api.
  auto answer = checks_run(rig.projects, "Shop", "API");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->repository, "api");
  EXPECT_EQ(answer->script, "land:check");
  EXPECT_TRUE(answer->passed);
  EXPECT_NE(answer->output.find("all good"), std::string::npos);
  Event event = rig.last_event();
  EXPECT_EQ(event.kind, "checks");
  EXPECT_EQ(event.summary, "api's checks (land:check) passed.");
  EXPECT_EQ(event.by, "Ana");
  EXPECT_EQ(event.repository, rig.api.string());
  EXPECT_EQ(event.payload, R"({"script":"land:check","passed":true,"outcome":"clean"})");
  EXPECT_EQ(deserialize_checks_from_value(event), (Checks{"land:check", true, EngineOutcome::Clean}));

  testing::write_file(rig.api / "package.json", R"({"scripts":{"land:check":"echo broken >&2; exit 1"}})");
  // A full path with a trailing slash names the same repository. A script that exits with 1 still
  // gives an answer, with passed false and its stderr text in output, not an error.
  answer = checks_run(rig.projects, "Shop", rig.api.string() + "/");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->passed);
  EXPECT_NE(answer->output.find("broken"), std::string::npos);
  EXPECT_EQ(rig.last_event().summary, "api's checks (land:check) failed.");
}

TEST(ChecksRun, BrainCheckAsksTheEngineAndAttentionPasses) {
  ChecksRig rig;
  testing::write_file(rig.web / "package.json", R"({"scripts":{"brain:check":"morvik check"}})");
  // The engine's attention outcome, with exit code 2, counts as passed; only the event's summary
  // tells it from a clean run.
  const auto engine = FixtureEngine::printing(
      canned_envelope("attention", 2, "One thing to look at.", R"({"kind":"check","attention":["a stale note"]})"), 2);
  auto guard = engine.use();
  auto answer = checks_run(rig.projects, "Shop", "web");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->passed);
  EXPECT_EQ(answer->output, "brain:check: attention\nto look at: a stale note");
  EXPECT_EQ(rig.last_event().summary, "web's checks (brain:check) passed, with something to look at.");
  EXPECT_FALSE(rig.last_event().by);
}

TEST(ChecksRun, RefusesWithoutAProjectRepositoryOrScript) {
  ChecksRig rig;
  EXPECT_EQ(checks_run(rig.projects, "Shop", "nowhere").error(), "Shop holds no repository called nowhere.");
  EXPECT_EQ(checks_run(rig.projects, "Shop", "api").error(),
            "api declares no checks (land:check or brain:check in its package.json).");
  EXPECT_FALSE(checks_run(rig.projects, "Elsewhere", "api"));
  EXPECT_TRUE(rig.desk.context->events->recent().empty());
}

TEST(ChecksRun, ReadsCheckRunsBackFromEvents) {
  struct Case {
    std::optional<std::string> payload;
    std::optional<Checks> read;
  };
  // The outcome may be left out, but an unknown one such as "failed" refuses the whole payload. A
  // list is read by position and needs all three items, so ["s",true,null] reads and ["s",true]
  // does not.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {R"({"script":"land:check","passed":false})", Checks{"land:check", false, std::nullopt}},
      {R"({"script":"land:check","passed":false,"outcome":"could-not-run"})",
       Checks{"land:check", false, EngineOutcome::CouldNotRun}},
      {R"({"script":"land:check","passed":false,"outcome":"failed"})", std::nullopt},
      {R"({"script":"s","passed":true,"outcome":{"note":null}})", Checks{"s", true, EngineOutcome::Note}},
      {R"(["s",true,null])", Checks{"s", true, std::nullopt}},
      {R"(["s",true])", std::nullopt},
      {R"({"script":"s","passed":"yes"})", std::nullopt},
      {R"({"passed":true})", std::nullopt},
  };
  for (const Case& c : cases) {
    Event event;
    event.payload = c.payload;
    EXPECT_EQ(deserialize_checks_from_value(event), c.read) << c.payload.value_or("(none)");
  }
}

}  // namespace
}  // namespace morvik::ide
