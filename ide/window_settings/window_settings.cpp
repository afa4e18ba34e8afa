#include "ide/window_settings/window_settings.hpp"

#include <nlohmann/json.hpp>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/app/command_table.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

const json::Record<WindowSettings>& settings_codec() {
  static const auto codec = json::record<WindowSettings>("WindowSettings")
                                .field("windowGlass", &WindowSettings::window_glass, json::optional)
                                .field("updatesButton", &WindowSettings::updates_button, json::defaulted);
  return codec;
}

nlohmann::ordered_json glass_json(Glass glass) {
  const auto name = glass_name(glass);
  return name ? nlohmann::ordered_json(std::string(*name)) : nlohmann::ordered_json(nullptr);
}

std::string kept_sentence(const std::string& error) { return "Your window settings could not be kept: " + error; }

}  // namespace

WindowSettings read_window_settings_file(const fs::path& path) {
  const auto text = morvik::fs::read_file(path, morvik::fs::k_state_file_limit);
  if (!text || !text::is_valid_utf8(*text)) return {};
  auto settings = json::read_text(settings_codec(), *text);
  return settings ? *settings : WindowSettings{};
}

std::string window_settings_file_text(const WindowSettings& settings) {
  std::string out = "{\n";
  if (settings.window_glass)
    out += "  \"windowGlass\": " + nlohmann::ordered_json(*settings.window_glass).dump() + ",\n";
  out += std::string("  \"updatesButton\": ") + (settings.updates_button ? "true" : "false") + "\n}\n";
  return out;
}

std::optional<bool> read_transparency_setting() { return std::nullopt; }

StartWindowSettings read_window_settings(const fs::path& data_folder, const SystemFacts& facts) {
  StartWindowSettings start;
  start.settings = read_window_settings_file(data_folder / "window.json");
  start.start_glass = glass_for(start.settings.window_glass, facts);
  return start;
}

WindowSettingsState::WindowSettingsState(fs::path path, SystemFacts facts, WindowSettings settings, Glass start_glass,
                                         TransparencyReader transparency)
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
    std::lock_guard applied_lock(applied_mutex_);
    out["glassApplied"] = applied_ ? nlohmann::ordered_json(*applied_) : nlohmann::ordered_json(nullptr);
    out["restartNeeded"] = effective != start_glass_;
  }
  const auto off = transparency_ ? transparency_() : std::nullopt;
  out["windowsTransparencyOff"] = off ? nlohmann::ordered_json(*off) : nlohmann::ordered_json(nullptr);
  return out;
}

std::expected<nlohmann::ordered_json, std::string> WindowSettingsState::set(const WindowSettingsChange& change) {
  if (change.window_glass && *change.window_glass && **change.window_glass != "native" &&
      **change.window_glass != "material") {
    return std::unexpected("The window's glass is \"native\", \"material\" or none, not \"" + **change.window_glass +
                           "\".");
  }
  {
    std::lock_guard lock(settings_mutex_);
    WindowSettings next = settings_;
    if (change.window_glass) next.window_glass = change.window_glass->value_or("solid");
    if (change.updates_button) next.updates_button = *change.updates_button;
    morvik::fs::AtomicWriteOptions options;
    options.keep_extension = true;
    if (auto written = morvik::fs::write_file_atomic(path_, window_settings_file_text(next), options); !written)
      return std::unexpected(kept_sentence(text::os_error_text(written.error().error)));
    settings_ = std::move(next);
  }
  return answer();
}

void WindowSettingsState::set_glass_applied(std::string word) {
  std::lock_guard lock(applied_mutex_);
  applied_ = std::move(word);
}

std::optional<std::string> WindowSettingsState::glass_applied() const {
  std::lock_guard lock(applied_mutex_);
  return applied_;
}

WindowSettings WindowSettingsState::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

namespace {

constexpr std::string_view k_not_ready = "The window settings are not ready yet.";

// Reads `change`: each member may be absent (keep), null or a value of its type. A member of
// another type is the command's invalid-args refusal.
std::expected<WindowSettingsChange, std::string> read_change(const CommandArgs& args) {
  const json::Value* change = args.tree().find("change");
  if (!change)
    return std::unexpected(args.invalid("change", "command window_settings_set missing required key change"));
  if (!change->is_object()) {
    json::Reader r(json::Road::value);
    r.invalid_type(*change, "struct WindowSettingsChange");
    return std::unexpected(args.invalid("change", r.reason()));
  }
  WindowSettingsChange out;
  if (const json::Value* glass = change->find("windowGlass")) {
    json::Reader r(json::Road::value);
    std::optional<std::string> value;
    if (!json::read(*glass, r, value)) return std::unexpected(args.invalid("change", r.reason()));
    out.window_glass = std::move(value);
  }
  if (const json::Value* button = change->find("updatesButton")) {
    json::Reader r(json::Road::value);
    if (!json::read(*button, r, out.updates_button)) return std::unexpected(args.invalid("change", r.reason()));
  }
  return out;
}

}  // namespace

void register_window_settings_commands(CommandTable& table) {
  table.set("window_settings_state", [](const CommandArgs&, CommandContext& ctx) -> CommandResult {
    auto state = ctx.state<WindowSettingsState>();
    if (!state) return std::unexpected(std::string(k_not_ready));
    return state->answer();
  });
  table.set("window_settings_set", [](const CommandArgs& args, CommandContext& ctx) -> CommandResult {
    auto state = ctx.state<WindowSettingsState>();
    if (!state) return std::unexpected(std::string(k_not_ready));
    auto change = read_change(args);
    if (!change) return std::unexpected(std::move(change.error()));
    return state->set(*change);
  });
  table.set("window_glass", [](const CommandArgs&, CommandContext& ctx) -> CommandResult {
    auto state = ctx.state<WindowSettingsState>();
    if (!state) return std::unexpected(std::string(k_not_ready));
    const auto applied = state->glass_applied();
    return applied ? Json(*applied) : Json(nullptr);
  });
}

}  // namespace morvik::ide
