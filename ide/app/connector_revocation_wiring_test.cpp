// A connector the extension library stops offering is taken out of the project, and the project's
// running orchestrator hears of it through the program's own delivery.

#include <gtest/gtest.h>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connections_test_support.hpp"
#include "ide/connections/connector_operations.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

TEST(ConnectorRevocationWiring, TheProjectsOrchestratorIsToldOfAWithdrawnConnector) {
  testing::TempDir dir;
  auto ide = test::start_headless_in(dir.path());
  MainState& main = ide->main();
  ASSERT_TRUE(add_project_to_list(main.projects_context, "Shop"));
  ASSERT_TRUE(add_project_to_list(main.projects_context, "Lab"));

  // The library's index as the program's running extension host holds it.
  const auto running = running_extension_host(main.extensions.get());
  ASSERT_TRUE(running) << running.error();
  const std::shared_ptr<DesktopExtensionHost> library = *running;
  library->connector_index = ConnectorIndex{{connections_testing::offered("notes", "none", {"read*"}, {}, {})}};
  const auto connected = connect_connector(*main.connections, "Shop", "notes", {}, "Ana");
  ASSERT_TRUE(connected) << connected.error();

  // Lab's orchestrator comes first in the registry and hears nothing of Shop's connectors.
  for (const auto& [id, project] : {std::pair{"lab-lead", "Lab"}, std::pair{"shop-lead", "Shop"}}) {
    Session lead{.id = id, .label = std::string(project) + " orchestrator"};
    lead.role = SessionRole::orchestrator;
    lead.level = OrchestratorLevel::project;
    lead.project = project;
    lead.live = true;
    ASSERT_TRUE(register_session(*main.sessions, lead));
  }

  library->connector_index->connectors[0].offer.status = "withdrawn";
  const auto view = ide->call("connectors_view", R"({"project": "Shop"})");
  ASSERT_TRUE(view.ok) << view.text;

  const auto told = pending_session_words(*main.sessions_context, "shop-lead");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].from, "the extensions library");
  EXPECT_EQ(told[0].text,
            "notes was taken out of Shop: Notes was withdrawn by the library, so it is not offered. Helpers started "
            "from now on do not have it; any running keep it until they next start.");
  EXPECT_TRUE(pending_session_words(*main.sessions_context, "lab-lead").empty());

  ASSERT_TRUE(ide->call("connectors_view", R"({"project": "Shop"})").ok);
  EXPECT_EQ(pending_session_words(*main.sessions_context, "shop-lead").size(), 1u) << "told once";
}

}  // namespace
}  // namespace morvik::ide
