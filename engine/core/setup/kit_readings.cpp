/*
 * Turns a repository's ledger, package scripts, upgrade journal and kit stamp into values a status
 * report can print. Data mostly runs from a checked file read, through a parsed JSON value, to a
 * state word plus lists of file names. read_kit_stamp_record feeds check_install_health, and
 * read_upgrade_journal checks a journal's shape before classify_interrupted_upgrade walks it. The
 * JavaScript helpers and the version and file name tests are pure and keep no state. Nothing is
 * cached here between calls, so each call judges the files as they are at that moment.
 */
#include "engine/core/setup/kit_readings.hpp"

#include <algorithm>
#include <cctype>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/kit_files.hpp"
#include "engine/core/setup/kit_planting.hpp"
#include "engine/core/setup/script_wiring.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

// Sorts what lies at the ledger path into one presence kind and leaves the judging of its records
// to examine_ledger_records.
std::optional<std::vector<LedgerFinding>> check_decisions_ledger(const fs::path& repository, const std::string& now) {
  const std::string root = resolve_brain_root(repository);
  const std::string label = root + "/DECISIONS-LEDGER.md";
  const fs::path brain = repository / root;
  const fs::path path = brain / "DECISIONS-LEDGER.md";
  const auto stamp = read_install_stamp(repository);

  using Kind = ledger::LedgerPresence::Kind;
  ledger::LedgerPresence presence;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // Both tests are needed: a status call can report a missing file through the error code, and
  // exists() looks only at the file type.
  if (ec || !fs::exists(status)) {
    // Either file is enough to prove a brain. A repository holding only 00_NAVIGATION.md gives
    // `missing`; one with neither file gives `no_brain`.
    const bool has_brain = fs::exists(fs::status(install_stamp_path(repository), ec)) ||
                           fs::exists(fs::status(brain / "00_NAVIGATION.md", ec));
    presence.kind = has_brain ? Kind::missing : Kind::no_brain;
  } else if (fs::is_directory(status)) {
    // Caught before the read, so a folder under the ledger's name gets this fixed word and not
    // whatever error reading it would give.
    presence = {Kind::unreadable, "EISDIR"};
  } else if (auto file = ledger::read_ledger_file(path, std::uint64_t{256} << 20)) {
    presence = {.kind = Kind::text, .reading = std::move(file->reading), .bytes = std::move(file->bytes)};
  } else {
    // Folds the read error into one of three words. ENOENT covers a ledger that vanished between
    // the status call above and the read.
    const int error = file.error().error.value();
    presence = {Kind::unreadable, file.error().kind == morvik::fs::ReadError::Kind::missing ? "ENOENT"
                                  : error == EACCES || error == EPERM                       ? "EACCES"
                                                                                            : "unknown error"};
  }
  // The stamp goes in as a pointer to the local optional, null when there is none, so it is valid
  // only during this call.
  return ledger::examine_ledger_records(presence, label, now, stamp ? &*stamp : nullptr);
}

// Both returns hold a list; without a package.json it is empty, which a caller can tell from the
// optional holding nothing.
std::optional<std::vector<WiringCapability>> package_scripts_wiring(const fs::path& repository) {
  const WiringReport report = read_script_wiring(repository);
  std::vector<WiringCapability> out;
  if (!report.has_package_json) return out;
  for (const WiringRow& row : report.capabilities) out.push_back({row.key, row.state, row.verified, row.detail});
  return out;
}

