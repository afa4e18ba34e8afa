/*
 * Holds the checks that manifest validation shares: ids, versioned names, doors, bundle paths and
 * the members of list entries. The plain tests answer with a bool or a reason and record nothing.
 * The others append to the caller's Problems and carry on where they can, so one pass can report
 * several faults. A returned value therefore doesn't mean that no problem was found; a caller that
 * needs to know must look at the list.
 */
#include "extensions-model/validation/checks.hpp"

#include <algorithm>

#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::extensions {
namespace {

// Plain ASCII ranges, so the answer doesn't depend on the locale and bytes of multi-byte
// characters are neither letters nor digits.
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// An empty string is refused on purpose, as all_of alone would say true for it.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return digit(c); });
}

// Joins a place and a key into a dotted path: `panels` and `id` give `panels.id`, and an empty
// place gives the bare key with no leading dot.
std::string at(std::string_view place, std::string_view key) {
  return place.empty() ? std::string(key) : std::string(place) + "." + std::string(key);
}

}  // namespace

// The length test comes before text[0] is read, so the empty string is refused without touching
// it. A part has 1 to 48 bytes and a hyphen may stand anywhere but first.
bool is_valid_id_part(std::string_view text) {
  if (text.empty() || text.size() > 48 || !lower(text[0])) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return lower(c) || digit(c) || c == '-'; });
}

