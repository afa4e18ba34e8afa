/*
 * Checks the brain and panel functions by the text of their answers, with the cause in brackets
 * after an error. The projects and the brain's text come from the fixture's services, which the
 * tests set themselves, while grants and panels are set on the program. The cases are chosen so
 * that the order of the checks and the exact size limits show in the answers.
 */
#include "extensions-host/brain_panels_functions.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"

namespace morvik::extensions {
namespace {

using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

Value view(std::uint32_t index) { return Value::case_of(index); }  // decisions, intent, plan, status, questions

TEST(BrainFunction, AViewIsReadOnlyWhenGrantedForAKnownProjectAndUpTo4MiB) {
  HostFixture f;
  f.services->set_projects({{"Shop", {}}});
  std::string text = "the plan";
  // The lambda holds `text` by reference, so assigning to it further down changes what the next
  // read returns.
  f.services->on_brain = [&](const std::string&, const std::string&) { return text; };
  Permissions g;
  g.brain_read = BrainViews{{"plan", "status"}, "why"};
  ProgramFixture p(f, g);
  struct Case {
    std::string project;
    std::uint32_t view;
    std::string answer;
  };
  const Case cases[] = {
      {"Shop", 0, "Tool was not granted the brain's decisions (it was granted: plan, status). (outside-scope)"},
      {"shop", 2, "There is no project called shop. (not-found)"},
      {"Shop", 2, "the plan"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.answer("morvik:extension/brain", "read", {Value::text(c.project), view(c.view)}), c.answer);
  // Exactly the limit is still answered in full; one byte more, added below, turns the same call
  // into a refusal.
  text = std::string(k_max_brain_view, 'x');
  EXPECT_EQ(p.answer("morvik:extension/brain", "read", {Value::text("Shop"), view(3)}).size(), k_max_brain_view);
  text += "x";
  EXPECT_EQ(p.answer("morvik:extension/brain", "read", {Value::text("Shop"), view(3)}),
            "The status of Shop is larger than 4 MiB. (too-large)");
  // Without a handler the services answer with an error, and its text reaches the program as a
  // plain failure.
  f.services->on_brain = nullptr;
  EXPECT_EQ(p.answer("morvik:extension/brain", "read", {Value::text("Shop"), view(2)}), "no brain (plan) (failed)");
  const std::string log = f.log("pub.tool");
  EXPECT_NE(log.find("read the plan of Shop's brain"), std::string::npos);
  EXPECT_EQ(log.find("decisions"), std::string::npos) << "a refusal leaves no trace";

  Permissions nothing;
  // A grant that names no view is outside-scope and lists nothing between the colon and the
  // bracket; having no grant at all, as below, is not-granted.
  nothing.brain_read = BrainViews{{}, "why"};
  EXPECT_EQ(ProgramFixture(f, nothing).answer("morvik:extension/brain", "read", {Value::text("Shop"), view(2)}),
            "Tool was not granted the brain's plan (it was granted: ). (outside-scope)");
  EXPECT_EQ(ProgramFixture(f).answer("morvik:extension/brain", "read", {Value::text("Shop"), view(2)}),
            "Tool was not granted brain:read; it would have to ask for it, and the person grant it. (not-granted)");
}

TEST(PanelsFunction, APostIsCheckedPanelPlacementSizeAndJsonInThatOrder) {
  HostFixture f;
  Permissions g;
  g.ui_panel = Placements{{"sidebar", "bottom"}, "why"};
  ProgramFixture p(f, g);
  Panel side;
  side.id = "side";
  side.placement = "sidebar";
  Panel settings;
  settings.id = "prefs";
  settings.placement = "settings";
  p.state.manifest.contributes.panels = {side, settings};
  // The opening {"a":" is 6 bytes and the closing "} is 2, so 65,528 letters between them make
  // exactly 65,536.
  const std::string padded = "{\"a\":\"" + std::string(k_max_panel_message - 8, 'x') + "\"}";
  ASSERT_EQ(padded.size(), k_max_panel_message);
  struct Case {
    std::string panel;
    std::string message;
    std::string answer;
  };
  // The first row is wrong in both panel and message, and the panel is what gets reported. The
  // padded text with one space more is still valid JSON, so only its size can refuse it. "no
  // panels" is the services' own text, so the last two rows show messages that passed every check,
  // one of them with white space around the JSON.
  const Case cases[] = {
      {"main", "not json", "Tool has no panel main. (not-found)"},
      {"prefs", "{}", "Tool was not granted a panel in settings (it was granted: sidebar, bottom). (outside-scope)"},
      {"side", padded + " ", "A panel's message is at most 64 KiB. (too-large)"},
      {"side", "{} x", "A panel's message is JSON. (refused)"},
      {"side", "not json", "A panel's message is JSON. (refused)"},
      {"side", padded, "no panels (failed)"},
      {"side", " [1] \n", "no panels (failed)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.answer("morvik:extension/panels", "post", {Value::text(c.panel), Value::text(c.message)}), c.answer)
        << c.message.substr(0, 20);
  EXPECT_EQ(ProgramFixture(f).answer("morvik:extension/panels", "post", {Value::text("side"), Value::text("{}")}),
            "Tool was not granted ui:panel; it would have to ask for it, and the person grant it. (not-granted)");
}

}  // namespace
}  // namespace morvik::extensions
