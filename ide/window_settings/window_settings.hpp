#pragma once
// The window settings kept in `window.json` (the saved glass choice and the interface's updates
// button), the state that remembers them for the run together with the glass chosen at start, and
// the three commands that read and change them. A changed glass takes effect at the next start.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "common/fs/write_atomic.hpp"
#include "ide/window_settings/glass.hpp"

namespace morvik::ide {

class CommandRegistry;

struct WindowSettings {
  // The saved glass text ("native", "material", or any other text meaning none); none when no
  // choice is saved.
  std::optional<std::string> window_glass;
  bool updates_button = true;

  bool operator==(const WindowSettings&) const = default;
};

// Reads `window.json`: the saved settings, or the defaults (no saved glass, updates button shown)
// when the file is missing, unreadable, not UTF-8, not exactly one settings object or a link (never
// read through). Never fails and never touches the file; a change sets such a file aside before it
// writes the settings, or is refused when it cannot be moved.
WindowSettings read_window_settings_file(const std::filesystem::path& path);

// The file's text: two-space indentation, `windowGlass` only when a choice is saved, then
// `updatesButton`, and a newline after the closing brace.
std::string window_settings_file_text(const WindowSettings& settings);

// Whether the system's transparency effects are switched off; none when that cannot be told.
using TransparencyReader = std::function<std::optional<bool>()>;
// This system's reader: Linux desktops keep no such switch, so it never can tell.
std::optional<bool> read_transparency_setting();

// What start-up needs: the saved settings and the glass the main window gets for this run.
struct StartWindowSettings {
  WindowSettings settings;
  Glass start_glass = Glass::none;
};
StartWindowSettings read_window_settings(const std::filesystem::path& data_folder, const SystemFacts& facts);

// A change asked for by `window_settings_set`: each member absent keeps the saved value.
struct WindowSettingsChange {
  // Absent: keep. Present and none (null): no glass, written "solid". Present text: must be
  // "native" or "material".
  std::optional<std::optional<std::string>> window_glass;
  std::optional<bool> updates_button;  // absent or null: keep
};

// How `window.json` is written: through a sibling named "window.json.{mark}.part".
inline constexpr morvik::fs::AtomicWriteOptions k_window_settings_write_options{.keep_extension = true};

// The window settings of the run (one, registered at start-up). Safe from any thread: the
// settings lock is taken before the applied-glass lock, never the other way round.
class WindowSettingsState {
 public:
  WindowSettingsState(std::filesystem::path path, SystemFacts facts, WindowSettings settings, Glass start_glass,
                      TransparencyReader transparency = read_transparency_setting);

  // `windowGlass`, `updatesButton`, `glassApplied`, `restartNeeded`, `windowsTransparencyOff`.
  nlohmann::ordered_json answer() const;
  // Applies the change, rewrites `window.json` whole (also when nothing changed) and answers as
  // `answer`. Refuses a glass name other than the two, and a file that cannot be written, with the
  // person's sentence; the settings then stay as they were.
  std::expected<nlohmann::ordered_json, std::string> set(const WindowSettingsChange& change);

  // The applied-glass word: "native" once start-up has put a glass on the main window.
  void set_glass_applied(std::string word);
  std::optional<std::string> glass_applied() const;

  Glass start_glass() const { return start_glass_; }
  WindowSettings settings() const;

 private:
  std::filesystem::path path_;
  SystemFacts facts_;
  Glass start_glass_;
  TransparencyReader transparency_;
  mutable std::mutex settings_mutex_;
  WindowSettings settings_;
  mutable std::mutex applied_mutex_;
  std::optional<std::string> applied_;
};

// Fills the slots of `window_settings_state`, `window_settings_set` and `window_glass`.
void register_window_settings_commands(CommandRegistry& commands);

}  // namespace morvik::ide
