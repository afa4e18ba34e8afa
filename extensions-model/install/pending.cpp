/*
 * Keeps a change that waits for a restart: its JSON form, the sentence that tells the person about
 * it, and the folders it concerns. Reading and clearing both get their path from one function that
 * checks the extension id first, so an invalid id never becomes part of a path. Serializing only
 * returns text and leaves the writing to the caller. The last functions find the folder a change
 * will touch and test, by moving it away and back, whether it can be moved at all.
 */
#include "extensions-model/install/pending.hpp"

#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {

// These words are what the JSON text holds and are the same as in `change_kind_word`; a change to
// one list needs the same change in the other. The codec is a local static, built on first use and
// then returned by reference.
const json::Words<ChangeKind>& json_codec(json::Tag<ChangeKind>) {
  static const json::Words<ChangeKind> codec(
      "ChangeKind",
      {{"update", ChangeKind::update}, {"roll-back", ChangeKind::roll_back}, {"remove", ChangeKind::remove}});
  return codec;
}

std::string_view change_kind_word(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::update:
      return "update";
    case ChangeKind::roll_back:
      return "roll-back";
    case ChangeKind::remove:
      return "remove";
  }
  // Reached only by a value outside the three named kinds, which is then worded as an update.
  return "update";
}

const json::Record<Holder>& json_codec(json::Tag<Holder>) {
  static const auto codec = json::record<Holder>("Holder")
                                .field("name", &Holder::name)
                                .field("pid", &Holder::pid)
                                .field("ide", &Holder::ide)
                                .array_form();
  return codec;
}

// `to` is optional because a removal leads to no version, and its sentence in
// `pending_restart_text` does not mention one.
const json::Record<Pending>& json_codec(json::Tag<Pending>) {
  static const auto codec = json::record<Pending>("Pending")
                                .field("id", &Pending::id)
                                .field("name", &Pending::name)
                                .field("change", &Pending::change)
                                .field("from", &Pending::from)
                                .field("to", &Pending::to, json::optional)
                                .field("why", &Pending::why)
                                .field("heldBy", &Pending::held_by, json::defaulted)
                                .array_form();
  return codec;
}

namespace {

// The word under "from" picks the alternative: "library" goes with `current`, `granted_by` and
// perhaps `previous`, while "pack" goes with `content_hash` alone. It is unrelated to the "from"
// of `Pending`, which is the version now running.
const json::Union<Apply>& apply_codec() {
  static const auto codec =
      json::Union<Apply>::internal("Apply", "from")
          .fields("library", json::Record<ApplyLibrary>::variant("Apply", "Library")
                                 .field("current", &ApplyLibrary::current)
                                 .field("previous", &ApplyLibrary::previous, json::optional)
                                 .field("granted_by", &ApplyLibrary::granted_by))
          .fields("pack",
                  json::Record<ApplyPack>::variant("Apply", "Pack").field("content_hash", &ApplyPack::content_hash));
  return codec;
}

}  // namespace

const json::Union<Apply>& json_codec(json::Tag<Apply>) { return apply_codec(); }

const json::Record<Waiting>& json_codec(json::Tag<Waiting>) {
  static const auto codec = json::record<Waiting>("Waiting")
                                .field("shown", &Waiting::shown)
                                .field("at", &Waiting::at)
                                .field("by", &Waiting::by, json::defaulted)
                                .field("apply", &Waiting::apply, json::optional)
                                .array_form();
  return codec;
}

std::expected<std::filesystem::path, std::string> pending_folder_path(const std::filesystem::path& extensions_folder,
                                                                      std::string_view id) {
  // The check must come before the join, since the id becomes a folder name.
  if (!is_valid_extension_id(id)) return std::unexpected(not_an_extension_id(id));
  return extensions_folder / std::string(id) / "pending";
}

std::string serialize_pending_change(const Waiting& waiting) { return json::write_text(waiting, json::Layout::pretty); }

// The reason for a failed parse is dropped, so callers learn only that there is no usable change.
std::optional<Waiting> read_pending_text(std::string_view text) {
  auto read = json::read_text<Waiting>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// An invalid id, a file that cannot be read and text that does not parse all give none, and a
// caller cannot tell them apart.
std::optional<Waiting> read_pending_change(const std::filesystem::path& extensions_folder, std::string_view id) {
  const auto folder = pending_folder_path(extensions_folder, id);
  if (!folder) return std::nullopt;
  const auto text = fs::read_state_bytes(*folder / "pending.json", fs::k_state_file_limit);
  if (!text) return std::nullopt;
  return read_pending_text(*text);
}

// `why` is placed after "because" and before a semicolon, so it should be a clause without a full
// stop. An update of Notes from 1.0.0 to 1.1.0 reads "Notes 1.1.0 waits for a restart, because
// ...; 1.0.0 runs until then."
std::string pending_restart_text(const Pending& pending) {
  const std::string to = pending.to.value_or("");
  switch (pending.change) {
    case ChangeKind::update:
      return pending.name + " " + to + " waits for a restart, because " + pending.why + "; " + pending.from +
             " runs until then.";
    case ChangeKind::roll_back:
      return pending.name + " goes back to " + to + " at the next restart, because " + pending.why + "; " +
             pending.from + " runs until then.";
    case ChangeKind::remove:
      break;
  }
  return pending.name + " is removed at the next restart, because " + pending.why + "; it runs until then.";
}

// Removes the whole pending folder, not only pending.json. A folder that is not there is no error,
// and other failures are not reported.
void clear_pending_extension(const std::filesystem::path& extensions_folder, std::string_view id) {
  const auto folder = pending_folder_path(extensions_folder, id);
  if (!folder) return;
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
}

std::optional<std::filesystem::path> change_files_folder(const std::filesystem::path& extensions_folder,
                                                         const Pending& pending) {
  if (!is_valid_extension_id(pending.id)) return std::nullopt;
  const auto home = extensions_folder / pending.id;
  // A removal concerns the extension's whole folder, including what is pending in it. Other
  // changes concern only "files", which lies beside "pending", so moving it leaves the pending
  // change in place.
  return pending.change == ChangeKind::remove ? home : home / "files";
}

std::optional<std::filesystem::path> moving_sibling_path(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  // A path that ends in a slash has no file name, so it is trimmed first: "x/files/" and "x/files"
  // both give "x/.files.moving".
  if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
  const std::string name = trimmed.filename().string();
  // A root, "." or ".." has no name of its own from which a sibling could be made.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return trimmed.parent_path() / ("." + name + ".moving");
}

std::optional<std::string> folder_in_use(const std::filesystem::path& folder) {
  std::error_code error;
  (void)std::filesystem::symlink_status(folder, error);
  // The status is taken without following links, so a link whose target is gone still counts as
  // present. Where nothing stands there, nothing can be in use.
  if (error || !std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return std::nullopt;
  const auto moving = moving_sibling_path(folder);
  if (!moving) return std::nullopt;
  // The test is the move itself. Until the second rename succeeds the folder is missing under its
  // own name, so nothing else should rely on it during this call.
  std::filesystem::rename(folder, *moving, error);
  if (error) return "a file in it is open (" + text::os_error_text(error) + ")";
  std::filesystem::rename(*moving, folder, error);
  // The folder is still under its .moving name at this point, and this function does not try
  // again.
  if (error)
    return "it could not be put back after it was moved (" + text::os_error_text(error) +
           "); it is put back when the IDE next starts";
  return std::nullopt;
}

}  // namespace morvik::extensions
