/*
 * Settles the window's glass in two separate steps: `glass_for` picks one from the saved choice or
 * the system's build, and `put_glass_on_main_window` later tries it and falls back to a solid
 * window.
 */
#include "ide/window_settings/glass.hpp"

#include "platform/window_effects.hpp"

namespace morvik::ide {

SystemFacts current_system_facts() { return {}; }

Glass glass_for(const std::optional<std::string>& saved, const SystemFacts& facts) {
  // A saved choice is not checked against the system: "native" on build 19045 still gives native,
  // and only applying it shows whether it works.
  if (saved) {
    if (*saved == "native") return Glass::native;
    if (*saved == "material") return Glass::material;
    return Glass::none;
  }
  if (!facts.windows_10_or_later) return Glass::none;
  // The higher bound goes first; after the 22000 test it would never be reached.
  if (facts.build >= 22523) return Glass::material;
  if (facts.build >= 22000) return Glass::native;
  return Glass::none;
}

std::optional<std::string_view> glass_name(Glass glass) {
  switch (glass) {
    case Glass::native:
      return "native";
    case Glass::material:
      return "material";
    case Glass::none:
      break;
  }
  return std::nullopt;
}

std::expected<void, std::string> apply_window_glass(Glass glass, void* native_window) {
  switch (glass) {
    case Glass::native:
      return platform::apply_mica(native_window);
    case Glass::material:
      return platform::apply_acrylic(native_window);
    case Glass::none:
      break;
  }
  return {};
}

std::optional<std::string> put_glass_on_main_window(Glass start, GlassWindow& window, const GlassNote& note) {
  const auto name = glass_name(start);
  if (!name) return std::nullopt;
  if (auto applied = window.apply_glass(start); !applied) {
    window.make_solid();
    if (note) {
      note("The " + std::string(*name) + " glass is not available here, so the window stays solid: " + applied.error());
    }
    return std::nullopt;
  }
  if (auto see_through = window.make_see_through(); !see_through) {
    // The glass is already on at this point, so it has to be taken off again.
    window.make_solid();
    if (note) note("The window could not be made see-through, so it stays solid: " + see_through.error());
    return std::nullopt;
  }
  return "native";
}

}  // namespace morvik::ide
