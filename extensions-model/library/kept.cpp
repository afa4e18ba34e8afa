#include "extensions-model/library/kept.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {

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
  static const auto codec = json::record<KeptRecord>("Record")
                                .field("current", &KeptRecord::current, json::optional)
                                .field("previous", &KeptRecord::previous, json::optional)
                                .array_form();
  return codec;
}

KeptRecord read_kept_versions(const std::filesystem::path& extensions_folder, std::string_view id) {
  if (!is_valid_extension_id(id)) return {};
  const auto text = fs::read_file(extensions_folder / std::string(id) / "kept.json", fs::k_state_file_limit);
  if (!text) return {};
  auto record = json::read_text<KeptRecord>(*text);
  return record ? std::move(*record) : KeptRecord{};
}

std::optional<LibraryIndex> read_stored_library_index(const std::filesystem::path&) { return std::nullopt; }

bool library_key_revoked(const LibraryIndex& index, std::string_view key) {
  const std::string_view wanted = text::trim_white_space(key);
  for (const auto& revoked : index.revoked_keys) {
    if (text::trim_white_space(revoked) == wanted) return true;
  }
  for (const auto& publisher : index.publishers) {
    if (text::trim_white_space(publisher.key) == wanted && publisher.status == "revoked") return true;
  }
  return false;
}

std::optional<std::string> refuse_revoked_bundle(const std::vector<std::string>& revoked,
                                                 std::string_view content_hash) {
  for (const auto& hash : revoked) {
    if (hash != content_hash) continue;
    // The first 19 characters: the hashes are ASCII, but a character is never cut in two.
    std::size_t end = 0;
    for (int n = 0; n < 19 && end < content_hash.size(); ++n) {
      ++end;
      while (end < content_hash.size() && text::is_utf8_continuation(content_hash[end])) ++end;
    }
    return "The library has revoked this bundle (" + std::string(content_hash.substr(0, end)) +
           "\u2026); it is not installed.";
  }
  return std::nullopt;
}

std::optional<std::string> install_revocation(const std::filesystem::path& extensions_folder, std::string_view id,
                                              std::string_view content_hash) {
  const KeptRecord kept = read_kept_versions(extensions_folder, id);
  if (!kept.current || kept.current->content_hash != content_hash) return std::nullopt;
  const auto index = read_stored_library_index(extensions_folder);
  if (!index) return std::nullopt;
  if (library_key_revoked(*index, kept.current->publisher_key)) return "the library revoked the key that signed it";
  if (refuse_revoked_bundle(index->revoked_bundles, content_hash)) return "the library revoked this version's bundle";
  return std::nullopt;
}

}  // namespace morvik::extensions
