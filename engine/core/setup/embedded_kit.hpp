#pragma once
// The brain kit this engine carries: every file it plants (generated from the kit folder when the
// engine is built), the digests of its engine files under tools/brain/, the role of each file name
// there, and the text digests an install is compared by.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::engine {

struct KitFile {
  std::string_view path;      // relative to the repository, "/" separators
  std::string_view contents;  // UTF-8, LF line endings, a final line feed, no byte-order mark
  int order;                  // place among the paths compared without regard to letter case
};

// A file directly under tools/brain/ (the install stamp excepted) with the SHA-256 of its contents.
struct KitFileDigest {
  std::string_view name;
  std::string_view digest;  // 64 lower-case hexadecimal digits
};

// A row of the kit's authority registry: the authority `name` declared by the kit file `module` and
// the kit file `consumer` that must use it, reading it by `reads`; `via_only` when the consumer reads
// it only that way, so that never naming it is expected.
struct AuthorityRow {
  std::string_view name, module, consumer, reads;
  bool via_only = false;
};

// The 62 kit files in byte order of their paths.
std::span<const KitFile> kit_files();
// The 51 shipped digests in byte order of their names.
std::span<const KitFileDigest> kit_file_digests();
// The rows of the kit's authority registry, in its order.
std::span<const AuthorityRow> kit_authority_rows();

// The kit file at exactly this path, or nothing.
const KitFile* find_kit_file(std::string_view path);
// The path's place in the kit's report order; a path the kit does not hold comes after them all.
int kit_file_order(std::string_view path);
// The shipped digest of a file name under tools/brain/, or nothing.
std::optional<std::string_view> shipped_digest(std::string_view name);

// The role of a bare file name under tools/brain/: "command", "engine", "type-declaration",
// "stage", "data", "metadata", "runtime-state" or "retired"; nothing for a name the kit never had.
std::optional<std::string_view> kit_file_kind(std::string_view name);

// Who owns a file name under tools/brain/, given the names the install record lists as the
// customer's: "customer-file", "retired", "runtime-state", "install-record", "customer-data",
// "customer-data-declared", "customer-declared" or "product".
std::string_view classify_kit_file(std::string_view name, const std::vector<std::string>& customer_owned);

// The SHA-256 of a text in normal form: one leading byte-order mark removed, CR LF turned into LF.
// Bytes that are not UTF-8 are hashed as they are.
std::string text_digest(std::string_view bytes);
// `text_digest` of a regular file's content (links followed), or nothing when it cannot be read.
std::optional<std::string> file_text_digest(const std::filesystem::path& file);

struct KitFileRecord {
  std::string name;
  std::string digest;
};

// A folder's regular files by name in byte order, each with its text digest; the upgrade journal,
// the update cache, the install stamp and every file that cannot be read are left out, and so are
// folders and links. An unreadable folder gives no records.
std::vector<KitFileRecord> sorted_folder_entries(const std::filesystem::path& folder);

// The content identity of an engines folder: the SHA-256 (hexadecimal) of the compact JSON list of
// [name, digest] pairs of its product and customer-declared files, sorted by name then digest.
std::string kit_content_identity(std::vector<KitFileRecord> records, const std::vector<std::string>& customer_owned);
// The content identity of the carried kit's own engine files.
const std::string& carried_content_identity();

// The kit's own version, source and repository, read from its install stamp template.
struct KitIdentity {
  std::string version = "0.0.0";
  std::string source = "brain-kit";
  std::string repo;
};
const KitIdentity& kit_identity();

}  // namespace morvik::engine
