#pragma once
// The offer shown to the person before an extension is installed or updated: what it is, what it
// asks for, and how that differs from the version installed; and, when the person answers, the
// check that the pack kept aside is still the one shown. Building an offer reads and writes
// nothing but what it is given and the installed extension it compares with.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/library/permission_changes.hpp"
#include "extensions-model/manifest.hpp"
#include "extensions-model/validation/dialect.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {

struct ExtensionOffer {
  Manifest manifest;
  std::string content_hash;
  std::vector<PermissionAsk> asks;
  std::vector<std::string> changes_in_words;  // "Now asks {permission}: {why}", "No longer asks {permission}."
  std::vector<ChangeSignal> permission_changes;
  std::optional<std::string> installed_version;
  std::optional<std::string> installed_content_hash;  // as the installed extension's choices record it
  std::optional<LibraryPart> library_part;            // set only by the extension library's own offers
};

// The offer for a read pack's manifest, compared with the installed version as it loads with the
// desktop program's dialect `desktop`. Fails with the manifest checks' problems (each distinct
// sentence once, joined by spaces) or "{name} is published by {publisher}; only first-party
// extensions can be installed for now.".
std::expected<ExtensionOffer, std::string> build_extension_offer(const std::filesystem::path& extensions_folder,
                                                                 const HostProfile& host, const Dialect& desktop,
                                                                 const CheckedPack& pack,
                                                                 std::string_view content_hash);

// A pack kept in its staging folder, read again.
struct ShownPack {
  CheckedPack pack;
  std::filesystem::path folder;
};

// The pack kept for `content_hash`, read and checked again (its program's component judged by
// `inspect`): none when nothing is kept for it (not
// a content hash, no such folder); the pack check's sentence; or "The pack changed after it was
// shown to you, so nothing was installed. Choose it again to see what it is now." when what is kept
// no longer has that hash.
std::expected<std::optional<ShownPack>, std::string> check_pack_unchanged(
    const std::filesystem::path& extensions_folder, const HostProfile& host, const ComponentInspector& inspect,
    std::string_view content_hash);

// The offer for a pack shown earlier, as the inbox's answers need it; "What was shown is no longer
// kept aside (it was answered already, or cleared when the IDE opened). Choose it again." when it
// is gone.
std::expected<ExtensionOffer, std::string> offer_for_shown_pack(const std::filesystem::path& extensions_folder,
                                                                const HostProfile& host, const Dialect& desktop,
                                                                const ComponentInspector& inspect,
                                                                std::string_view content_hash);

}  // namespace morvik::extensions
