/*
 * Keeps the window settings in `window.json` and answers commands about them. At start
 * `read_window_settings` loads the file and settles the glass for this run; `WindowSettingsState`
 * then holds the settings, writes each change to disk before taking it over, and compares the
 * glass now called for with the one from the start. The settings and the applied-glass word have a
 * mutex each, and where both are needed the settings' one is taken first.
 */
#include "ide/window_settings/window_settings.hpp"

#include <cstdio>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "ide/command/registry.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

const json::Record<WindowSettings>& settings_codec() {
  static const auto codec = json::record<WindowSettings>("WindowSettings")
                                .field("windowGlass", &WindowSettings::window_glass, json::optional)
                                .field("updatesButton", &WindowSettings::updates_button, json::defaulted);
  return codec;
}

// No glass becomes null rather than a missing key, so the answer has the same shape every time.
nlohmann::ordered_json glass_json(Glass glass) {
  const auto name = glass_name(glass);
  return name ? nlohmann::ordered_json(std::string(*name)) : nlohmann::ordered_json(nullptr);
}

std::string kept_sentence(const std::string& error) { return "Your window settings could not be kept: " + error; }

// The saved settings, the defaults for a missing file; why, for a file that is there and cannot be read.
std::expected<WindowSettings, std::string> read_window_settings_checked(const stdfs::path& path) {
  const auto text = morvik::fs::read_state_file(path, morvik::fs::k_state_file_limit);
  if (!text) {
    if (text.error().kind == morvik::fs::ReadError::Kind::missing) return WindowSettings{};
    return std::unexpected(text.error().reason);
  }
  // Text that does not parse comes back as an error like a failed read, so `set` moves such a file
  // aside too.
  return json::read_text(settings_codec(), *text);
}

}  // namespace

// Never fails: at start a broken file counts as the defaults and is left where it is until the
// next `set`.
WindowSettings read_window_settings_file(const stdfs::path& path) {
  return read_window_settings_checked(path).value_or(WindowSettings{});
}

std::string window_settings_file_text(const WindowSettings& settings) {
  std::string out = "{\n";
  // Without a choice the key is left out, so the next start again picks by system. `dump` adds the
  // quotes and escapes, which matters because a word loaded from the file can be any text. The
  // comma is right here since `updatesButton` always follows.
  if (settings.window_glass)
    out += "  \"windowGlass\": " + nlohmann::ordered_json(*settings.window_glass).dump() + ",\n";
  out += std::string("  \"updatesButton\": ") + (settings.updates_button ? "true" : "false") + "\n}\n";
  return out;
}

// Always unknown, which `answer` passes on as null.
std::optional<bool> read_transparency_setting() { return std::nullopt; }

StartWindowSettings read_window_settings(const stdfs::path& data_folder, const SystemFacts& facts) {
  StartWindowSettings start;
  start.settings = read_window_settings_file(data_folder / "window.json");
  // Settled once per start; later changes are measured against this value.
  start.start_glass = glass_for(start.settings.window_glass, facts);
  return start;
}

WindowSettingsState::WindowSettingsState(stdfs::path path, SystemFacts facts, WindowSettings settings,
                                         Glass start_glass, TransparencyReader transparency)
    : path_(std::move(path)),
      facts_(facts),
      start_glass_(start_glass),
      transparency_(std::move(transparency)),
      settings_(std::move(settings)) {}

nlohmann::ordered_json WindowSettingsState::answer() const {
  nlohmann::ordered_json out;
  {
    std::lock_guard settings_lock(settings_mutex_);
    const Glass effective = glass_for(settings_.window_glass, facts_);
    out["windowGlass"] = glass_json(effective);
    out["updatesButton"] = settings_.updates_button;
    // Taken while `settings_mutex_` is held. The other methods hold only one of the two at a time;
    // code that needs both must keep this order or risk a deadlock.
    std::lock_guard applied_lock(applied_mutex_);
    out["glassApplied"] = applied_ ? nlohmann::ordered_json(*applied_) : nlohmann::ordered_json(nullptr);
    // Compares the resulting glass, not the saved word. On build 22631 with nothing saved the
    // start glass is material, so saving "material" needs no restart, while "native" does.
    out["restartNeeded"] = effective != start_glass_;
  }
  // Called after both locks are released, so a slow reader holds up no other caller. The reader
  // itself may be empty.
  const auto off = transparency_ ? transparency_() : std::nullopt;
  out["windowsTransparencyOff"] = off ? nlohmann::ordered_json(*off) : nlohmann::ordered_json(nullptr);
  return out;
}

