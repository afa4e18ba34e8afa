#pragma once
// What the extension library keeps on this computer for the versions it installed (`kept.json` in
// an extension's folder), its stored signed index (`.library/index.json`, verified again on every
// read), and the trust questions asked of them. Nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/library/library_error.hpp"
#include "extensions-model/library/library_index.hpp"

namespace morvik::extensions {

// One version the library put in place.
struct Kept {
  std::string version;
  std::string content_hash;
  std::string publisher_key;
  std::uint64_t size = 0;
  std::uint64_t at = 0;  // whole seconds since 1970
  bool operator==(const Kept&) const = default;
};

struct KeptRecord {
  std::optional<Kept> current;
  std::optional<Kept> previous;
  bool operator==(const KeptRecord&) const = default;
};

// The record of `<extensions>/<id>/kept.json`. Never fails: an id that is not an extension's id, and
// a file that is missing, unreadable or malformed, give neither version.
KeptRecord read_kept_versions(const std::filesystem::path& extensions_folder, std::string_view id);

// What reading the stored index needs of the library's setting: the library's name and its key.
struct LibraryTrust {
  std::string name;
  std::string key;
};

// `.library/index.json` in the extensions folder.
std::filesystem::path stored_index_path(const std::filesystem::path& extensions_folder);

// The library's stored index, verified with its key; none when there is no library or key, no
// file, or one that fails its check.
std::optional<Index> read_stored_library_index(const std::filesystem::path& extensions_folder,
                                               const std::optional<LibraryTrust>& library);

// Whether `key` (trimmed) is on the index's list of revoked keys, or is the key of a publisher
// whose status is "revoked".
bool library_key_revoked(const Index& index, std::string_view key);

// Refuses "The library has revoked this bundle ({first 19 characters}…); it is not installed."
// (revoked-bundle) when the content hash is on the list, exactly as written.
std::expected<void, LibraryError> refuse_revoked_bundle(const std::vector<std::string>& revoked,
                                                        std::string_view content_hash);

// The key a publisher's bundles must be signed with, as the index holds it. Refuses a publisher
// that is not first-party or that the index lists no key for (not-enrolled), and one whose key was
// revoked (revoked-key).
std::expected<std::string, LibraryError> publisher_signing_key(const Index& index, std::string_view publisher,
                                                               std::span<const std::string> first_party);

// Why the library withdrew what the installed extension `id` runs ("the library revoked the key
// that signed it", "the library revoked this version's bundle"), or none: also none when its kept
// record is missing or names another content hash, and when there is no usable index.
std::optional<std::string> install_revocation(const std::filesystem::path& extensions_folder,
                                              const std::optional<LibraryTrust>& library, std::string_view id,
                                              std::string_view content_hash);

const json::Record<Kept>& json_codec(json::Tag<Kept>);
const json::Record<KeptRecord>& json_codec(json::Tag<KeptRecord>);

}  // namespace morvik::extensions
