/*
 * Judges the kit folder of a Node install against its install record and this engine's own tables,
 * and gathers the findings in one InstallFacts. assess_install_integrity drives it: it reads the
 * record, lists the folder, follows imports from the walk roots to learn which files are needed,
 * then sorts those files into missing, changed or unrecorded. Unless the record describes another
 * release, it also looks for cut-down guards, stray files and authorities whose consumer does not
 * use them. The scanners above it work on plain text without parsing the language, and unreadable
 * files become findings or are passed over.
 */
#include "engine/core/checks/install_integrity.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "common/text/utf8.hpp"
#include "engine/core/checks/document_readings.hpp"
#include "engine/core/checks/script_comments.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/kit_files.hpp"
#include "engine/core/setup/kit_readings.hpp"

namespace morvik::engine {
namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using Names = std::vector<std::string>;

// The import walk starts from these names, and they count as needed even when the folder lacks
// them. The size is written out, so removing a name without lowering it would leave an empty name
// at the end.
constexpr std::array<std::string_view, 12> k_walk_roots = {"repository-intelligence.mjs",
                                                           "brain-correct.mjs",
                                                           "agent-surfaces.mjs",
                                                           "update-check.mjs",
                                                           "check-no-versioning.mjs",
                                                           "check-structure.mjs",
                                                           "check-skills-router.mjs",
                                                           "check-references.mjs",
                                                           "check-record.mjs",
                                                           "check-brain.mjs",
                                                           "check-brain-aggregate.mjs",
                                                           "brain-guards.mjs"};
// These are needed and searched for data files, but the walk does not start from them: a module
// that they alone import is not added to the needed files.
constexpr std::array<std::string_view, 2> k_writer_floor = {"brain-upgrade.mjs", "brain-adopt.mjs"};
constexpr std::array<std::string_view, 17> k_entry_point_floor = {
    "brain-adopt.mjs",          "brain-check-updates.mjs", "brain-correct.mjs",    "brain-skills.mjs",
    "brain-status.mjs",         "brain-upgrade.mjs",       "brain-version.mjs",    "check-brain.mjs",
    "check-no-versioning.mjs",  "check-record.mjs",        "check-references.mjs", "check-regions.mjs",
    "check-skills-router.mjs",  "check-structure.mjs",     "refs-radius.mjs",      "skills-router.cjs",
    "check-brain-aggregate.mjs"};
// An absent name from this list is merely noted in declared_files_absent, which has no part in the
// verdict.
constexpr std::array<std::string_view, 17> k_declared_types = {"reference-anchors.json",
                                                               "brain-kit.json",
                                                               "agent-surfaces.d.mts",
                                                               "brain-activation.d.mts",
                                                               "brain-corpus.d.mts",
                                                               "brain-correct.d.mts",
                                                               "brain-guards.d.mts",
                                                               "customer-write.d.mts",
                                                               "derivation-graph.d.mts",
                                                               "filesystem-authority.d.mts",
                                                               "governed-operation.d.mts",
                                                               "installed-manifest.d.mts",
                                                               "output-authority.d.mts",
                                                               "reference-graph.d.mts",
                                                               "repository-intelligence.d.mts",
                                                               "skills.d.mts",
                                                               "update-check.d.mts"};
// Customers may edit this one: a changed copy goes to configuration_edited, which does not fail
// the install, though a missing copy does.
constexpr std::string_view k_customer_data = "reference-anchors.json";
// A guard shorter than this has been cut down to a stub.
constexpr std::size_t k_guard_floor_length = 1000;

bool contains(const Names& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

// Keeps the order of first appearance.
void append_new(Names& names, std::string_view name) {
  if (!contains(names, name)) names.emplace_back(name);
}

// Word characters as the kit's patterns take them: ASCII letters, digits and "_", and every byte of
// a non-ASCII character (the kit's names hold no other).
bool is_word(char c) {
  // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail the
  // first comparison.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_';
}
// A slash is no name character, so a run stays within one folder: "./sub/a.mjs" is not taken as a
// sibling.
bool is_name_char(char c) { return is_word(c) || c == '.' || c == '@' || c == '-'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Where a name run starting at `at` ends.
std::size_t name_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_name_char(text[at])) ++at;
  return at;
}

// A sibling import starting at `at` ("from" or "import" there): the module name and where the match
// ends, or nothing.
std::optional<std::pair<std::string, std::size_t>> import_at(std::string_view code, std::size_t at) {
  std::size_t i;
  if (code.substr(at).starts_with("from"))
    i = at + 4;
  else if (code.substr(at).starts_with("import"))
    i = at + 6;
  else
    return std::nullopt;
  i = skip_space(code, i);
  // The optional bracket admits dynamic imports; its closing partner is not looked for.
  if (i < code.size() && code[i] == '(') i = skip_space(code, i + 1);
  if (i >= code.size() || !is_quote(code[i]) || code.substr(i + 1, 2) != "./") return std::nullopt;
  // Skips the quote and "./". In "import './a.mjs'" the quote is at 7, so the name runs from 10 to
  // 15 and the match ends at 16.
  const std::size_t start = i + 3, end = name_end(code, start);
  const std::string_view name = code.substr(start, end - start);
  // The length test rejects a bare ".mjs". A closing quote is required, but it need not be the
  // same kind as the opening one.
  if (name.size() <= 4 || !name.ends_with(".mjs") || end >= code.size() || !is_quote(code[end])) return std::nullopt;
  return std::pair{std::string(name), end + 1};
}

// 16 shifted by 20 bits is 16,777,216 bytes.
constexpr std::uint64_t k_kit_file_limit = std::uint64_t{16} << 20;

// A kit file's text, bytes that are not UTF-8 shown as U+FFFD; nothing when it cannot be read. The
// import walk, the guards' look, the authorities' consumers and the digests each read the kit's
// files, as does the references scan beside them: all take the request's one reading of each.
std::shared_ptr<const std::string> read_kit_text(const stdfs::path& kit, std::string_view name) {
  const auto read = read_document(kit / name, k_kit_file_limit);
  if (!read) return nullptr;
  // Valid UTF-8 is shared without a copy; anything else gets a new, repaired string.
  return read->utf8 ? read->bytes : std::make_shared<const std::string>(text::lossy_utf8(*read->bytes));
}

// Whether the kit file at `path` holds the content `digest` records (`file_matches_digest`).
bool kit_file_matches_digest(const stdfs::path& path, std::string_view digest) {
  // Compares the raw bytes rather than read_kit_text's result, where replaced characters would
  // change the digest. A file that cannot be read does not match.
  const auto read = read_document(path, k_kit_file_limit);
  return read && bytes_match_digest(*read->bytes, digest);
}

// Follows symbolic links and does not ask for a regular file, so a directory of that name passes
// too.
bool has_metadata(const stdfs::path& path) {
  std::error_code ec;
  (void)stdfs::status(path, ec);
  return !ec;
}

// Whether a guard's raw text boots the shared guard module with a dynamic import.
bool boots_guard_module(std::string_view text) {
  // A static import does not count. The quoted path must stand alone between the brackets, so a
  // second argument also rules a call out, and the search then moves on to the next "import".
  for (std::size_t at = text.find("import"); at != std::string_view::npos; at = text.find("import", at + 1)) {
    std::size_t i = skip_space(text, at + 6);
    if (i >= text.size() || text[i] != '(') continue;
    i = skip_space(text, i + 1);
    constexpr std::string_view module = "./brain-guards.mjs";
    if (i >= text.size() || !is_quote(text[i]) || text.substr(i + 1, module.size()) != module) continue;
    i += 1 + module.size();
    if (i >= text.size() || !is_quote(text[i])) continue;
    i = skip_space(text, i + 1);
    if (i < text.size() && text[i] == ')') return true;
  }
  return false;
}

// Lists subfolders as well as files, in no particular order. An error ends the listing early
// without raising anything, so a folder that cannot be opened gives an empty list.
Names folder_names(const stdfs::path& kit) {
  Names names;
  std::error_code ec;
  for (stdfs::directory_iterator it(kit, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// The hyphen counts here, so "foo-bar" is no use of "foo"; a dollar sign does not, so "$foo" is
// one.
bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

bool free_after(std::string_view code, std::size_t end) { return end >= code.size() || !is_identifier_char(code[end]); }

// The uses of `name` in `code` as the kit counts them: matches taken left to right without
// overlapping, each behind the start of the code or a character that is no identifier character
// (which the match takes), counted when no identifier character follows.
std::size_t counted_uses(std::string_view code, std::string_view name) {
  std::size_t count = 0;
  // An empty name would be found at every position.
  if (name.empty()) return count;
  // Each place the name stands is looked at in turn: it is a match when it begins the code or
  // stands past the last match behind a character that is no identifier character.
  std::size_t from = 0;  // the end of the last match
  for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1)) {
    // Asking for at least from + 1 leaves room for a separator that the last match did not take.
    // With the name "$", the text "$$" therefore counts once, not twice.
    if (at != 0 && (at < from + 1 || is_identifier_char(code[at - 1]))) continue;
    const std::size_t end = at + name.size();
    if (free_after(code, end)) ++count;
    from = end;
  }
  return count;
}

}  // namespace

std::span<const AuthorityRow> carried_authority_rows() { return kit_authority_rows(); }

bool uses_identifier(std::string_view code, std::string_view token) {
  // Resumes one character after a failed hit, so in "xfoo foo" the second foo is still found.
  for (std::size_t at = code.find(token); at != std::string_view::npos; at = code.find(token, at + 1))
    if ((at == 0 || !is_identifier_char(code[at - 1])) && free_after(code, at + token.size())) return true;
  return false;
}

// Gives a row at most one reason, from the first test it fails: the consumer can be read, it uses
// what the row reads, it names the authority itself, and, in the authority's own module, it does
// so more than once.
nlohmann::json unwired_authorities(const stdfs::path& kit, std::span<const AuthorityRow> rows) {
  json out = json::array();
  // Many rows share a consumer: each is read and reduced to its code once.
  std::map<std::string_view, std::optional<std::string>> codes;
  for (const AuthorityRow& row : rows) {
    std::string reason;
    // An unreadable consumer keeps its empty entry, so later rows sharing it do not try the file
    // again.
    auto [at, fresh] = codes.try_emplace(row.consumer);
    if (fresh)
      if (const auto text = read_kit_text(kit, row.consumer)) at->second = code_only(*text);
    if (!at->second) {
      reason = "its declared consumer is not present";
    } else {
      const std::string& code = *at->second;
      if (!uses_identifier(code, row.reads)) {
        reason = "its declared consumer does not use " + std::string(row.reads) + " in code";
      } else if (!uses_identifier(code, row.name)) {
        // A via_only row is content with the use of row.reads and need not name the authority.
        if (!row.via_only)
          reason = "its declared consumer uses " + std::string(row.reads) + " but never names " +
                   std::string(row.name) + " itself, so the row proves nothing about " + std::string(row.name);
      } else if (row.consumer == row.module && !row.via_only && counted_uses(code, row.name) < 2) {
        // The declaration is itself one use, so a count of 1 means nothing else in the module
        // refers to the name.
        reason = "it is declared in its own module and never used there — a declaration is not an enforcement";
      }
    }
    if (!reason.empty())
      out.push_back({{"name", row.name}, {"module", row.module}, {"consumer", row.consumer}, {"reason", reason}});
  }
  return out;
}

std::vector<std::string> imported_sibling_modules(std::string_view code) {
  Names found;
  // Goes one character at a time until something matches. In "import x from './a.mjs'" the attempt
  // at "import" fails on the x, and the one at "from" finds a.mjs. Repeats are kept; the walk
  // filters them.
  for (std::size_t at = 0; at < code.size();) {
    if (auto match = import_at(code, at)) {
      found.push_back(std::move(match->first));
      at = match->second;
    } else {
      ++at;
    }
  }
  return found;
}

std::vector<std::string> named_kit_data_files(std::string_view code) {
  constexpr std::string_view prefix = "tools/brain/";
  Names found;
  for (std::size_t at = code.find(prefix); at != std::string_view::npos; at = code.find(prefix, at)) {
    const std::size_t start = at + prefix.size(), end = name_end(code, start);
    const std::string_view run = code.substr(start, end - start);
    std::optional<std::size_t> taken;
    // Tries the longest head first, so "a.json" is not cut to "a.js", while "a.json.bak" still
    // yields "a.json". A name ending in ".mjs" matches none of the three endings.
    for (std::size_t n = run.size(); n > 0 && !taken; --n) {
      const std::string_view head = run.substr(0, n);
      for (std::string_view ext : {".json", ".js", ".cjs"})
        if (head.size() > ext.size() && head.ends_with(ext)) taken = n;
    }
    if (taken) {
      found.emplace_back(run.substr(0, *taken));
      at = start + *taken;
    } else {
      // Moves past this prefix, or the next search would find it again.
      at += 1;
    }
  }
  return found;
}

std::string other_release_note(const std::optional<std::string>& version, std::uint64_t differing) {
  return "tools/brain/ holds another release of the brain's Node engines (" +
         (version ? "version " + *version : std::string("a release it does not name")) + "; " +
         std::to_string(differing) + " of the files its install record lists differ from this engine's release, kit " +
         kit_identity().version +
         "). It is judged by its own install record, not by this release's tables, so nothing of yours is newly "
         "blocking. To bring it to this release: the upgrade command arrives with the native upgrade.";
}

InstallFacts assess_install_integrity(const stdfs::path& kit) {
  InstallFacts f;
  const InstallStampReading stamp = read_kit_stamp_record(kit);
  f.manifest = stamp.state;
  // Compares the record with this release's digests, not with the files on disk: a local edit does
  // not raise the count, whereas a recorded name with no shipped digest does.
  std::uint64_t differing = 0;
  for (const auto& [name, digest] : stamp.recorded)
    if (shipped_digest(name) != std::optional<std::string_view>(digest)) ++differing;

  const Names entries = folder_names(kit);
  // Also true of an empty folder. The record's state is already in the result, so a caller still
  // sees it after this early return.
  if (std::ranges::none_of(entries, [](const std::string& n) { return n.ends_with(".mjs"); })) {
    f.ok = true;
    f.release = InstallRelease::NoNodeEngines;
    f.install_release = {{"state", "no-node-engines"},
                         {"severity", "clean"},
                         {"detail",
                          "tools/brain/ holds none of the brain's Node engines, so there is no Node install to judge: "
                          "the brain runs natively. Its record and the surfaces it wrote are judged as always."}};
    return f;
  }
  // A single differing entry is enough, but only from a record in the "ok" state; a damaged one
  // cannot show which release is installed.
  const bool other = stamp.state == "ok" && differing > 0;
  f.release = other ? InstallRelease::OtherRelease : InstallRelease::Neither;
  if (other)
    f.install_release = {{"state", "other-release"},
                         {"severity", "attention"},
                         {"installedVersion", stamp.version ? json(*stamp.version) : json()},
                         {"engineRelease", kit_identity().version},
                         {"filesDiffering", differing},
                         {"remedy", "the upgrade command arrives with the native upgrade"},
                         {"detail", other_release_note(stamp.version, differing)}};

  // Each module read and stripped of its comments once, for the import walk and the data files alike.
  std::map<std::string, std::optional<std::string>, std::less<>> stripped;
  // Returning a reference is sound because entries of a std::map stay in place while the walk adds
  // others. A module that could not be read is remembered as empty.
  const auto stripped_text = [&](std::string_view name) -> const std::optional<std::string>& {
    auto [at, fresh] = stripped.try_emplace(std::string(name));
    if (fresh)
      if (const auto text = read_kit_text(kit, name)) at->second = strip_script_comments(*text);
    return at->second;
  };

  // The files the kit cannot do without: the walk roots and every sibling module they import.
  Names closure(k_walk_roots.begin(), k_walk_roots.end());
  // Holds the roots from the start, so a root imported by another module is not listed twice and
  // circular imports come to an end.
  std::set<std::string> visited(closure.begin(), closure.end());
  Names stack = closure;
  while (!stack.empty()) {
    // Copied, because pop_back destroys the element.
    const std::string name = stack.back();
    stack.pop_back();
    const auto& text = stripped_text(name);
    // An unreadable module adds no imports but stays in the closure, so its absence is still found
    // below.
    if (!text) continue;
    for (std::string& module : imported_sibling_modules(*text))
      if (visited.insert(module).second) closure.push_back(module), stack.push_back(module);
  }
  Names data;
  const auto take_data = [&](std::string_view name) {
    const auto& text = stripped_text(name);
    if (!text) return;
    for (const std::string& file : named_kit_data_files(*text))
      if (file != "brain-kit.json" && !file.starts_with(".")) append_new(data, file);
  };
  for (const std::string& name : closure) take_data(name);
  for (std::string_view name : k_writer_floor) take_data(name);
  for (std::string_view name : k_entry_point_floor) take_data(name);
  // Added even when no module names it, so it is checked in any case.
  append_new(data, k_customer_data);

  Names presence;
  for (const std::string& n : closure) append_new(presence, n);
  for (std::string_view n : k_writer_floor) append_new(presence, n);
  for (const std::string& n : data) append_new(presence, n);
  for (std::string_view n : k_entry_point_floor) append_new(presence, n);
  // Names the kit needs, apart from the customer's data file, keep their protection even if the
  // record calls them customer-owned.
  const auto in_security_floor = [&](std::string_view n) { return n != k_customer_data && contains(presence, n); };
  // The binary search relies on customer_owned being sorted.
  const auto owned = [&](std::string_view n) { return std::ranges::binary_search(stamp.customer_owned, n); };
  // An owned file outside the needed set may change freely. An owned check-brain.mjs may not: when
  // changed it goes to customer_declared, which fails the install.
  const auto exempt = [&](std::string_view n) { return owned(n) && !in_security_floor(n); };

  // Being a set, it yields each name once and in sorted order, and the lists filled from it
  // inherit that order.
  std::set<std::string> required;
  if (other) {
    // Another release is held to its own record alone, since the names gathered above belong to
    // this one.
    for (const auto& pair : stamp.recorded) required.insert(pair.first);
  } else {
    required.insert(presence.begin(), presence.end());
    for (const auto& pair : stamp.recorded) required.insert(pair.first);
    if (stamp.state == "ok")
      for (const std::string& n : entries)
        if (n.ends_with(".mjs") && kit_file_kind(n)) required.insert(n);
  }

  for (const std::string& name : required) {
    const stdfs::path path = kit / name;
    // Comes before the ownership test, so even an exempt file must exist.
    if (!has_metadata(path)) {
      f.missing.push_back(name);
      continue;
    }
    const auto recorded = std::ranges::find_if(stamp.recorded, [&](const auto& p) { return p.first == name; });
    // An exempt file is passed over without being read. For a recorded file that no longer
    // matches, the data file's own list comes first, then ownership, and the rest is corrupt. A
    // file without an entry is held against the install only when the record is "ok", because only
    // then does a gap in it mean something.
    if (recorded != stamp.recorded.end()) {
      if (exempt(name) || kit_file_matches_digest(path, recorded->second)) continue;
      (name == k_customer_data ? f.configuration_edited
       : owned(name)           ? f.customer_declared
                               : f.corrupt)
          .push_back(name);
    } else if (stamp.state == "ok" && (name.ends_with(".mjs") || contains(data, name)) && !exempt(name)) {
      (owned(name) ? f.customer_declared : f.unverifiable).push_back(name);
    }
  }

  // These checks use this release's tables and would misjudge another one.
  if (!other) {
    for (std::string_view guard : k_guard_scripts) {
      if (!has_metadata(kit / guard)) continue;
      const auto text = read_kit_text(kit, guard);
      // An unreadable guard counts as hollow as well. Length is measured in UTF-16 units, not
      // bytes: 999 is too short, 1000 passes.
      if (!text || !boots_guard_module(*text) || utf16_length(*text) < k_guard_floor_length)
        f.hollow_guards.emplace_back(guard);
    }
    // Leaves out names that are present, already missing or needed, so that an absence is not
    // reported twice.
    const auto declared = [&](std::string_view name) {
      if (name == "brain-kit.json" || has_metadata(kit / name) || contains(f.missing, name) || contains(presence, name))
        return;
      if (f.declared_files_absent.empty() || f.declared_files_absent.back() != name)
        f.declared_files_absent.emplace_back(name);
    };
    for (std::string_view name : k_entry_point_floor) declared(name);
    for (std::string_view name : k_declared_types) declared(name);
    for (const std::string& n : entries) {
      const auto kind = kit_file_kind(n);
      if (!kind)
        f.unrecognised_files_present.push_back(n);
      else if (*kind == "retired")
        f.retired_files_present.push_back(n);
    }
    // Directory order is unspecified; sorting keeps the report stable.
    std::ranges::sort(f.unrecognised_files_present);
    std::ranges::sort(f.retired_files_present);
    f.authority_unwired = unwired_authorities(kit, carried_authority_rows());
  }

  const bool bad_state = stamp.state == "stripped" || stamp.state == "ambiguous" || stamp.state == "unreadable";
  // Edited configuration, absent declared files, stray files and unwired authorities are reported
  // without failing the install.
  f.ok = f.missing.empty() && f.corrupt.empty() && f.unverifiable.empty() && f.hollow.empty() &&
         f.hollow_guards.empty() && f.customer_declared.empty() && !bad_state;
  // Stricter than ok: an install with nothing against it but no record in the "ok" state passes
  // without being verified.
  f.verified = f.ok && stamp.state == "ok";
  return f;
}

}  // namespace morvik::engine
