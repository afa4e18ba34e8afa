/*
 * Answers whether an installed or offered extension is still trusted, from two files under the
 * extensions folder and an index passed in. `install_revocation` joins the parts: it reads the
 * kept record, then the stored index, and asks the key and bundle checks in turn. Anything
 * unreadable on the way counts as nothing known, not as an error. `publisher_signing_key` works on
 * an index the caller already holds and reports refusals as `LibraryError`.
 */
#include "extensions-model/library/kept.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {

// The most the library may serve as its index, and so the most of the stored copy that is read.
constexpr std::size_t k_index_limit = 1'048'576;

// The codec is built once, on first use, and shared by reference. The order of the fields is also
// their position in the array form, as in ["1.0.0", hash, key, 1234, 1700000000], so reordering
// them changes how such files are read.
const json::Record<Kept>& json_codec(json::Tag<Kept>) {
  static const auto codec = json::record<Kept>("Kept")
                                .field("version", &Kept::version)
                                .field("contentHash", &Kept::content_hash)
                                .field("publisherKey", &Kept::publisher_key)
                                .field("size", &Kept::size)
                                .field("at", &Kept::at)
                                .array_form();
  return codec;
}

const json::Record<KeptRecord>& json_codec(json::Tag<KeptRecord>) {
  // Either version may be null or absent, but a version that is present must be complete, or the
  // whole record fails to read.
  static const auto codec = json::record<KeptRecord>("Record")
                                .field("current", &KeptRecord::current, json::optional)
                                .field("previous", &KeptRecord::previous, json::optional)
                                .array_form();
  return codec;
}

KeptRecord read_kept_versions(const std::filesystem::path& extensions_folder, std::string_view id) {
  // The id becomes a folder name below, so it is checked before a path is built; "../escape" never
  // reaches the file system.
  if (!is_valid_extension_id(id)) return {};
  const auto text = fs::read_state_bytes(extensions_folder / std::string(id) / "kept.json", fs::k_state_file_limit);
  if (!text) return {};
  auto record = json::read_text<KeptRecord>(*text);
  // One bad version loses both: a malformed `previous` also discards a good `current`.
  return record ? std::move(*record) : KeptRecord{};
}

std::filesystem::path stored_index_path(const std::filesystem::path& extensions_folder) {
  return extensions_folder / ".library" / "index.json";
}

std::optional<Index> read_stored_library_index(const std::filesystem::path& extensions_folder,
                                               const std::optional<LibraryTrust>& library) {
  if (!library) return std::nullopt;
  const auto served = fs::read_state_bytes(stored_index_path(extensions_folder), k_index_limit);
  if (!served || library->key.empty()) return std::nullopt;
  // The reason for a failed check is dropped here, so callers cannot tell a tampered index from an
  // absent one.
  auto checked = read_library_index(*served, library->key, library->name);
  if (!checked) return std::nullopt;
  return std::move(checked->index);
}

bool library_key_revoked(const Index& index, std::string_view key) {
  // Both sides are trimmed in each comparison, so "RWQold" matches a listed "  RWQold" with a line
  // break after it.
  const std::string_view wanted = text::trim_white_space(key);
  for (const auto& revoked : index.revoked.keys) {
    if (text::trim_white_space(revoked) == wanted) return true;
  }
  for (const auto& publisher : index.publishers) {
    // The status is compared exactly; "Revoked" with a capital does not count.
    if (text::trim_white_space(publisher.key) == wanted && publisher.status == "revoked") return true;
  }
  return false;
}

std::expected<void, LibraryError> refuse_revoked_bundle(const std::vector<std::string>& revoked,
                                                        std::string_view content_hash) {
  for (const auto& hash : revoked) {
    // Unlike keys, hashes are not trimmed: an entry with a leading space matches nothing.
    if (hash != content_hash) continue;
    // The first 19 characters: the hashes are ASCII, but a character is never cut in two.
    std::size_t end = 0;
    // Each pass takes one lead byte and its continuation bytes. For a "sha256:" hash, 19
    // characters are the prefix and 12 digits; a shorter hash such as "abc" is taken whole.
    for (int n = 0; n < 19 && end < content_hash.size(); ++n) {
      ++end;
      while (end < content_hash.size() && text::is_utf8_continuation(content_hash[end])) ++end;
    }
    return std::unexpected(LibraryError{"The library has revoked this bundle (" +
                                            std::string(content_hash.substr(0, end)) + "\u2026); it is not installed.",
                                        LibraryErrorCode::revoked_bundle});
  }
  return {};
}

std::expected<std::string, LibraryError> publisher_signing_key(const Index& index, std::string_view publisher,
                                                               std::span<const std::string> first_party) {
  // Enrolment is asked first, so a publisher outside `first_party` is refused even when the index
  // lists a key for it.
  if (std::find(first_party.begin(), first_party.end(), publisher) == first_party.end())
    return std::unexpected(LibraryError{std::string(publisher) +
                                            " is not enrolled in the library: only first-party extensions are "
                                            "published there until signing, revocation and review exist.",
                                        LibraryErrorCode::not_enrolled});
  const auto found = std::find_if(index.publishers.begin(), index.publishers.end(),
                                  [&](const IndexPublisher& p) { return p.id == publisher; });
  if (found == index.publishers.end())
    return std::unexpected(
        LibraryError{"The library lists no key for " + std::string(publisher) + ".", LibraryErrorCode::not_enrolled});
  const std::string_view key = text::trim_white_space(found->key);
  const bool key_listed = std::any_of(index.revoked.keys.begin(), index.revoked.keys.end(),
                                      [&](const std::string& k) { return text::trim_white_space(k) == key; });
  // Either sign is enough: the publisher's own status, or its trimmed key on the revoked list
  // while the status still says "active".
  if (found->status == "revoked" || key_listed)
    return std::unexpected(
        LibraryError{found->name + "'s signing key has been revoked, so nothing signed with it is installed.",
                     LibraryErrorCode::revoked_key});
  // Returned as the index holds it, with any surrounding white space; only the comparison above
  // used the trimmed form.
  return found->key;
}

std::optional<std::string> install_revocation(const std::filesystem::path& extensions_folder,
                                              const std::optional<LibraryTrust>& library, std::string_view id,
                                              std::string_view content_hash) {
  const KeptRecord kept = read_kept_versions(extensions_folder, id);
  // The record must describe the bundle being asked about, since its key is used below. `previous`
  // is not considered.
  if (!kept.current || kept.current->content_hash != content_hash) return std::nullopt;
  const auto index = read_stored_library_index(extensions_folder, library);
  if (!index) return std::nullopt;
  // The key is asked first, so when both key and bundle are revoked the key is the reason given.
  if (library_key_revoked(*index, kept.current->publisher_key)) return "the library revoked the key that signed it";
  // A false result means the bundle was refused; the refusal's own message is replaced by this
  // shorter reason.
  if (!refuse_revoked_bundle(index->revoked.bundles, content_hash)) return "the library revoked this version's bundle";
  return std::nullopt;
}

}  // namespace morvik::extensions
