/*
 * Checks the window settings from the file on disk up to the command table, with real files in
 * temporary folders. Reading comes first: which bytes count as saved settings, and which glass a
 * start then gets. Next come state objects built from such a read, whose changes are compared with
 * both the answer and the exact text written back. The last test sends JSON arguments through the
 * registered commands to a state found in a shared registry. System facts are mostly passed in as
 * constants, so most results do not depend on the machine running the tests.
 */
#include "ide/window_settings/window_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/command/registry.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using Json = nlohmann::ordered_json;

const SystemFacts k_win11{true, 22631};
const SystemFacts k_win10{true, 19045};

TEST(WindowSettingsFile, AnythingButOneWellFormedObjectGivesTheDefaultsAndStaysUntouched) {
  struct Case {
    std::string label;
    std::optional<std::string> bytes;  // none: no file
    WindowSettings expected;
  };
  const WindowSettings defaults;
  // An unknown key is skipped, but a known key with the wrong type discards the whole object.
  // Glass text is not checked on reading, so "Material" comes back with its capital. In the UTF-8
  // case the escape ends after `\xff`, because `t` is no hex digit.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, defaults},
      {"glass saved", R"({"windowGlass":"native","updatesButton":false})", {"native", false}},
      {"white space around", "\n  {\"windowGlass\": \"Material\"}  \n", {"Material", true}},
      {"null glass", R"({"windowGlass":null,"updatesButton":false})", {std::nullopt, false}},
      {"other keys ignored", R"({"zoom":3,"updatesButton":false})", {std::nullopt, false}},
      {"number for glass", R"({"windowGlass":5})", defaults},
      {"text after the object", R"({"windowGlass":"native"} x)", defaults},
      {"key given twice", R"({"windowGlass":"native","windowGlass":"material"})", defaults},
      {"not UTF-8", "{\"windowGlass\":\"na\xfftive\"}", defaults},
      {"empty", "", defaults},
      {"an array", R"(["native",true])", defaults},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "window.json";
    if (c.bytes) write_file(path, *c.bytes);
    EXPECT_EQ(read_window_settings_file(path), c.expected) << c.label;
    // Malformed bytes must survive the read exactly, since reading repairs nothing.
    if (c.bytes) {
      EXPECT_EQ(read_file(path), *c.bytes) << c.label;
    }
  }
}

TEST(WindowSettingsFile, StartGlassComesFromTheSavedChoiceOrTheSystem) {
  TempDir dir;
  EXPECT_EQ(read_window_settings(dir.path(), k_win11).start_glass, Glass::material);
  // The folder is still empty, so the different result comes from the system facts alone.
  EXPECT_EQ(read_window_settings(dir.path(), current_system_facts()).start_glass, Glass::none);
  write_file(dir / "window.json", R"({"windowGlass":"native"})");
  // A saved choice wins even where the system's own default is no glass.
  EXPECT_EQ(read_window_settings(dir.path(), current_system_facts()).start_glass, Glass::native);
}

class WindowSettingsStateTest : public ::testing::Test {
 protected:
  // Acts as one start-up: the file is read here, so a test that needs saved settings must write
  // `window.json` before calling this.
  WindowSettingsState make(const SystemFacts& facts, std::optional<bool> transparency_off = std::nullopt) {
    auto start = read_window_settings(dir_.path(), facts);
    // The state holds mutexes and can be neither copied nor moved; returning it unnamed builds it
    // directly in the caller's variable. The reader captures its value by copy because it outlives
    // this call.
    return WindowSettingsState(dir_ / "window.json", facts, start.settings, start.start_glass,
                               [transparency_off] { return transparency_off; });
  }
  // The change's outer optional is present even when `g` is none, so `glass(std::nullopt)` asks
  // for no glass, while an empty change keeps the saved one.
  static WindowSettingsChange glass(std::optional<std::string> g) { return {std::optional(std::move(g)), {}}; }

  TempDir dir_;
};

TEST_F(WindowSettingsStateTest, AnswerNamesTheEffectiveGlassAndWhetherARestartIsNeeded) {
  auto state = make(k_win11, true);
  // Nothing is saved, yet the answer names "material", the glass this system gets by default.
  // Comparing ordered JSON also checks the order of the keys.
  EXPECT_EQ(state.answer(), Json::parse(R"({"windowGlass":"material","updatesButton":true,"glassApplied":null,
                                            "restartNeeded":false,"windowsTransparencyOff":true})"));
  // The word stays "native" whichever glass start-up put on.
  state.set_glass_applied("native");
  EXPECT_EQ(state.answer()["glassApplied"], "native");

  auto solid = state.set(glass(std::nullopt));
  ASSERT_TRUE(solid) << solid.error();
  // No glass is null in the answer but "solid" in the file.
  EXPECT_EQ((*solid)["windowGlass"], nullptr);
  EXPECT_EQ((*solid)["restartNeeded"], true);
  EXPECT_EQ((*solid)["glassApplied"], "native");  // the window keeps its glass until the next start
  EXPECT_EQ(read_file(dir_ / "window.json"), "{\n  \"windowGlass\": \"solid\",\n  \"updatesButton\": true\n}\n");

  auto back = state.set(glass("material"));
  ASSERT_TRUE(back) << back.error();
  // The need for a restart depends on the start glass, not on whether anything was changed:
  // material at start, then none gives true, then material again gives false.
  EXPECT_EQ((*back)["restartNeeded"], false);
}

