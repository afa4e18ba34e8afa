#pragma once
// An extension bundle (`.mvx`): a gzip-compressed tar holding the manifest, the extension's files,
// the signed list of those files (`mvx/contents.json`) and the publisher's minisign signature over
// that list (`mvx/signature.minisig`). Reading one checks every byte it returns against the
// signature, within fixed limits, and stops at the first thing wrong. Nothing is written or kept;
// any thread may read bundles.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "extensions-model/library/library_error.hpp"
#include "extensions-model/manifest.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

inline constexpr std::size_t k_bundle_max_files = 1024;
inline constexpr std::uint64_t k_bundle_max_file = 16'777'216;
inline constexpr std::uint64_t k_bundle_max_total = 33'554'432;
inline constexpr std::size_t k_bundle_max_unpacked = 37'748'736;

// A bundle read and verified: its manifest, every other file by name (the two `mvx/` files left
// out), and the content hash of its signed list.
struct Bundle {
  Manifest manifest;
  std::map<std::string, std::string> files;
  std::string content_hash;
};

// The signed list of a bundle's files.
struct Contents {
  std::string id;
  std::string version;
  std::string publisher;
  std::map<std::string, std::string> files;  // name → "sha256:" and 64 lower-case hex digits
  std::string content_hash;
  bool operator==(const Contents&) const = default;
};

// Reads `mvx/contents.json`: five keys, none other and none twice (a name twice inside `files`
// keeps its later value), or the five values as an array. Fails with the JSON reader's text.
std::expected<Contents, std::string> read_contents(std::string_view text);

// Reads and verifies a whole bundle file against the publisher's key (white space around it
// ignored) and checks its manifest against `host`. Refusals carry the codes too-large, too-many,
// not-a-bundle, path-trick, link, unsigned, wrong-key, tampered and manifest.
std::expected<Bundle, LibraryError> read_bundle(std::string_view bytes, std::string_view publisher_key,
                                                const HostProfile& host);

// Whether one entry name (its trailing "/" already removed) is a plain relative name: parts of ASCII
// letters, digits, ".", "_" and "-" between single "/", none "." or "..". Absolute names,
// backslashes, colons and ".." parts are refused as path tricks, the rest as not plain.
std::expected<void, LibraryError> check_bundle_entry_name(std::string_view name);

// Checks a minisign signature of `signed_bytes` with `key` (white space around it ignored);
// `subject` names what was signed in the refusals ("The bundle", "The library's index"). Refuses
// an unreadable key (wrong-key), an unreadable signature (unsigned), another key's signature
// (wrong-key) and any other failure (tampered), in that order.
std::expected<void, LibraryError> verify_minisign_signature(std::string_view key, std::string_view signed_bytes,
                                                            std::string_view signature, std::string_view subject);

}  // namespace morvik::extensions
