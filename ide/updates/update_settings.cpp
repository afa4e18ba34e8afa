/*
 * Keeps the update choice in a small JSON file and answers what the interface should do with it.
 * Every read goes through `read_settings_checked`, which tells a missing file from an unusable
 * one. Queries drop that reason and use the defaults, while a change first sets the unusable file
 * aside and stops if that fails. A change then writes both fields and reads the file again for its
 * answer. The two commands take the file's path from `UpdatesState` and hand on the same functions
 * the tests call directly.
 */
#include "ide/updates/update_settings.hpp"

#include <cstdio>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/config.hpp"
#include "ide/diagnostics/diagnostics_upload.hpp"
#include "ide/updates/updates_state.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

namespace {

// The codec is built on the first call and lives until the program ends, so the returned reference
// can be kept. Both fields may be absent: `{"checkOnOpen": false}` reads with `check_chosen` left
// false.
const json::Record<UpdateSettings>& settings_codec() {
  static const auto codec = json::record<UpdateSettings>("UpdateSettings")
                                .field("checkOnOpen", &UpdateSettings::check_on_open, json::defaulted)
                                .field("checkChosen", &UpdateSettings::check_chosen, json::defaulted);
  return codec;
}

}  // namespace

const json::Record<UpdatesAnswer>& json_codec(json::Tag<UpdatesAnswer>) {
  static const auto codec = json::record<UpdatesAnswer>("UpdatesAnswer")
                                .field("version", &UpdatesAnswer::version)
                                .field("checkOnOpen", &UpdatesAnswer::check_on_open)
                                .field("gate", &UpdatesAnswer::gate);
  return codec;
}

namespace {

// The saved settings, the defaults for a missing file; why, for a file that is there and cannot be used.
std::expected<UpdateSettings, std::string> read_settings_checked(const stdfs::path& file) {
  const auto text = morvik::fs::read_state_file(file, morvik::fs::k_state_file_limit);
  if (!text) {
    // Only a missing file counts as having no settings yet. Other read errors keep their reason,
    // because a change must then move something out of the way before it writes.
    if (text.error().kind == morvik::fs::ReadError::Kind::missing) return UpdateSettings{};
    return std::unexpected(text.error().reason);
  }
  return json::read_text(settings_codec(), *text);
}

// Before a change is written: what is there and cannot be used is set aside with a sentence, so
// no write ever replaces it; the refusal when it could not be moved.
std::expected<UpdateSettings, std::string> read_settings_setting_aside(const stdfs::path& file) {
  auto read = read_settings_checked(file);
  if (read) return read;
  auto aside = morvik::fs::set_aside_before_writing(file, read.error());
  // One line goes to standard error in both outcomes: the sentence about the file set aside, or
  // the reason it could not be moved.
  std::fprintf(stderr, "update settings: %s\n", aside ? aside->c_str() : aside.error().c_str());
  // Stopping here keeps the caller from writing over a file that is still in place.
  if (!aside) return std::unexpected(std::move(aside.error()));
  return UpdateSettings{};
}

}  // namespace

UpdateSettings read_saved_update_settings(const stdfs::path& file) {
  // The reason is dropped, so a caller cannot tell an unusable file from a missing one;
  // `set_check_on_open` uses the checked read instead.
  return read_settings_checked(file).value_or(UpdateSettings{});
}

std::expected<void, std::string> write_saved_update_settings(const stdfs::path& file, const UpdateSettings& settings) {
  // The text is put together by hand with exactly these two keys, so other keys that were in the
  // file are gone after a change. A new field in `UpdateSettings` has to be added here as well as
  // in `settings_codec`.
  const std::string text = std::string("{\n  \"checkOnOpen\": ") + (settings.check_on_open ? "true" : "false") +
                           ",\n  \"checkChosen\": " + (settings.check_chosen ? "true" : "false") + "\n}";
  auto written = morvik::fs::write_file_atomic(file, text, k_update_settings_write_options);
  if (written) return {};
  const std::string error = text::os_error_text(written.error().error);
  // A folder that cannot be made is reported by the system's text alone; the other steps get the
  // sentence below in front.
  if (written.error().step == morvik::fs::AtomicWriteError::Step::make_folder) return std::unexpected(error);
  return std::unexpected("Your update settings could not be kept: " + error);
}

UpdatesAnswer updates_answer(const stdfs::path& file, std::string_view version, std::string_view update_check_address) {
  const UpdateSettings saved = read_saved_update_settings(file);
  // The saved `check_on_open` counts only once `check_chosen` is true. A file with `checkOnOpen`
  // false and `checkChosen` false therefore answers true, and so does a missing one.
  return UpdatesAnswer{std::string(version), saved.check_chosen ? saved.check_on_open : true,
                       update_check_host(update_check_address)};
}

std::expected<UpdatesAnswer, std::string> set_check_on_open(const stdfs::path& file, bool on, std::string_view version,
                                                            std::string_view update_check_address) {
  // Both fields are overwritten below, so this read matters for its side effect: an unusable file
  // is moved away, or the change is refused, before the write.
  auto read = read_settings_setting_aside(file);
  if (!read) return std::unexpected(std::move(read.error()));
  UpdateSettings saved = *read;
  saved.check_on_open = on;
  saved.check_chosen = true;
  if (auto written = write_saved_update_settings(file, saved); !written) return std::unexpected(written.error());
  // Answering from the file rather than from `saved` reports what a later query will find there.
  return updates_answer(file, version, update_check_address);
}

namespace {

// The arguments of `updates_set_check_on_open`, a single JSON field `on`.
struct OnArgs {
  bool on = false;
};
const json::Record<OnArgs>& json_codec(json::Tag<OnArgs>) {
  static const auto codec = json::Record<OnArgs>("UpdatesOnArgs").field("on", &OnArgs::on);
  return codec;
}

}  // namespace

void register_update_settings_commands(CommandRegistry& commands) {
  commands.add("updates_state",
               [](CommandContext& ctx) -> std::expected<UpdatesAnswer, std::string> {
                 // The state can be absent when a command arrives, so it is tested before its path
                 // is used.
                 auto state = ctx.state<UpdatesState>();
                 if (!state) return std::unexpected(std::string(k_not_built_yet));
                 return updates_answer(state->settings_path, context::k_version, built_update_check_address());
               },
               {.work = Work::at_once});
  commands.add("updates_set_check_on_open",
               [](const OnArgs& a, CommandContext& ctx) -> std::expected<UpdatesAnswer, std::string> {
                 auto state = ctx.state<UpdatesState>();
                 if (!state) return std::unexpected(std::string(k_not_built_yet));
                 return set_check_on_open(state->settings_path, a.on, context::k_version, built_update_check_address());
               },
               {.work = Work::at_once});
}

}  // namespace morvik::ide
