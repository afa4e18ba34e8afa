#pragma once
// An installed extension: its folder (named by its id) in the extensions folder holds
// `manifest.json` and `choices.json`, what the person chose for it. Also the staging folder where
// a pack waits, by its content hash, between being shown and being installed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "extensions-model/manifest.hpp"

namespace morvik::extensions {

// What the person chose about an installed extension.
struct Choices {
  bool enabled = false;
  Permissions granted;
  std::uint64_t granted_at = 0;  // whole seconds since 1970
  std::string granted_by;
  std::string content_hash;
  bool operator==(const Choices&) const = default;
};

struct InstalledExtension {
  Manifest manifest;
  Choices choices;
  bool operator==(const InstalledExtension&) const = default;
};

// The extensions folder and the lock taken around writing an installed extension's two documents
// (the enable switch takes it too). The extension host owns one; a poisoned lock answers "the
// extensions are unavailable".
struct ExtensionsFolder {
  explicit ExtensionsFolder(std::filesystem::path folder) : path(std::move(folder)) {}
  std::filesystem::path path;
  sync::Poisonable<std::monostate> lock;
};

// `choices.json` as written: pretty JSON, the five members in order, all always written.
std::string serialize_installed_record(const Choices& choices);
// `choices.json` read back: keys outside the five are passed over, a key given twice refused,
// `grantedBy` and `contentHash` empty when absent.
std::expected<Choices, std::string> read_choices_text(std::string_view text);

// Records an approved install. Checks, before anything is written: the publisher is one of
// `first_party` ("{name} is published by {publisher}; only first-party extensions can be installed
// for now."); the grant asks for nothing the manifest does not ask with the same scope and reason
// ("{name} cannot be granted more than its manifest asks."); the id is an extension's id ("\"{id}\"
// is not an extension's id."). Then, under the folder's lock, writes `manifest.json` and
// `choices.json` (enabled, the grant, now, `granted_by` trimmed, `content_hash` as given) in
// `<extensions>/<id>/`, each atomically; a write's sentence is passed on, and a manifest already
// written stays when the choices fail.
std::expected<InstalledExtension, std::string> record_installed_extension(
    ExtensionsFolder& folder, const Manifest& manifest, const Permissions& grant, std::string_view granted_by,
    std::string_view content_hash, std::span<const std::string> first_party, const Clock& clock = real_clock());

// `<extensions>/.staged/<64 hex digits>` for a content hash written exactly "sha256:" and 64
// hexadecimal digits (either case, kept as given); none for anything else.
std::optional<std::filesystem::path> staged_content_path(const std::filesystem::path& extensions_folder,
                                                         std::string_view content_hash);

const json::Record<Choices>& json_codec(json::Tag<Choices>);

}  // namespace morvik::extensions