// Peels the text from the front in a fixed order, then checks what is left. " RELEASE/V2.0-rc.1 "
// is trimmed, loses "RELEASE", "/" and "V", and is cut into the core "2.0" and the suffix "rc.1".
bool is_plausible_version(const JsValue& value) {
  const std::string* text = value.string();
  if (!text) return false;
  std::string_view v = js_trim(*text);
  if (v.size() >= 7) {
    std::string head(v.substr(0, 7));
    // Lowers ASCII letters only, so the result does not depend on the locale.
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (head == "release") {
      v.remove_prefix(7);
      // At most one separator goes. "release--2" leaves "-2", whose core is empty and is refused;
      // "release_2" keeps its underscore and fails the digit test.
      if (v.starts_with('-') || v.starts_with('/')) v.remove_prefix(1);
    }
  }
  if (v.starts_with('v') || v.starts_with('V')) v.remove_prefix(1);
  // The earliest of the two signs splits the text: "1.0.0-alpha+001" gives the suffix "alpha+001",
  // which is why the suffix may itself hold both signs.
  const std::size_t cut = v.find_first_of("-+");
  const std::string_view core = v.substr(0, cut);
  if (cut != std::string_view::npos) {
    const std::string_view suffix = v.substr(cut + 1);
    if (suffix.empty()) return false;
    for (char c : suffix)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '-') return false;
  }
  std::size_t fields = 0, start = 0;
  // The body runs at least once, so an empty core is seen as one empty field and refused. "1."
  // fails the same way on its second field.
  for (;;) {
    const std::size_t dot = core.find('.', start);
    const std::string_view field = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Nine digits at most keeps an accepted field at or below 999999999, which fits a 32-bit
    // integer.
    if (field.empty() || field.size() > 9) return false;
    for (char c : field)
      if (c < '0' || c > '9') return false;
    if (++fields > 4) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

bool is_kit_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t units = 0;
  // Steps by the decoded length and not by bytes, so a multi-byte character is tested and counted
  // once.
  for (std::size_t at = 0; at < name.size();) {
    const text::Utf8Char c = text::decode_utf8_at(name, at);
    // A code point above 0xFFFF takes a surrogate pair in UTF-16. 127 such characters make 254
    // units and fit; 128 make 256 and do not.
    units += c.value > 0xFFFF ? 2 : 1;
    // Tab, line feed and carriage return (0x09, 0x0A, 0x0D) are left out of these ranges, so
    // "a\tb" passes.
    if (c.value <= 0x08 || c.value == 0x0B || c.value == 0x0C || (c.value >= 0x0E && c.value <= 0x1F) ||
        (c.value >= 0x7F && c.value <= 0x9F))
      return false;
    at += c.length;
  }
  if (units > 255) return false;
  // Both separators are refused on every platform, because accepted names are later joined to the
  // kit folder and must stay directly inside it.
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // Catches "C:x" while "C" alone passes. The cast matters: isalpha is undefined for a negative
  // char, which a non-ASCII byte can be.
  const bool drive = name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
  return !drive;
}

// Arrays and objects reach the last line and are true even when empty, as is the text "0".
bool js_truthy(const JsValue* value) {
  if (!value || value->is_null()) return false;
  if (const bool* b = value->boolean()) return *b;
  // NaN is the one number unequal to itself, so the second test makes it false; -0.0 equals 0 and
  // is false too.
  if (const auto n = value->number()) return *n != 0 && *n == *n;
  if (const std::string* t = value->string()) return !t->empty();
  return true;
}

// The result points into `value`, so it must not outlive it.
const JsValue* json_member(const JsValue& value, std::string_view name) {
  if (const JsObject* object = value.object()) return object->find(name);
  const JsArray* array = value.array();
  // For a value that is no array the index stays empty, which is what keeps the next line from
  // dereferencing a null array.
  const auto index = array ? parse_js_array_index(name) : std::nullopt;
  return index && *index < array->size() ? &(*array)[*index] : nullptr;
}

bool json_values_equal(const JsValue& a, const JsValue& b) {
  // Settles the type first, so the dereferences of `b` below cannot meet a null pointer. It also
  // makes 1 and 1.0 differ, since they are held as different alternatives.
  if (a.data().index() != b.data().index()) return false;
  if (const JsArray* x = a.array()) {
    const JsArray& y = *b.array();
    return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), json_values_equal);
  }
  if (const JsObject* x = a.object()) {
    const std::vector<JsEntry>& p = x->entries();
    const std::vector<JsEntry>& q = b.object()->entries();
    return p.size() == q.size() && std::equal(p.begin(), p.end(), q.begin(), [](const JsEntry& m, const JsEntry& n) {
             return m.key == n.key && json_values_equal(m.value, n.value);
           });
  }
  if (a.is_null()) return true;
  if (const bool* x = a.boolean()) return *x == *b.boolean();
  if (const std::string* x = a.string()) return *x == *b.string();
  // Integers are compared as integers: as doubles, 9007199254740992 and 9007199254740993 would
  // come out equal.
  if (const auto* x = std::get_if<std::uint64_t>(&a.data())) return *x == std::get<std::uint64_t>(b.data());
  if (const auto* x = std::get_if<std::int64_t>(&a.data())) return *x == std::get<std::int64_t>(b.data());
  return a.number() == b.number();
}

