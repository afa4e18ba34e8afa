/*
 * Answers questions about the kit built into the engine and about the files found in an installed
 * one. Lookups scan the generated tables by exact name, and a separate table of roles decides,
 * together with the customer's declared names, who owns a file. Folder contents are reduced to
 * text digests, and the digests of the counted files are folded into one content identity, so an
 * install and the carried kit can be compared by a single hash. The carried identity and the
 * stamp's fields are computed once, on first use.
 */
#include "engine/core/setup/embedded_kit.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;

namespace {

using KindRow = std::pair<std::string_view, std::string_view>;
// The size must grow with each added row. Too many rows do not compile, but too few leave an empty
// pair at the end, and the empty name would then have a kind.
constexpr std::array<KindRow, 58> k_kinds{{
    {"brain-adopt.mjs", "command"},
    {"brain-check-updates.mjs", "command"},
    {"brain-correct.mjs", "command"},
    {"brain-skills.mjs", "command"},
    {"brain-status.mjs", "command"},
    {"brain-upgrade.mjs", "command"},
    {"brain-version.mjs", "command"},
    {"check-brain.mjs", "command"},
    {"check-no-versioning.mjs", "command"},
    {"check-record.mjs", "command"},
    {"check-references.mjs", "command"},
    {"check-regions.mjs", "command"},
    {"check-skills-router.mjs", "command"},
    {"check-structure.mjs", "command"},
    {"refs-radius.mjs", "command"},
    {"skills-router.cjs", "command"},
    {"agent-surfaces.mjs", "engine"},
    {"authority-registry.mjs", "engine"},
    {"brain-activation.mjs", "engine"},
    {"brain-corpus.mjs", "engine"},
    {"brain-guards.mjs", "engine"},
    {"customer-write.mjs", "engine"},
    {"derivation-graph.mjs", "engine"},
    {"filesystem-authority.mjs", "engine"},
    {"governed-operation.mjs", "engine"},
    {"installed-manifest.mjs", "engine"},
    {"ledger-grammar.mjs", "engine"},
    {"output-authority.mjs", "engine"},
    {"reference-graph.mjs", "engine"},
    {"repository-intelligence.mjs", "engine"},
    {"skills.mjs", "engine"},
    {"update-check.mjs", "engine"},
    {"upgrade-verdicts.mjs", "engine"},
    {"agent-surfaces.d.mts", "type-declaration"},
    {"brain-activation.d.mts", "type-declaration"},
    {"brain-corpus.d.mts", "type-declaration"},
    {"brain-correct.d.mts", "type-declaration"},
    {"brain-guards.d.mts", "type-declaration"},
    {"customer-write.d.mts", "type-declaration"},
    {"derivation-graph.d.mts", "type-declaration"},
    {"filesystem-authority.d.mts", "type-declaration"},
    {"governed-operation.d.mts", "type-declaration"},
    {"installed-manifest.d.mts", "type-declaration"},
    {"output-authority.d.mts", "type-declaration"},
    {"reference-graph.d.mts", "type-declaration"},
    {"repository-intelligence.d.mts", "type-declaration"},
    {"skills.d.mts", "type-declaration"},
    {"update-check.d.mts", "type-declaration"},
    {"check-brain-aggregate.mjs", "stage"},
    {"brain-kit.json", "data"},
    {"reference-anchors.json", "data"},
    {".gitignore", "metadata"},
    {".update-cache.json", "runtime-state"},
    {".upgrade-journal.json", "runtime-state"},
    {".init-journal.json", "runtime-state"},
    {".adopt-journal.json", "runtime-state"},
    {".upgrade-backup", "runtime-state"},
    {"skills-router.js", "retired"},
}};

// 16 << 20 is 16,777,216 bytes, the limit passed along when a file is read for its digest.
constexpr std::uint64_t k_kit_file_limit = std::uint64_t{16} << 20;

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

// The pointer leads into the table itself, so the caller does not own it. Letter case counts:
// "agents.md" does not find "AGENTS.md".
const KitFile* find_kit_file(std::string_view path) {
  for (const KitFile& file : kit_files())
    if (file.path == path) return &file;
  return nullptr;
}

// Unknown paths all get the table's size as their place, 62 with the present kit, so they tie with
// one another and need a second key to be put in a fixed order.
int kit_file_order(std::string_view path) {
  const KitFile* file = find_kit_file(path);
  return file ? file->order : static_cast<int>(kit_files().size());
}

std::optional<std::string_view> shipped_digest(std::string_view name) {
  for (const KitFileDigest& row : kit_file_digests())
    if (row.name == name) return row.digest;
  return std::nullopt;
}

std::optional<std::string_view> kit_file_kind(std::string_view name) {
  for (const auto& [file, kind] : k_kinds)
    if (file.size() == name.size() && file == name) return kind;
  return std::nullopt;
}

// The order of the tests decides. An unknown name is a customer file even when declared, and
// retired files, runtime state and the install stamp keep their class whatever the customer
// declares. The declared names matter just for what remains: "skills.mjs" is "customer-declared"
// when listed and "product" when not.
std::string_view classify_kit_file(std::string_view name, const std::vector<std::string>& customer_owned) {
  const std::optional<std::string_view> kind = kit_file_kind(name);
  if (!kind) return "customer-file";
  if (*kind == "retired" || *kind == "runtime-state") return *kind;
  if (name == "brain-kit.json") return "install-record";
  if (name == "reference-anchors.json")
    return listed(customer_owned, name) ? "customer-data-declared" : "customer-data";
  return listed(customer_owned, name) ? "customer-declared" : "product";
}

std::string text_digest(std::string_view bytes) {
  // Checked before the byte-order mark is touched, so bytes that merely begin with a mark but are
  // not UTF-8 are hashed with the mark included.
  if (!text::is_valid_utf8(bytes)) return crypto::sha256_hex(bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Most texts hold no CR LF: those are hashed where they lie.
  if (bytes.find("\r\n") == std::string_view::npos) return crypto::sha256_hex(bytes);
  std::string normal;
  normal.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Drops a CR only when an LF comes right after it: "a\r\nb\r\n" shrinks from 6 bytes to 4, a
    // lone CR stays, and "\r\r\n" becomes "\r\n".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    normal.push_back(bytes[i]);
  }
  return crypto::sha256_hex(normal);
}

std::optional<std::string> file_text_digest(const stdfs::path& file) {
  const auto bytes = morvik::fs::read_file(file, k_kit_file_limit);
  if (!bytes) return std::nullopt;
  return text_digest(*bytes);
}

std::vector<KitFileRecord> sorted_folder_entries(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec), end;
  // An error on opening gives an empty list; an error while advancing ends the loop, and the names
  // gathered so far are still used.
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one entry whose kind cannot be read is skipped without ending the
    // listing. The status is that of the entry itself, so a link is seen as a link.
    std::error_code kind_ec;
    const stdfs::file_status status = it->symlink_status(kind_ec);
    if (kind_ec || stdfs::is_directory(status) || stdfs::is_symlink(status)) continue;
    names.push_back(it->path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted to make the records
  // repeatable.
  std::ranges::sort(names);
  std::vector<KitFileRecord> records;
  for (std::string& name : names) {
    // Left out by name before any reading: these change as the kit is used and would make equal
    // installs look different.
    if (name == ".upgrade-journal.json" || name == ".init-journal.json" || name == ".adopt-journal.json" ||
        name == ".update-cache.json" || name == "brain-kit.json")
      continue;
    // The digest is computed before the name is moved into the record; a file without a digest is
    // dropped silently.
    if (auto digest = file_text_digest(folder / name)) records.push_back({std::move(name), std::move(*digest)});
  }
  return records;
}

// Takes the records by value because it filters and sorts them. The input order therefore does not
// affect the hash.
std::string kit_content_identity(std::vector<KitFileRecord> records, const std::vector<std::string>& customer_owned) {
  // The reference anchors are customer data and never count, while a customer's own version of a
  // product file does, so changing that file changes the identity.
  std::erase_if(records, [&](const KitFileRecord& record) {
    const std::string_view owner = classify_kit_file(record.name, customer_owned);
    return owner != "product" && owner != "customer-declared";
  });
  std::ranges::sort(records, [](const KitFileRecord& a, const KitFileRecord& b) {
    return std::tie(a.name, a.digest) < std::tie(b.name, b.digest);
  });
  // Builds the compact JSON by hand, in the form
  // [["skills.mjs","<digest>"],["skills-router.cjs","<digest>"]] with the names in sorted order;
  // no records give "[]". Any change of spacing or escaping here changes every identity.
  std::string text = "[";
  for (const KitFileRecord& record : records) {
    // The opening bracket alone has length 1, so a longer text means that a pair is already there
    // and needs a comma.
    if (text.size() > 1) text.push_back(',');
    text.push_back('[');
    push_json_string(text, record.name);
    text.push_back(',');
    push_json_string(text, record.digest);
    text.push_back(']');
  }
  text.push_back(']');
  return crypto::sha256_hex(text);
}

// No names are declared as the customer's, so the carried files count as plain product files.
const std::string& carried_content_identity() {
  static const std::string identity = [] {
    std::vector<KitFileRecord> records;
    for (const KitFileDigest& row : kit_file_digests())
      records.push_back({std::string(row.name), std::string(row.digest)});
    return kit_content_identity(std::move(records), {});
  }();
  return identity;
}

// A stamp that is absent, does not parse or is not an object leaves the defaults, "0.0.0" and
// "brain-kit", with an empty repo.
const KitIdentity& kit_identity() {
  static const KitIdentity identity = [] {
    KitIdentity out;
    const KitFile* stamp = find_kit_file("tools/brain/brain-kit.json");
    if (!stamp) return out;
    std::string_view text = stamp->contents;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto document = json::parse(text, json::Keys::last_wins, json::k_engine_max_depth);
    if (!document || !document->root().is_object()) return out;
    // Replaces a default when the key is present and holds a string; a number or null leaves the
    // default, while an empty string does replace it.
    const auto take = [&](std::string_view key, std::string& field) {
      const json::Value* value = document->root().find(key);
      if (value && value->is_string()) field = std::string(value->string());
    };
    take("version", out.version);
    take("source", out.source);
    take("repo", out.repo);
    return out;
  }();
  return identity;
}

}  // namespace morvik::engine