TEST_F(WindowSettingsStateTest, EmptyChangeRewritesTheFileAndAUnknownGlassChangesNothing) {
  auto state = make(k_win10);
  auto same = state.set({});
  ASSERT_TRUE(same) << same.error();
  // The default glass is not written down as if it had been chosen, so `windowGlass` stays out of
  // the file.
  EXPECT_EQ(read_file(dir_ / "window.json"), "{\n  \"updatesButton\": true\n}\n");

  auto hidden = state.set({std::nullopt, false});
  ASSERT_TRUE(hidden);
  EXPECT_EQ((*hidden)["updatesButton"], false);

  auto refused = state.set(glass("Mica"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The window's glass is \"native\", \"material\" or none, not \"Mica\".");
  // Both the file and the memory still hold the previous accepted change.
  EXPECT_EQ(read_file(dir_ / "window.json"), "{\n  \"updatesButton\": false\n}\n");
  EXPECT_EQ(state.settings(), (WindowSettings{std::nullopt, false}));
}

TEST_F(WindowSettingsStateTest, ASavedTextOtherThanTheTwoMeansNoneAndIsKeptUntilAGlassChange) {
  write_file(dir_ / "window.json", R"({"windowGlass":"Material"})");
  auto state = make(k_win11);
  // The match is case-sensitive, and unmatched text means none rather than the system's default,
  // which would be material here.
  EXPECT_EQ(state.answer()["windowGlass"], nullptr);
  ASSERT_TRUE(state.set({std::nullopt, false}));
  EXPECT_NE(read_file(dir_ / "window.json").find("\"Material\""), std::string::npos);
  ASSERT_TRUE(state.set(glass("native")));
  EXPECT_NE(read_file(dir_ / "window.json").find("\"native\""), std::string::npos);
}

TEST_F(WindowSettingsStateTest, AFileThatCannotBeWrittenKeepsTheOldSettings) {
  // A plain file in the folder's place makes the write fail even for a root user, whom permission
  // bits would not stop.
  write_file(dir_ / "blocker", "a file where the folder should be");
  auto start = read_window_settings(dir_ / "blocker", k_win10);
  WindowSettingsState state(dir_ / "blocker" / "window.json", k_win10, start.settings, start.start_glass);
  auto refused = state.set({std::nullopt, false});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Your window settings could not be kept: ")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(")")) << refused.error();
  EXPECT_EQ(state.settings().updates_button, true);
}

// Through the command table, as the interface calls them.
TEST(WindowSettingsCommands, ReadTheirArgumentsAndReachTheRegisteredState) {
  TempDir dir;
  CommandList commands;
  register_window_settings_commands(commands);
  auto states = std::make_shared<StateRegistry>();
  CommandContext ctx("main", states, std::make_shared<Emitter>(), nullptr);
  // Commands answer with JSON text, parsed here so that values can be compared; a refusal passes
  // through unchanged.
  const auto call = [&](std::string_view name, std::string_view args) -> std::expected<Json, std::string> {
    auto answer = commands.call(name, args, ctx);
    if (!answer) return std::unexpected(answer.error());
    return Json::parse(*answer);
  };

  EXPECT_FALSE(call("window_glass", "{}"));  // nothing registered yet

  auto state = std::make_shared<WindowSettingsState>(dir / "window.json", k_win11, WindowSettings{}, Glass::material);
  // The context shares this registry, so a state added after the context was made is still found.
  states->add(state);
  // With a state registered but no glass applied, the call succeeds with null, unlike the failure
  // above.
  EXPECT_EQ(call("window_glass", "{}"), Json(nullptr));
  state->set_glass_applied("native");
  EXPECT_EQ(call("window_glass", "{}"), Json("native"));

  struct Case {
    std::string args;
    std::string outcome;  // the answer's windowGlass and updatesButton, or the refusal
  };
  // The order matters, as each case starts from what the previous one left: native set by the
  // second is still there in the third. Null keeps `updatesButton` but clears `windowGlass`.
  for (const auto& c : std::initializer_list<Case>{
           {R"({"change":{}})", R"("material" true)"},
           {R"({"change":{"windowGlass":"native","updatesButton":null}})", R"("native" true)"},
           {R"({"change":{"updatesButton":false}})", R"("native" false)"},
           {R"({"change":{"windowGlass":null}})", "null false"},
           {R"({"change":{"windowGlass":3}})",
            "invalid args `change` for command `window_settings_set`: invalid type: integer `3`, expected a string"},
           {R"({"change":{"updatesButton":"yes"}})",
            "invalid args `change` for command `window_settings_set`: invalid type: string \"yes\", expected a "
            "boolean"},
           {R"({})",
            "invalid args `change` for command `window_settings_set`: command window_settings_set missing required key "
            "change"},
       }) {
    auto answer = call("window_settings_set", c.args);
    const std::string got =
        answer ? (*answer)["windowGlass"].dump() + " " + (*answer)["updatesButton"].dump() : answer.error();
    EXPECT_EQ(got, c.outcome) << c.args;
  }
  // Still false from the third case: the refused "yes" did not alter it.
  EXPECT_EQ((*call("window_settings_state", "{}"))["updatesButton"], false);
}

}  // namespace
}  // namespace morvik::ide