// Calls itself for array elements, so nested arrays flatten: [[1, 2], []] becomes "1,2", a comma
// and an empty text, that is "1,2,".
std::string js_string_of_optional(const JsValue* value) {
  if (!value) return "undefined";
  if (value->is_null()) return "null";
  if (const bool* b = value->boolean()) return *b ? "true" : "false";
  if (const auto n = value->number()) return js_number_text(*n);
  if (const std::string* t = value->string()) return *t;
  if (const JsArray* items = value->array()) {
    std::string out;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i) out += ',';
      // A null prints as nothing inside an array but as "null" on its own: [1, null, "a"] gives
      // "1,,a".
      if (!(*items)[i].is_null()) out += js_string_of_optional(&(*items)[i]);
    }
    return out;
  }
  return "[object Object]";
}

std::string first_nonblank_line_trimmed(std::string_view all) {
  while (!all.empty()) {
    const std::size_t end = all.find('\n');
    std::string_view line = all.substr(0, end);
    // Drops the carriage return only where a line feed followed it; one at the very end of the
    // text is left to the trim.
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    const std::string_view trimmed = text::trim_white_space(line);
    if (!trimmed.empty()) return std::string(trimmed);
    if (end == std::string_view::npos) break;
    // Steps past the line feed. When that was the last character, `all` becomes empty and the loop
    // ends.
    all.remove_prefix(end + 1);
  }
  return {};
}

std::optional<std::string> first_stable_release_tag(const JsArray& releases) {
  for (const JsValue& release : releases) {
    const JsObject* item = release.object();
    const JsValue* tag = item ? item->find("tag_name") : nullptr;
    if (!tag || !tag->string() || !is_plausible_version(*tag)) continue;
    // Goes by truthiness, not by type: a missing member, null or 0 lets the release through, while
    // 1 or "yes" rules it out.
    if (js_truthy(item->find("draft")) || js_truthy(item->find("prerelease"))) continue;
    return *tag->string();
  }
  return std::nullopt;
}