// An id is two or more valid parts joined by dots, at most 64 bytes with the dots counted.
// `acme.notes` passes and `acme` alone doesn't.
bool is_valid_extension_id(std::string_view id) {
  if (id.size() > 64) return false;
  int parts = 0;
  while (true) {
    const std::size_t dot = id.find('.');
    // With no dot left, `dot` is npos and substr takes the whole remainder. Empty parts fail here
    // too: after `acme.` the remainder is "", and `a..b` has nothing between its dots.
    if (!is_valid_id_part(id.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    id.remove_prefix(dot + 1);
  }
  return parts >= 2;
}

std::string not_an_extension_id(std::string_view id) {
  return "\"" + text::shown_controls(id) + "\" is not an extension's id.";
}

std::string not_installed(std::string_view id) { return text::shown_controls(id) + " is not installed."; }

namespace {

// Expects a word already in lower case. `v2` and `mk3` count, but `v` and `mk` alone don't, and
// neither does `v2a`.
bool version_word_itself(std::string_view w) {
  return (w.size() >= 2 && w[0] == 'v' && all_digits(w.substr(1))) ||
         (w.size() >= 3 && w.starts_with("mk") && all_digits(w.substr(2))) || w == "new" || w == "old" || w == "next" ||
         w == "legacy" || w == "latest" || w == "version";
}

// The word of `name` (its words are the maximal runs of ASCII letters and digits, ASCII
// lower-cased) that makes it a versioned name, or none; one word is kept at a time, so a plain name
// costs no list of its words.
std::optional<std::string> version_word(std::string_view name) {
  std::string word;
  std::string last;  // the last whole word
  std::size_t words = 0;
  // On true the offending word is left in `word` for the caller to return. On false it has moved
  // to `last` and `word` is empty, ready for the next one. Two separators in a row find `word`
  // empty and count nothing.
  const auto ends_word = [&] {
    if (word.empty()) return false;
    ++words;
    if (version_word_itself(word)) return true;
    last.swap(word);
    word.clear();
    return false;
  };
  for (char c : name) {
    const bool letter = lower(c) || (c >= 'A' && c <= 'Z');
    if (letter || digit(c)) {
      // Capitals come before small letters in ASCII, so for a letter `c <= 'Z'` means it is a
      // capital.
      word.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (ends_word()) {
      return word;
    }
  }
  // The last word has no separator after it, so it is closed here. In `panel-2` that makes two
  // words with `2` as the last, which is then returned; `2` alone is a single word and `panel2` is
  // one mixed word, so both pass.
  if (ends_word()) return word;
  // A trailing number after other words.
  if (words >= 2 && all_digits(last)) return last;
  return std::nullopt;
}

// Takes the word already found, so that callers which have run version_word don't scan the name
// again.
void push_versioned_name(std::string_view path, std::string_view name, std::string_view word, Problems& problems,
                         BuiltFor built_for) {
  push_manifest_problem(problems, ProblemKind::versioned_name, path,
                        "\"" + std::string(name) + "\" is a versioned name (\"" + std::string(word) +
                            "\"): a name is timeless and says no version (law 2). The extension's number goes in "
                            "`version`, and the " +
                            (built_for == BuiltFor::ide ? "IDE" : "interface") + " it was built for in `ide_api`.");
}

}  // namespace

void check_versioned_name(std::string_view path, std::string_view name, Problems& problems, BuiltFor built_for) {
  if (const auto word = version_word(name)) push_versioned_name(path, name, *word, problems, built_for);
}

std::size_t character_count(std::string_view text) { return text::utf8_character_count(text); }

bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// A missing door gives nullopt without a problem, while a malformed one gives nullopt with a
// problem, so the result alone doesn't tell them apart.
std::optional<DoorKind> read_door(const json::Value* door, std::string_view place, std::string_view key,
                                  Problems& problems) {
  if (!door) return std::nullopt;
  const auto path = [&] { return at(place, key); };
  if (!door->is_object() || door->size != 1) {
    push_manifest_problem(problems, ProblemKind::wrong_type, path(),
                          "A door is {\"open\": where it is} or {\"never\": why there is none}.");
    return std::nullopt;
  }
  // Reading the first member is sound only because the size was just checked to be one.
  const json::Member& only = door->object_members()[0];
  // A blank or non-text value is reported but doesn't end the check: `{"open":""}` adds a problem
  // and still returns open, and `{"shut":""}` adds two problems and returns nullopt.
  if (!only.value.is_string() || is_blank(only.value.string()))
    push_manifest_problem(problems, ProblemKind::missing, path(),
                          "A door says where it is, or why there is none, in words.");
  if (only.key == "never") return DoorKind::never;
  if (only.key == "open") return DoorKind::open;
  push_manifest_problem(problems, ProblemKind::wrong_type, path(),
                        "A door is open or never, not \"" + std::string(only.key) + "\".");
  return std::nullopt;
}

// Judges the text alone and never looks at the disk. Returns the first reason that applies, or
// nullopt when the path stays inside; the blank test must come first because later tests read
// path[0].
std::optional<std::string> path_escape_reason(std::string_view path) {
  if (text::trim_white_space(path).empty()) return "it is empty";
  if (path.find('\\') != std::string_view::npos) return "it uses a backslash";
  if (path[0] == '/') return "it is absolute";
  // Setting bit 0x20 turns an ASCII capital into its small letter, so `C:` and `c:` are both
  // caught.
  if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z'))
    return "it names a drive";
  if (path[0] == '~') return "it names a home folder";
  // Compares whole segments, so `a/../b` is refused but `a..b` is not. The min turns a missing
  // slash into the end of the path, which is how a final `..` is seen; start then passes the size
  // and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (path.substr(start, slash - start) == "..") return "it climbs out with ..";
    start = slash + 1;
  }
  return std::nullopt;
}

void check_bundle_path(std::string_view path, std::string_view value, Problems& problems) {
  if (auto reason = path_escape_reason(value)) {
    push_manifest_problem(problems, ProblemKind::scope_escapes, path,
                          "\"" + std::string(value) + "\" leaves the bundle (" + *reason +
                              "); a path inside it is relative, with forward slashes.");
  }
}

// Absent and wrongly typed both give nullopt, but only the wrong type adds a problem. Whether the
// field is required is for the caller to check.
std::optional<std::string> read_text_field(const json::Value& object, std::string_view key, std::string_view prefix,
                                           Problems& problems) {
  const json::Value* v = object.find(key);
  if (!v) return std::nullopt;
  if (v->is_string()) return std::string(v->string());
  const std::string place = at(prefix, key);
  push_manifest_problem(problems, ProblemKind::wrong_type, place, "`" + place + "` must be words, in quotes.");
  return std::nullopt;
}

// Returns null only when the entry is not an object. Unknown or missing members are reported and
// the entry is still returned, so the caller can go on to check the members it does have.
const json::Value* check_manifest_list_entries(const json::Value& entry, std::string_view place,
                                               std::string_view list_words,
                                               const std::vector<std::string_view>& allowed,
                                               const std::vector<std::string_view>& required, Problems& problems) {
  if (!entry.is_object()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, place,
                          "Each of the " + std::string(list_words) + " is an object.");
    return nullptr;
  }
  std::string allowed_text;  // written once the first unknown member needs it
  for (const auto& m : entry.object_members()) {
    if (std::find(allowed.begin(), allowed.end(), m.key) != allowed.end()) continue;
    if (allowed_text.empty())
      for (auto key : allowed) allowed_text += (allowed_text.empty() ? "" : ", ") + std::string(key);
    push_manifest_problem(
        problems, ProblemKind::unknown_field, at(place, m.key),
        "One of the " + std::string(list_words) + " has no `" + std::string(m.key) + "`; it has " + allowed_text + ".");
  }
  for (auto key : required) {
    // Only presence counts here; the type of the value is left to the check that reads it.
    if (entry.find(key)) continue;
    push_manifest_problem(problems, ProblemKind::missing, at(place, key),
                          "Each of the " + std::string(list_words) + " needs `" + std::string(key) + "`.");
  }
  return &entry;
}

// An absent id gives nullopt with no problem, so it goes unreported unless `id` is also in the
// list of required keys. `seen` belongs to the caller and must be the same set for all items whose
// ids have to differ.
std::optional<std::string> check_manifest_item_id(const json::Value& object, std::string_view place,
                                                  std::set<std::string>& seen, Problems& problems, BuiltFor built_for) {
  auto id = read_text_field(object, "id", place, problems);
  if (!id) return std::nullopt;
  // The place is written only for a problem: a manifest's many good ids cost none.
  const auto id_place = [&] { return at(place, "id"); };
  // A malformed id is dropped before it reaches `seen`, so using it twice reports the bad form
  // twice and no duplicate.
  if (!is_valid_id_part(*id)) {
    push_manifest_problem(
        problems, ProblemKind::bad_id, id_place(),
        "\"" + *id + "\" may use only lower-case letters, digits and hyphens, beginning with a letter.");
    return std::nullopt;
  }
  if (const auto word = version_word(*id)) push_versioned_name(id_place(), *id, *word, problems, built_for);
  // insert both records the id and tells whether it was new. A repeated or versioned id is still
  // returned, so later checks can refer to the item.
  if (!seen.insert(*id).second)
    push_manifest_problem(problems, ProblemKind::duplicate, id_place(), "\"" + *id + "\" is used twice.");
  return id;
}

// The field may be left out, but once present it must be one of the two words exactly; any other
// type gets the same message as a wrong word.
void read_appears_field(const json::Value& object, std::string_view place, Problems& problems) {
  const json::Value* v = object.find("appears");
  if (!v) return;
  if (v->is_string() && (v->string() == "always" || v->string() == "withOrchestrator")) return;
  push_manifest_problem(problems, ProblemKind::wrong_type, at(place, "appears"),
                        "`appears` is \"always\" or \"withOrchestrator\".");
}

}  // namespace morvik::extensions
