#pragma once
// What the extension library keeps on this computer for the versions it installed (`kept.json` in
// an extension's folder), its stored signed index, and the trust questions asked of them. This
// build has no library yet: the stored index reads as none, so nothing is ever found revoked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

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

// What the stored index says about trust.
struct LibraryIndex {
  struct Publisher {
    std::string id;
    std::string name;
    std::string key;
    std::string status;
  };
  std::vector<Publisher> publishers;
  std::vector<std::string> revoked_keys;
  std::vector<std::string> revoked_bundles;  // content hashes
};

// The library's stored index, checked with its key; none when there is no library (as in this
// build), no file, or one that fails its check.
std::optional<LibraryIndex> read_stored_library_index(const std::filesystem::path& extensions_folder);

// Whether `key` (trimmed) is on the index's list of revoked keys, or is the key of a publisher
// whose status is "revoked".
bool library_key_revoked(const LibraryIndex& index, std::string_view key);

// "The library has revoked this bundle ({first 19 characters}…); it is not installed." when the
// content hash is on the list, none otherwise.
std::optional<std::string> refuse_revoked_bundle(const std::vector<std::string>& revoked,
                                                 std::string_view content_hash);

// Why the library withdrew what the installed extension `id` runs ("the library revoked the key
// that signed it", "the library revoked this version's bundle"), or none: also none when its kept
// record is missing or names another content hash, and when there is no usable index.
std::optional<std::string> install_revocation(const std::filesystem::path& extensions_folder, std::string_view id,
                                              std::string_view content_hash);

const json::Record<Kept>& json_codec(json::Tag<Kept>);
const json::Record<KeptRecord>& json_codec(json::Tag<KeptRecord>);

}  // namespace morvik::extensions
