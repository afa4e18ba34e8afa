#pragma once
// Attachments of a message to a session: files, folders and pictures described as the interface
// shows them and as the message mentions them ("@" and the path, relative to the session's folder
// where it lies inside it), and pastes kept as files in `.morvik/attachments` of the session's
// folder, whose contents git is told to ignore.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct Attachment {
  std::string kind;  // "folder", "image" or "file"
  std::string name;
  std::string path;
  std::string mention;
  std::optional<std::string> preview;  // a data URL, for a picture of at most 5 MiB
};
const json::Record<Attachment>& json_codec(json::Tag<Attachment>);

// Describes what lies at `path` for a message to a session working in `working_folder`. Fails with
// "{path} is not there." when nothing can be read there.
std::expected<Attachment, std::string> describe_attachment(const std::filesystem::path& working_folder,
                                                           const std::filesystem::path& path);

// The pasted name with every character but ASCII letters, digits, "-", "." and "_" made "-", then
// "-" and "." trimmed from both ends; "pasted" when nothing is left.
std::string clean_paste_name(std::string_view name);

// Keeps a paste (`data`: Base64, alone or after the last comma of a data URL) in the session's
// attachments folder under "{milliseconds}-{clean name}" and describes it under its clean name.
// The folder and its parents are made without following a symbolic link anywhere below the
// working folder; anything there that is not a real folder refuses the paste.
std::expected<Attachment, std::string> save_attachment(const std::filesystem::path& working_folder,
                                                       std::string_view name, std::string_view data,
                                                       std::uint64_t now_ms);

// Starting the system's voice typing. This platform has no key chord for it: always the refusal.
std::expected<void, std::string> start_voice_typing();

}  // namespace morvik::ide