namespace {

// The upgrade journal when it is one the engine can judge; `corrupt` when a file is there that is
// not; nothing when there is no journal file to judge.
struct JournalRead {
  // The two fields are never set together; with neither set there is nothing to judge.
  bool corrupt = false;
  std::optional<JsValue> journal;
};

// Checks the shapes that the code below dereferences without a test: the root object and the
// `selected` array. Loosening a check here means adding one there.
JournalRead read_upgrade_journal(const fs::path& repository) {
  const JsonFileRead file = read_json_file_checked(repository / "tools" / "brain" / ".upgrade-journal.json");
  // A journal that cannot be read counts as no journal, unlike one that was read but did not
  // parse.
  if (file.state == "absent" || file.state == "unreadable") return {};
  if (file.state != "parsed" || !file.document) return {.corrupt = true};
  // The member pointers taken below point into this local value, so they are good only until it is
  // moved into the result.
  JsValue journal = js_value_of(file.document->root());
  const JsObject* object = journal.object();
  if (!object) return {.corrupt = true};
  const JsValue* phase = object->find("phase");
  const JsValue* selected = object->find("selected");
  const JsValue* manifest = object->find("targetManifest");
  if (!phase || !phase->string() || !selected || !selected->array() || !manifest ||
      (!manifest->object() && !manifest->array()))
    return {.corrupt = true};
  // One bad name refuses the whole journal, since the names are later joined to the kit folder;
  // "../../x" would lead out of it.
  for (const JsValue& entry : *selected->array())
    if (!entry.string() || !is_kit_file_name(*entry.string())) return {.corrupt = true};
  std::vector<const JsValue*> versions{object->find("from"), object->find("to")};
  JsValue falsy_before;
  // An object contributes its version. Null and "" are added but pass over the test below, while
  // false and 0 reach it and make the journal corrupt because they are not texts. Other values,
  // such as a list, add nothing.
  if (const JsValue* before = object->find("stampBefore")) {
    if (const JsObject* stamp = before->object())
      versions.push_back(stamp->find("version"));
    else if (before->is_null() || (before->boolean() && !*before->boolean()) ||
             (before->number() && *before->number() == 0) || (before->string() && before->string()->empty()))
      versions.push_back(before);
  }
  for (const JsValue* version : versions) {
    // A version that is absent, null or empty is allowed; only one that claims to say something
    // has to be plausible.
    if (!version || version->is_null() || (version->string() && version->string()->empty())) continue;
    if (!is_plausible_version(*version)) return {.corrupt = true};
  }
  return {.journal = std::move(journal)};
}

// "finish", "resume" or "ambiguous": what an interrupted upgrade left of the files it selected.
std::string classify_interrupted_upgrade(const fs::path& repository, const JsObject& journal) {
  // A file at its target is passed over, and the others raise one of two flags. Nothing flagged,
  // which includes an empty selection, means "finish".
  const fs::path kit = repository / "tools" / "brain";
  const JsValue* manifest = journal.find("targetManifest");
  const JsValue* originals = journal.find("originals");
  // A null, false or otherwise falsy `originals` is treated as absent, so no file has a record of
  // its former content.
  if (!js_truthy(originals)) originals = nullptr;
  bool ambiguous = false, at_original = false;
  for (const JsValue& entry : *journal.find("selected")->array()) {
    if (!entry.string() || !is_kit_file_name(*entry.string())) continue;
    const std::string& name = *entry.string();
    std::error_code ec;
    const bool exists = fs::exists(kit / name, ec);
    // Stays empty for a file that is not there, which the comparison with a null digest below
    // relies on.
    const std::optional<std::string> disk = exists ? file_text_digest(kit / name) : std::nullopt;
    const JsValue* target = manifest && manifest->object() ? manifest->object()->find(name) : nullptr;
    if (exists && disk && target && target->string() && *target->string() == *disk) continue;
    const JsValue* record = originals && originals->object() ? originals->object()->find(name) : nullptr;
    // Without a record of an earlier file, the upgrade was adding this one. Absent means not
    // written yet; present, with content that is not the target, means nobody can say where it
    // came from.
    if (!record || !record->object() || !js_truthy(record->object()->find("existed"))) {
      (exists ? ambiguous : at_original) = true;
      continue;
    }
    const JsValue* digest = record->object()->find("digest");
    // The file is still the original when both sides have no digest, or when both have one and the
    // texts agree.
    const bool same =
        digest && ((!disk && digest->is_null()) || (disk && digest->string() && *digest->string() == *disk));
    (same ? at_original : ambiguous) = true;
  }
  // One ambiguous file outweighs the others. With one file at its target and one at its original,
  // the answer is "resume".
  return ambiguous ? "ambiguous" : !at_original ? "finish" : "resume";
}

}  // namespace

namespace {

// The last line answers for "resume" and for any word not tested above, so a new kind needs its
// own branch.
std::string interrupted_upgrade_message(std::string_view kind) {
  if (kind == "unreadable-journal") return "an upgrade did not finish and its operation record cannot be read";
  if (kind == "finish") return "an upgrade was interrupted after writing every file but before recording it";
  if (kind == "ambiguous") return "an interrupted upgrade left file(s) whose provenance cannot be proven";
  return "an upgrade was interrupted part-way and can be resumed";
}

}  // namespace

// `from` and `to` are filled only for a journal that could be judged; the other two outcomes leave
// them empty.
PendingUpgrade interrupted_upgrade_status(const fs::path& repository) {
  const JournalRead read = read_upgrade_journal(repository);
  if (read.corrupt)
    return {
        .pending = true, .kind = "unreadable-journal", .message = interrupted_upgrade_message("unreadable-journal")};
  if (!read.journal) return {};
  // Refers into `read`, which must stay alive until the end. The reader has already made sure that
  // the root is an object.
  const JsObject& journal = *read.journal->object();
  PendingUpgrade out{.pending = true, .kind = classify_interrupted_upgrade(repository, journal)};
  out.message = interrupted_upgrade_message(out.kind);
  if (const JsValue* from = journal.find("from")) out.from = *from;
  if (const JsValue* to = journal.find("to")) out.to = *to;
  return out;
}

