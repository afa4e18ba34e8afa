/*
 * Turns the JSON files of a folder into release records and supplies the tests and ordering used
 * to present them. One field table per type drives both reading and writing. Loading lists the
 * folder, sorts the names, parses each file and then applies the rules that the tables cannot
 * express; a file that fails at one of these steps costs its own record and no other. Callers
 * filter with `is_listed` before sorting with `release_order`, which reads `shipped` unchecked.
 */
#include "ide/whats_new/release_records.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A missing key and a null both read as absent; that at least one source is present
// is checked in `accepted`.
const json::Record<ReleaseWhy>& json_codec(json::Tag<ReleaseWhy>) {
  static const auto codec = json::record<ReleaseWhy>("Why")
                                .field("item", &ReleaseWhy::item, json::optional)
                                .field("report", &ReleaseWhy::report, json::optional)
                                .field("decision", &ReleaseWhy::decision, json::optional);
  return codec;
}

// No field is marked optional, so evidence lacking one of them makes the whole file unreadable as
// a record.
const json::Record<ReleaseEvidence>& json_codec(json::Tag<ReleaseEvidence>) {
  static const auto codec = json::record<ReleaseEvidence>("Evidence")
                                .field("kind", &ReleaseEvidence::kind)
                                .field("file", &ReleaseEvidence::file)
                                .field("verified", &ReleaseEvidence::verified)
                                .field("from", &ReleaseEvidence::from);
  return codec;
}

const json::Record<ReleaseShowMe>& json_codec(json::Tag<ReleaseShowMe>) {
  static const auto codec =
      json::record<ReleaseShowMe>("ShowMe").field("room", &ReleaseShowMe::room).field("point", &ReleaseShowMe::point);
  return codec;
}

const json::Record<ReleaseHero>& json_codec(json::Tag<ReleaseHero>) {
  static const auto codec =
      json::record<ReleaseHero>("Hero").field("headline", &ReleaseHero::headline).field("line", &ReleaseHero::line);
  return codec;
}

// An absent `label` is left out of the written text, unlike the optional texts of `ReleaseWhy`,
// which are written as null.
const json::Record<ReleaseShipped>& json_codec(json::Tag<ReleaseShipped>) {
  static const auto codec = json::record<ReleaseShipped>("Shipped")
                                .field("version", &ReleaseShipped::version)
                                .field("label", &ReleaseShipped::label, json::optional | json::omit_empty)
                                .field("at", &ReleaseShipped::at)
                                .field("commit", &ReleaseShipped::commit);
  return codec;
}

const json::Record<ReleaseCredit>& json_codec(json::Tag<ReleaseCredit>) {
  static const auto codec = json::record<ReleaseCredit>("Credit")
                                .field("name", &ReleaseCredit::name, json::optional)
                                .field("consented", &ReleaseCredit::consented);
  return codec;
}

// The order of the `field` calls is the order of the written keys. `detail` may be missing and is
// then empty, but a null there refuses the file; `showMe`, `hero` and `shipped` accept null.
const json::Record<ReleaseRecord>& json_codec(json::Tag<ReleaseRecord>) {
  static const auto codec = json::record<ReleaseRecord>("ReleaseRecord")
                                .field("id", &ReleaseRecord::id)
                                .field("kind", &ReleaseRecord::kind)
                                .field("title", &ReleaseRecord::title)
                                .field("for", &ReleaseRecord::for_whom)
                                .field("why", &ReleaseRecord::why)
                                .field("evidence", &ReleaseRecord::evidence)
                                .field("showMe", &ReleaseRecord::show_me, json::optional)
                                .field("limits", &ReleaseRecord::limits)
                                .field("detail", &ReleaseRecord::detail, json::defaulted | json::omit_empty)
                                .field("hero", &ReleaseRecord::hero, json::optional | json::omit_empty)
                                .field("shipped", &ReleaseRecord::shipped, json::optional)
                                .field("credit", &ReleaseRecord::credit);
  return codec;
}