std::expected<nlohmann::ordered_json, std::string> WindowSettingsState::set(const WindowSettingsChange& change) {
  // The outer optional says whether the member was given, the inner one whether it was null. An
  // unknown word is refused here, before the file or the settings are touched.
  if (change.window_glass && *change.window_glass && **change.window_glass != "native" &&
      **change.window_glass != "material") {
    return std::unexpected("The window's glass is \"native\", \"material\" or none, not \"" + **change.window_glass +
                           "\".");
  }
  {
    // Held through reading and writing the file, so two changes at once cannot overwrite each
    // other's result.
    std::lock_guard lock(settings_mutex_);
    // The change is made on a copy, and `settings_` takes it over only after the write succeeded;
    // on failure memory still agrees with what was in force before.
    WindowSettings next = settings_;
    // Null is saved as "solid", not as no choice: with no choice `glass_for` would go by the build
    // and give material on 22631, whereas "solid" is a word it answers with none.
    if (change.window_glass) next.window_glass = change.window_glass->value_or("solid");
    if (change.updates_button) next.updates_button = *change.updates_button;
    // A file that cannot be read is moved aside before it is written over, never lost.
    if (auto current = read_window_settings_checked(path_); !current) {
      auto aside = morvik::fs::set_aside_before_writing(path_, current.error());
      if (!aside) return std::unexpected(kept_sentence(aside.error()));
      std::fprintf(stderr, "window settings: %s\n", aside->c_str());
    }
    if (auto written =
            morvik::fs::write_file_atomic(path_, window_settings_file_text(next), k_window_settings_write_options);
        !written)
      return std::unexpected(kept_sentence(text::os_error_text(written.error().error)));
    settings_ = std::move(next);
  }
  // `answer` locks `settings_mutex_` itself, so the block above must have released it first.
  return answer();
}

void WindowSettingsState::set_glass_applied(std::string word) {
  std::lock_guard lock(applied_mutex_);
  applied_ = std::move(word);
}

std::optional<std::string> WindowSettingsState::glass_applied() const {
  // With a mutex of its own, this word can be read while `set` is busy with the file.
  std::lock_guard lock(applied_mutex_);
  return applied_;
}

WindowSettings WindowSettingsState::settings() const {
  // Hands out a copy made under the lock, so the caller's value does not change with a later
  // `set`.
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

// Each member of a change may be absent (keep), null or a value of its type.
struct WindowSettingsChangeCodec {
  using value_type = WindowSettingsChange;
  bool read(const json::Value& v, json::Reader& r, WindowSettingsChange& out) const {
    if (!v.is_object()) return r.invalid_type(v, "struct WindowSettingsChange");
    if (const json::Value* glass = v.find("windowGlass")) {
      // `emplace` marks the member as given before its value is read, so null ends as a present
      // outer optional with an empty inner one, which `set` takes as "no glass".
      if (!json::read(*glass, r, out.window_glass.emplace())) return false;
    }
    if (const json::Value* button = v.find("updatesButton")) {
      // There is only one optional here, so null and an absent member both mean keep.
      if (!json::read(*button, r, out.updates_button)) return false;
    }
    return true;
  }
  void write(json::Writer& w, const WindowSettingsChange& change) const {
    w.begin_object();
    // Absent members are left out rather than written as null, which for the glass would read back
    // as a choice of none.
    if (change.window_glass) {
      w.key("windowGlass");
      json::write(w, *change.window_glass);
    }
    if (change.updates_button) {
      w.key("updatesButton");
      w.boolean(*change.updates_button);
    }
    w.end_object();
  }
};

const WindowSettingsChangeCodec& json_codec(json::Tag<WindowSettingsChange>) {
  static const WindowSettingsChangeCodec codec;
  return codec;
}

namespace {

constexpr std::string_view k_not_ready = "The window settings are not ready yet.";

struct SetArgs {
  WindowSettingsChange change;
};
const json::Record<SetArgs>& json_codec(json::Tag<SetArgs>) {
  static const auto codec = json::Record<SetArgs>("SetArgs").field("change", &SetArgs::change);
  return codec;
}

using JsonAnswer = std::expected<nlohmann::ordered_json, std::string>;

}  // namespace

// The state is looked up on each call, so the commands can be added before it exists and answer
// `k_not_ready` until then.
void register_window_settings_commands(CommandRegistry& commands) {
  commands.add("window_settings_state",
               [](CommandContext& ctx) -> JsonAnswer {
                 auto state = ctx.state<WindowSettingsState>();
                 if (!state) return std::unexpected(std::string(k_not_ready));
                 return state->answer();
               },
               {.work = Work::at_once});
  commands.add("window_settings_set",
               [](const SetArgs& a, CommandContext& ctx) -> JsonAnswer {
                 auto state = ctx.state<WindowSettingsState>();
                 if (!state) return std::unexpected(std::string(k_not_ready));
                 return state->set(a.change);
               },
               {.work = Work::at_once});
  // Answers what was really put on the window, not what is saved; the two differ after a failed
  // start or a change that awaits a restart.
  commands.add("window_glass",
               [](CommandContext& ctx) -> std::expected<std::optional<std::string>, std::string> {
                 auto state = ctx.state<WindowSettingsState>();
                 if (!state) return std::unexpected(std::string(k_not_ready));
                 return state->glass_applied();
               },
               {.work = Work::at_once});
}

}  // namespace morvik::ide
