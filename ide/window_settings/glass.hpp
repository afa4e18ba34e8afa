#pragma once
// The main window's glass: which see-through backdrop it gets at start, and the steps that put it on
// the window or leave the window solid when a step fails. The window itself belongs to the shell,
// which carries out the steps through `GlassWindow`.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

enum class Glass { none, native, material };

// What the glass rule needs to know of the system, captured once at start.
struct SystemFacts {
  bool windows_10_or_later = false;
  std::uint32_t build = 0;
};

// The facts of the system this program runs on. Linux is not Windows: no glass by default.
SystemFacts current_system_facts();

// The glass that a saved choice calls for: "native" and "material" exactly (case matters), any
// other text none; with no saved choice, Windows 10 or later gives material from build 22523,
// native from build 22000, none below, and any other system none.
Glass glass_for(const std::optional<std::string>& saved, const SystemFacts& facts);

// "native" or "material"; none for no glass.
std::optional<std::string_view> glass_name(Glass glass);

// Puts a glass on a window through the window-effects facility: Mica for native, acrylic for
// material. Gives the facility's error text when it cannot.
std::expected<void, std::string> apply_window_glass(Glass glass, void* native_window);

// The window steps of putting the glass on, carried out by the shell on the main window.
class GlassWindow {
 public:
  virtual ~GlassWindow() = default;
  virtual std::expected<void, std::string> apply_glass(Glass glass) = 0;
  // Window and web view backgrounds fully transparent; the error of the first step that failed.
  virtual std::expected<void, std::string> make_see_through() = 0;
  // Both backdrops cleared and the backgrounds #171717, opaque; failures ignored.
  virtual void make_solid() = 0;
};

// Receives a diagnostics note of the window's glass (its message only).
using GlassNote = std::function<void(const std::string& message)>;

// Puts the start glass on the main window. Gives the applied-glass word, "native" for either glass,
// when the glass is on and the window see-through; none when there is no glass or a step failed, in
// which case the window is made solid and the failure noted.
std::optional<std::string> put_glass_on_main_window(Glass start, GlassWindow& window, const GlassNote& note);

}  // namespace morvik::ide