namespace {

// The text after the name's last dot, a dot at the start of the name not counting.
std::string_view extension_of(std::string_view name) {
  // ".json" has its dot at 0 and so no extension, and "good.json.bak" gives "bak". Letter case is
  // kept, so "upper.JSON" does not match "json" in the loader.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool is_well_formed_id(std::string_view id) {
  if (id.empty()) return false;
  if (!std::ranges::all_of(id, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }))
    return false;
  // No part between hyphens may be a release ("v12"): the release belongs in `shipped`.
  for (std::size_t start = 0; start <= id.size();) {
    auto end = id.find('-', start);
    if (end == std::string_view::npos) end = id.size();
    const auto part = id.substr(start, end - start);
    // The length test lets a lone "v" pass. "release-v2" fails on its part "v2", while "v2b-thing"
    // passes because of the "b".
    if (part.size() > 1 && part[0] == 'v' &&
        std::ranges::all_of(part.substr(1), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    // After the last part this is one past the size, which ends the loop; after a trailing hyphen
    // it equals the size, and one empty part is looked at.
    start = end + 1;
  }
  return true;
}

// A relative path that stays inside the folder: evidence is served from `changes` and nowhere else.
bool stays_inside(const stdfs::path& relative) {
  // Joining a folder with an absolute path would discard the folder, so a root is refused before
  // the join in `accepted`.
  if (relative.empty() || relative.has_root_path()) return false;
  // Whole components are compared: "a..b.png" passes, while "x/../y.png" is refused even though it
  // would end inside.
  return std::ranges::none_of(relative, [](const stdfs::path& part) { return part == ".."; });
}

// Since the id must equal the file's stem, two accepted records of one folder cannot share an id,
// which makes the id a usable tie-breaker in `release_order`.
bool accepted(const ReleaseRecord& r, const stdfs::path& folder, std::string_view stem) {
  if (!is_well_formed_id(r.id) || r.id != stem) return false;
  if (r.kind != "added" && r.kind != "fixed" && r.kind != "changed") return false;
  if (text::trim_white_space(r.title).empty()) return false;
  if (!r.why.item && !r.why.report && !r.why.decision) return false;
  // A name without consent drops the whole record, not just the name.
  if (r.credit.name && !r.credit.consented) return false;
  // Holds for an empty list too, so a record without evidence loads although `is_listed` turns it
  // down. A missing file rejects the record even when that evidence is not verified.
  return std::ranges::all_of(r.evidence, [&](const ReleaseEvidence& e) {
    std::error_code error;
    return stays_inside(e.file) && stdfs::is_regular_file(folder / e.file, error);
  });
}

}  // namespace

stdfs::path changes_folder(const std::optional<stdfs::path>& resource_folder) {
  // Without this, an empty resource folder would give the relative path "changes", looked up in
  // the working directory.
  if (!resource_folder || resource_folder->empty()) return {};
  return resource_folder->lexically_normal() / "changes";
}

std::vector<ReleaseRecord> load_release_records(const stdfs::path& folder) {
  std::vector<stdfs::path> paths;
  if (folder.empty()) return {};
  std::error_code error;
  // Errors go into `error` instead of being thrown. A missing folder skips the loop, and a failure
  // midway ends the listing but keeps the paths found so far.
  for (stdfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    if (extension_of(name) == "json") paths.push_back(it->path());
  }
  // Directory order is unspecified, so it is fixed here. The extension takes part: "a-b.json"
  // comes before "a.json" because '-' sorts before '.'.
  std::ranges::sort(
      paths, [](const stdfs::path& a, const stdfs::path& b) { return a.filename().string() < b.filename().string(); });
  std::vector<ReleaseRecord> records;
  for (const auto& path : paths) {
    const auto text = morvik::fs::read_file(path, std::numeric_limits<std::uint64_t>::max());
    if (!text || !text::is_valid_utf8(*text)) continue;
    auto record = json::read_text<ReleaseRecord>(*text);
    const auto name = path.filename().string();
    // The extension check above ensures a dot after the first character, so `rfind` succeeds. The
    // view points into `name`, which must outlive the call.
    if (record && accepted(*record, folder, std::string_view(name).substr(0, name.rfind('.'))))
      records.push_back(std::move(*record));
  }
  return records;
}

bool is_listed(const ReleaseRecord& record) {
  return record.shipped && std::ranges::any_of(record.evidence, &ReleaseEvidence::verified);
}

VersionKey version_key(std::string_view version) {
  VersionKey key{0, 0, 0};
  std::size_t start = 0;
  // A version with fewer parts ends the loop early: for "2.0" `start` reaches 4, beyond the size
  // 3, and the third number stays 0.
  for (std::size_t i = 0; i < key.size() && start <= version.size(); ++i) {
    auto end = version.find_first_of(".-+", start);
    if (end == std::string_view::npos) end = version.size();
    const auto piece = version.substr(start, end - start);
    std::uint64_t value = 0;
    // A number too large for 64 bits comes back as an error, and `stop` short of the end reveals
    // trailing text as in "3x"; either way the slot keeps its 0 and the next piece still fills the
    // next slot.
    const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Digits only: from_chars would take a leading part of "3x" and knows no sign here anyway.
    if (!piece.empty() && error == std::errc() && stop == piece.data() + piece.size() && piece[0] != '-' &&
        piece[0] != '+')
      key[i] = value;
    start = end + 1;
  }
  return key;
}

// Numbers are compared, so "1.9.9" comes before "1.10.0", which plain text order would reverse.
// "1.2.3-rc.1" and "1.2.3" share the key 1, 2, 3, and the id decides between them.
bool release_order(const ReleaseRecord& a, const ReleaseRecord& b) {
  const auto ka = version_key(a.shipped->version);
  const auto kb = version_key(b.shipped->version);
  if (ka != kb) return ka < kb;
  return a.id < b.id;
}

}  // namespace morvik::ide
