/*
 * Checks the choice of glass as a table and the window steps through recording windows.
 * `RecordingWindow` notes each step and passes the glass to the real facility, which refuses it on
 * Linux; `GlassOnWindow` lets it succeed, so that the steps after it can be reached as well.
 */
#include "ide/window_settings/glass.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvik::ide {
namespace {

TEST(Glass, SavedChoiceWinsAndOtherwiseTheWindowsBuildDecides) {
  struct Case {
    std::optional<std::string> saved;
    SystemFacts facts;
    Glass glass;
  };
  // The builds lie on both sides of each bound: 22522 is the last to give native and 22523 the
  // first to give material, while 22000 is the first to give any glass.
  const SystemFacts win11{true, 22631}, early11{true, 22000}, last_native{true, 22522}, first_material{true, 22523},
      win10{true, 19045};
  // The facts with `false` and 22631 show that the build counts for nothing when the system is not
  // Windows. "Material" with a capital is an unknown word and gives none, although that build
  // alone would give material.
  for (const auto& c : std::initializer_list<Case>{
           {std::nullopt, win11, Glass::material},
           {std::nullopt, first_material, Glass::material},
           {std::nullopt, last_native, Glass::native},
           {std::nullopt, early11, Glass::native},
           {std::nullopt, win10, Glass::none},
           {std::nullopt, SystemFacts{false, 22631}, Glass::none},
           {std::nullopt, current_system_facts(), Glass::none},
           {"native", win10, Glass::native},
           {"material", current_system_facts(), Glass::material},
           {"Material", win11, Glass::none},
           {"solid", win11, Glass::none},
       }) {
    // The saved word and the build are printed on failure, as the table's rows have no labels.
    EXPECT_EQ(glass_for(c.saved, c.facts), c.glass) << c.saved.value_or("(none)") << " " << c.facts.build;
  }
  EXPECT_EQ(glass_name(Glass::material), "material");
  EXPECT_EQ(glass_name(Glass::none), std::nullopt);
}

// The shell's main window, recording the steps; the glass itself goes through the real facility.
class RecordingWindow : public GlassWindow {
 public:
  std::expected<void, std::string> apply_glass(Glass glass) override {
    steps.push_back("apply");
    // No real window is needed, as the facility is expected to answer with its error here.
    return apply_window_glass(glass, nullptr);
  }
  std::expected<void, std::string> make_see_through() override {
    steps.push_back("see-through");
    // Set by a test to make this step fail; empty, the step succeeds.
    if (see_through_error) return std::unexpected(*see_through_error);
    return {};
  }
  void make_solid() override { steps.push_back("solid"); }

  std::vector<std::string> steps;
  std::optional<std::string> see_through_error;
};

// Replaces only the applying step and inherits the others, so the order of steps is still
// recorded.
class GlassOnWindow : public RecordingWindow {
 public:
  std::expected<void, std::string> apply_glass(Glass) override {
    steps.push_back("apply");
    return {};
  }
};

TEST(Glass, OnLinuxTheWindowStaysSolidWithANoteAndOtherwiseEitherGlassReportsNative) {
  std::vector<std::string> notes;
  const GlassNote note = [&](const std::string& message) { notes.push_back(message); };

  RecordingWindow none;
  EXPECT_EQ(put_glass_on_main_window(Glass::none, none, note), std::nullopt);
  // With no glass nothing is called at all, not even `make_solid`.
  EXPECT_TRUE(none.steps.empty());

  RecordingWindow linux_window;
  EXPECT_EQ(put_glass_on_main_window(Glass::native, linux_window, note), std::nullopt);
  // "see-through" is missing because a failed apply ends the attempt at once.
  EXPECT_EQ(linux_window.steps, (std::vector<std::string>{"apply", "solid"}));
  RecordingWindow linux_material;
  EXPECT_EQ(put_glass_on_main_window(Glass::material, linux_material, note), std::nullopt);
  // Both failures are collected in one list, in the order of the calls, each naming its own glass.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "The native glass is not available here, so the window stays solid: this system's window "
                       "manager draws no Mica backdrop",
                       "The material glass is not available here, so the window stays solid: this system's window "
                       "manager draws no acrylic backdrop"}));

  notes.clear();
  GlassOnWindow opaque;
  opaque.see_through_error = "no alpha visual";
  EXPECT_EQ(put_glass_on_main_window(Glass::material, opaque, note), std::nullopt);
  // The glass went on but the window did not turn see-through, so "solid" has to follow to undo
  // it.
  EXPECT_EQ(opaque.steps, (std::vector<std::string>{"apply", "see-through", "solid"}));
  EXPECT_EQ(notes,
            std::vector<std::string>{"The window could not be made see-through, so it stays solid: no alpha visual"});

  GlassOnWindow clear;
  // Material was put on, yet the word is "native": it says that a glass is on, not which one.
  EXPECT_EQ(put_glass_on_main_window(Glass::material, clear, note), "native");
  EXPECT_EQ(clear.steps, (std::vector<std::string>{"apply", "see-through"}));
}

}  // namespace
}  // namespace morvik::ide
