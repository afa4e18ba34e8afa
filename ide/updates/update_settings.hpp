#pragma once
// The update settings kept in `updates.json` (whether the interface checks for updates when the
// program opens, and whether the person chose that themselves), and the two commands that read and
// change them.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs/write_atomic.hpp"
#include "common/json/fwd.hpp"

namespace morvik::ide {

class CommandRegistry;

struct UpdateSettings {
  bool check_on_open = true;
  bool check_chosen = false;
  bool operator==(const UpdateSettings&) const = default;
};

// Written through a sibling "updates.json.{mark}.part".
inline constexpr morvik::fs::AtomicWriteOptions k_update_settings_write_options{.keep_extension = true};

// The saved settings, or the defaults (check on open, not chosen) when the file is missing or not
// usable (not one settings object: a wrong type, a repeated key, text after it; a folder, a named
// pipe, a link, which is never read through). Reading leaves the file as it is: only a change sets
// an unusable file aside as unreadable, said on standard error, before it writes, and is refused
// while it cannot be moved.
UpdateSettings read_saved_update_settings(const std::filesystem::path& file);

// Two-space indentation, `checkOnOpen` then `checkChosen`, no line break after the closing brace.
// Fails with the system's text when the folder cannot be made, else with "Your update settings
// could not be kept: <error>".
std::expected<void, std::string> write_saved_update_settings(const std::filesystem::path& file,
                                                             const UpdateSettings& settings);

// What the settings commands answer: the running version, whether the interface checks on open
// (true until the person has chosen), and the host the checks go to.
struct UpdatesAnswer {
  std::string version;
  bool check_on_open = true;
  std::string gate;
};
const json::Record<UpdatesAnswer>& json_codec(json::Tag<UpdatesAnswer>);
UpdatesAnswer updates_answer(const std::filesystem::path& file, std::string_view version,
                             std::string_view update_check_address);

// Records the person's choice (`checkChosen` true) and answers as `updates_answer`.
std::expected<UpdatesAnswer, std::string> set_check_on_open(const std::filesystem::path& file, bool on,
                                                            std::string_view version,
                                                            std::string_view update_check_address);

// Fills the slots of `updates_state` and `updates_set_check_on_open`.
void register_update_settings_commands(CommandRegistry& commands);

}  // namespace morvik::ide
