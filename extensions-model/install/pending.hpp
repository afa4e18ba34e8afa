#pragma once
// A change of an installed extension that waits for a restart, kept in the extension's `pending`
// folder: `pending.json` (what waits, when, asked by whom, and what to apply it with), beside the
// bundle or pack it needs. What is stored on disk is the only record: nothing here takes a lock or
// keeps anything between calls.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/library/kept.hpp"

namespace morvik::extensions {

enum class ChangeKind : std::uint8_t { update, roll_back, remove };
// "update", "roll-back" or "remove".
std::string_view change_kind_word(ChangeKind kind);

// A running program holding an extension's files open.
struct Holder {
  std::string name;
  std::uint32_t pid = 0;
  bool ide = false;  // this program's own process or one it started, directly or through others
  bool operator==(const Holder&) const = default;
};

// The change as it is shown to the person.
struct Pending {
  std::string id;
  std::string name;
  ChangeKind change = ChangeKind::update;
  std::string from;               // the version that runs until the change is applied
  std::optional<std::string> to;  // none for a removal
  std::string why;
  std::vector<Holder> held_by;  // written empty; filled when the waiting changes are listed
  bool operator==(const Pending&) const = default;
};

// A library update or roll back: the kept records it stores, and who granted its permissions.
struct ApplyLibrary {
  Kept current;
  std::optional<Kept> previous;
  std::string granted_by;
  bool operator==(const ApplyLibrary&) const = default;
};

// A pack update: the content hash of the pack set aside in `pack`.
struct ApplyPack {
  std::string content_hash;
  bool operator==(const ApplyPack&) const = default;
};

using Apply = std::variant<ApplyLibrary, ApplyPack>;

// The whole of `pending.json`.
struct Waiting {
  Pending shown;
  std::uint64_t at = 0;  // whole seconds since 1970
  std::string by;
  std::optional<Apply> apply;  // none for a removal
  bool operator==(const Waiting&) const = default;
};

// `<extensions>/<id>/pending`, or "\"{id}\" is not an extension's id.". Touches no file.
std::expected<std::filesystem::path, std::string> pending_folder_path(const std::filesystem::path& extensions_folder,
                                                                      std::string_view id);

// The text of `pending.json`: two-space indents, every key written in its order, null for what is
// absent.
std::string serialize_pending_change(const Waiting& waiting);

// The waiting change of `id`, or none: an invalid id, and a `pending.json` that is missing,
// unreadable or malformed (a key twice, a wrong type, a number out of range, a required key
// missing, an unknown change word or `apply` tag, anything after the closing brace), give none.
// Unknown keys are passed over. The file is never repaired or removed.
std::optional<Waiting> read_pending_change(const std::filesystem::path& extensions_folder, std::string_view id);
// The same from the file's text.
std::optional<Waiting> read_pending_text(std::string_view text);

// What waits, for the person: "{name} {to} waits for a restart, because {why}; {from} runs until
// then.", "{name} goes back to {to} at the next restart, because {why}; {from} runs until then." or
// "{name} is removed at the next restart, because {why}; it runs until then.".
std::string pending_restart_text(const Pending& pending);

// Removes the pending folder of `id` with everything in it; every failure is ignored.
void clear_pending_extension(const std::filesystem::path& extensions_folder, std::string_view id);

// The folder whose files must be free before the change can be applied: the extension's whole
// folder for a removal, its `files` for an update or a roll back; none for an invalid id.
std::optional<std::filesystem::path> change_files_folder(const std::filesystem::path& extensions_folder,
                                                         const Pending& pending);

// Whether `folder` may be replaced now: none, or why not. It is renamed to its moving sibling and
// back: "a file in it is open ({error})" when the first rename fails, "it could not be put back
// after it was moved ({error}); it is put back when the IDE next starts" when the second does. A
// folder that is missing or cannot be examined may be replaced.
std::optional<std::string> folder_in_use(const std::filesystem::path& folder);

// ".{name}.moving" beside `path`, or none for a path without a last component.
std::optional<std::filesystem::path> moving_sibling_path(const std::filesystem::path& path);

const json::Words<ChangeKind>& json_codec(json::Tag<ChangeKind>);
const json::Record<Holder>& json_codec(json::Tag<Holder>);
const json::Record<Pending>& json_codec(json::Tag<Pending>);
const json::Union<Apply>& json_codec(json::Tag<Apply>);
const json::Record<Waiting>& json_codec(json::Tag<Waiting>);

}  // namespace morvik::extensions