// Starts from the default state "absent" and returns early on each problem, leaving the fields not
// yet reached empty.
InstallStampReading read_kit_stamp_record(const fs::path& kit) {
  InstallStampReading r;
  std::error_code ec;
  (void)fs::status(kit / "brain-kit.json", ec);
  // The status call serves only for its error code, which is set when the stamp is not there; that
  // keeps "absent" apart from "unreadable".
  if (ec) return r;
  const JsonFileRead file = read_json_file_checked(kit / "brain-kit.json");
  // With a repeated key it is unclear which value counts, so no stamp is handed on, only the
  // state.
  if (file.state == "duplicate-keys") {
    r.state = "ambiguous";
    return r;
  }
  if (file.state != "parsed" || !file.document) {
    r.state = "unreadable";
    return r;
  }
  // Kept even when the root is not an object, because check_install_health judges that case
  // itself. The pointers below point into it.
  r.stamp = js_value_of(file.document->root());
  const JsObject* object = r.stamp->object();
  const JsValue* installed = object ? object->find("installedAt") : nullptr;
  const JsValue* files = object ? object->find("files") : nullptr;
  if (object) {
    if (const JsValue* version = object->find("version"); version && version->string()) r.version = *version->string();
    if (const JsValue* owned = object->find("customerOwned"); owned && owned->array() && !owned->array()->empty()) {
      for (const JsValue& element : *owned->array())
        if (const std::string* text = element.string()) r.customer_owned.push_back(*text);
      // Sorting has to come first, as unique removes only neighbouring repeats: b, a, b becomes a,
      // b.
      std::ranges::sort(r.customer_owned);
      r.customer_owned.erase(std::unique(r.customer_owned.begin(), r.customer_owned.end()), r.customer_owned.end());
    }
  }
  // A non-empty object is enough for "ok", even if none of its members is a text. {"skills.mjs":
  // 1} gives "ok" with nothing recorded.
  if (files && files->object() && !files->object()->empty()) {
    r.state = "ok";
    for (const JsEntry& entry : files->object()->entries())
      if (const std::string* digest = entry.value.string()) r.recorded.emplace_back(entry.key, *digest);
  } else {
    // A non-empty `installedAt` shows that an install wrote the stamp, so its digests have gone; a
    // stamp with only a version never claimed any.
    r.state = installed && installed->string() && !installed->string()->empty() ? "stripped" : "no-digests";
  }
  return r;
}

// Digests are compared as exact texts, and the raw hash is computed only when the text digest did
// not match.
bool bytes_match_digest(std::string_view bytes, std::string_view digest) {
  return text_digest(bytes) == digest || crypto::sha256_hex(bytes) == digest;
}

bool file_matches_digest(const fs::path& file, std::string_view digest) {
  const auto bytes = morvik::fs::read_file(file, std::uint64_t{16} << 20);
  return bytes && bytes_match_digest(*bytes, digest);
}

// Works in four steps that build on each other: the stamp's state and grade, whether a kit is
// there, the file-by-file comparison, and the severity with its reason.
std::optional<InstallHealth> check_install_health(const fs::path& repository) {
  const fs::path kit = normalize_path(repository / "tools" / "brain");
  InstallHealth h;
  std::error_code ec;
  const InstallStampReading reading = read_kit_stamp_record(kit);
  const std::optional<JsValue>& stamp = reading.stamp;
  h.state = reading.state;
  if (stamp) {
    // The status row also takes a non-empty list of digests as a record, and a stamp that is
    // neither an object nor a list as unreadable.
    const JsObject* object = stamp->object();
    const JsValue* files = object ? object->find("files") : nullptr;
    // A stamp that is itself a list keeps the reader's "no-digests".
    if (!object && !stamp->array())
      h.state = "unreadable";
    else if (files && files->array() && !files->array()->empty())
      h.state = "ok";
  }
  // Has to follow the corrections above, since the grade is derived from the final state.
  h.grade = std::string(install_manifest_verdict(h.state).grade);
  // One of these ten files is enough to count as an install. The stamp does not count, so a folder
  // holding only a stamp is "not-applicable" in the end.
  for (std::string_view floor :
       {"repository-intelligence.mjs", "brain-correct.mjs", "agent-surfaces.mjs", "update-check.mjs",
        "check-no-versioning.mjs", "check-structure.mjs", "check-skills-router.mjs", "check-references.mjs",
        "check-record.mjs", "check-brain.mjs"})
    if (fs::exists(kit / floor, ec)) h.present = true;

  // "ok" is reached only through a `files` member, so the stamp is known to be an object here.
  if (h.state == "ok") {
    const JsObject& object = *stamp->object();
    std::vector<std::pair<std::string, std::string>> digests = reading.recorded;
    const JsValue* files = object.find("files");
    // A list has no names, so positions stand in for them: the first digest is filed under "0".
    if (files->array()) {
      for (std::size_t i = 0; i < files->array()->size(); ++i)
        if (const std::string* t = (*files->array())[i].string()) digests.emplace_back(std::to_string(i), *t);
    }
    const std::vector<std::string> owned = customer_owned_paths(stamp);
    // Joins three sources: recorded names reveal files that are gone, the folder walk reveals
    // files nobody recorded, and the customer's own list adds what was declared.
    std::vector<std::string> names;
    for (const auto& [name, _] : digests) names.push_back(name);
    // Looks at the top level only and ends quietly on an error. Other file types, such as
    // notes.txt, are not picked up here.
    for (fs::directory_iterator it(kit, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".mjs") || name == "skills-router.cjs" || name == "skills-router.js") names.push_back(name);
    }
    names.insert(names.end(), owned.begin(), owned.end());
    // Puts equal names side by side for unique, and also fixes the order of the names in the
    // result lists.
    std::ranges::sort(names, [](const std::string& a, const std::string& b) { return js_string_cmp(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The closing slash matters: without it a sibling such as tools/brain-old would pass as lying
    // inside tools/brain.
    const std::string inside = kit.native() + "/";
    for (const std::string& name : names) {
      const fs::path at = normalize_path(kit / name);
      // A recorded "../escape.mjs" normalizes to tools/escape.mjs and is dropped without a
      // finding.
      if (at != kit && !at.native().starts_with(inside)) continue;
      const std::string_view owner = classify_kit_file(name, owned);
      const std::string_view gate = file_class_description(owner).gate;
      // Comes before the existence test, so such files are never reported as missing either.
      if (gate == "excluded" || gate == "record-state") continue;
      // With a trailing separator left on, a regular file would be looked up as a folder and seem
      // to be absent.
      if (!fs::exists(fs::path(trim_trailing_separators(at.native())), ec)) {
        if (gate != "note") h.missing.push_back(name);
        continue;
      }
      if (gate == "note") {
        (owner == "retired" ? h.retired : h.undeclared).push_back(name);
        continue;
      }
      // Exempt from the comparison only; had the file been absent, it would already be listed as
      // missing.
      if (gate == "declared-exempt") continue;
      if (gate == "declared-reported") {
        h.customer_declared.push_back(name);
        continue;
      }
      const auto recorded = std::ranges::find_if(digests, [&](const auto& d) { return d.first == name; });
      // A file that is there but has no digest, or an empty one, can be neither confirmed nor
      // faulted.
      if (recorded == digests.end() || recorded->second.empty()) {
        h.unverifiable.push_back(name);
        continue;
      }
      ++h.covered;
      // The same mismatch has two weights: under the "report" gate it asks for attention,
      // otherwise it blocks.
      if (!file_matches_digest(at, recorded->second)) (gate == "report" ? h.customer_data : h.corrupt).push_back(name);
    }
  }

  const bool broken = h.grade == "broken" || !h.corrupt.empty() || !h.missing.empty() || !h.unverifiable.empty() ||
                      !h.customer_declared.empty();
  // Tested first, so a repository without a kit is never called broken, whatever its stamp state.
  if (!h.present) {
    h.severity = "not-applicable";
    h.reason = "no-install-here";
  } else if (broken) {
    h.severity = "blocking";
    // Names only the first cause in this order, while the lists keep the rest. The last branch is
    // reached when the grade alone is broken, as in "manifest-ambiguous".
    h.reason = !h.corrupt.empty()             ? "kit-file-altered"
               : !h.missing.empty()           ? "kit-file-missing"
               : !h.unverifiable.empty()      ? "coverage-stripped"
               : !h.customer_declared.empty() ? "customer-declared-modification"
                                              : "manifest-" + h.state;
  } else if (h.grade == "presence-only") {
    h.severity = "attention";
    h.reason = "not-verifiable-" + h.state;
  } else {
    const bool flagged = !h.customer_data.empty() || !h.undeclared.empty() || !h.retired.empty();
    h.severity = flagged ? "attention" : "clean";
    // A retired file hides an undeclared one in the reason, but both lists stay filled.
    h.reason = !h.customer_data.empty() ? "customer-data-edited"
               : !h.retired.empty()     ? "retired-file-present"
               : !h.undeclared.empty()  ? "customer-file-present"
                                        : "verified";
  }
  return h;
}

}  // namespace morvik::engine
