/*
 * Finds skill folders, reads the frontmatter of their SKILL.md files and turns what is wrong into
 * errors and warnings. check_skill_front_matter drives it: load_skills gathers the repository's
 * folders plus the external ones that external_skill_consent allows and consented_external_roots
 * resolves, and read_frontmatter parses the text. Refusals are collected in the results instead of
 * stopping the run, so one bad entry or skill leaves the others in place. The consent record is
 * read more than once within one check, and passing the same `now` to those reads keeps their
 * expiry answers in step.
 */
#include "engine/core/checks/skills_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

// Three `fire: always` skills are accepted; a fourth turns the count into an error.
constexpr std::size_t k_max_always = 3;
// Compared with std::string::size, so it counts bytes: a pointer of exactly 280 passes, and an em
// dash in UTF-8 uses up three of them.
constexpr std::size_t k_max_pointer_bytes = 280;
// Quoted after a frontmatter problem as the account of accepted forms, so it has to change
// together with the branches of read_frontmatter.
constexpr std::string_view k_supported =
    "a `---` fence on the first line (an encoding marker before it is ignored), closed by a `---` line; `key: "
    "value` on one line; `key: \"value\"` or `key: 'value'`, opened and closed on the same line; `key: [a, b, c]` "
    "on one line; `key:` followed by indented `- item` lines; a `#` comment line, and a blank line";

std::string escaped(std::string_view text) { return escape_human_text(text, profiles::label, 1000); }

std::string error_code_word(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ? "EPERM" : "unknown";
}

// Works on the path text alone, without touching the disk. lexically_relative yields an empty path
// when no relative form exists, for example across two Windows drives, and the full path is shown
// then.
std::string relative_slashed(const fs::path& base, const fs::path& path) {
  const fs::path relative = path.lexically_relative(base);
  return text::lossy_utf8((relative.empty() ? path : relative).generic_string());
}

// Strips as many leading markers as there are. The result is a view into the argument, whose
// storage must outlive it.
std::string_view drop_boms(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// True for an empty view, so a caller that needs at least one character tests the length first.
bool all_of_char(std::string_view s, char c) {
  return std::ranges::all_of(s, [c](char x) { return x == c; });
}

// read_frontmatter splits on line feeds and takes off one trailing carriage return, so a lone \r,
// U+2028 or U+2029 can still sit inside what it treats as a line. key_line and item_line use this
// to turn such lines down.
bool holds_line_terminator(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos || s.find("\u2028") != std::string_view::npos ||
         s.find("\u2029") != std::string_view::npos;
}

bool starts_with_space(std::string_view line) { return !line.empty() && js_trim_start(line).size() != line.size(); }

// The key of a `key: value` line and the text after its colon, or nothing.
std::optional<std::pair<std::string, std::string_view>> key_line(std::string_view line) {
  // The cast keeps std::isalpha defined for bytes above 127, which are negative where char is
  // signed.
  if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_')) return std::nullopt;
  std::size_t k = 1;
  while (k < line.size() && (std::isalnum(static_cast<unsigned char>(line[k])) || line[k] == '_' || line[k] == '-'))
    ++k;
  // The first character outside the key set must be the colon: `my key: x` stops at the space and
  // is refused, while `url: a:b` splits at its first colon into `url` and ` a:b`.
  if (k >= line.size() || line[k] != ':') return std::nullopt;
  const std::string_view value = line.substr(k + 1);
  if (holds_line_terminator(value)) return std::nullopt;
  // The key is copied but the value stays a view into `line`, so the text behind it must stay
  // alive while the pair is used.
  return std::pair{std::string(line.substr(0, k)), value};
}

// An item line of a block sequence: white space, "-", optional white space, the item.
std::optional<std::string> item_line(std::string_view line) {
  // Indentation is required: an unindented `- a` is no item, ends the list and is then reported by
  // read_frontmatter as a line it cannot place.
  if (!starts_with_space(line)) return std::nullopt;
  std::string_view rest = js_trim_start(line);
  if (!rest.starts_with('-')) return std::nullopt;
  rest.remove_prefix(1);
  if (holds_line_terminator(rest)) return std::nullopt;
  return std::string(js_trim(rest));
}

// One pass from left to right; replacement text goes to `out` and is not searched again. `from`
// must not be empty, since an empty match would never advance `at`.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    if (s.compare(at, from.size(), from) == 0) {
      out += to;
      at += from.size();
    } else {
      out += s[at++];
    }
  }
  s = std::move(out);
}

std::string lower(std::string_view text) { return ledger::to_utf8(ledger::to_lower(ledger::to_text(text))); }

// The person's home folder, for "~" in a consented source; empty when it cannot be told.
std::string home_directory() {
  // USERPROFILE is tried before HOME, and an unset, empty or non-UTF-8 value falls through to the
  // next name.
  for (const char* name : {"USERPROFILE", "HOME"})
    if (const char* value = std::getenv(name); value && *value && text::is_valid_utf8(value)) return value;
  return {};
}

}  // namespace

std::string unquote_scalar(std::string_view text) {
  std::string s(js_trim(text));
  // The length test stops a lone quote mark from counting as both its own opening and closing one,
  // which would make `size() - 2` wrap around.
  const bool double_quoted = s.size() >= 2 && s.front() == '"' && s.back() == '"';
  const bool single_quoted = s.size() >= 2 && s.front() == '\'' && s.back() == '\'';
  if (double_quoted || single_quoted) s = s.substr(1, s.size() - 2);
  if (double_quoted) {
    replace_all(s, "\\n", "\n");
    replace_all(s, "\\t", "\t");
  }
  replace_all(s, "\\\"", "\"");
  replace_all(s, "\\\\", "\\");
  return s;
}

// Looks at lists alone, so `triggers: foo`, which read_frontmatter stores as a plain field, yields
// nothing, while `triggers: [Foo]` yields `foo`. Order and duplicates are kept.
std::vector<std::string> listed_triggers(const std::map<std::string, std::vector<std::string>>& lists) {
  std::vector<std::string> out;
  const auto it = lists.find("triggers");
  if (it == lists.end()) return out;
  for (const std::string& t : it->second)
    if (std::string l = lower(t); !l.empty()) out.push_back(std::move(l));
  return out;
}

// Sets `state` to "absent", "foreign-fence", "unterminated" or "present", and just the last comes
// with fields, lists and problems. A line that cannot be used is noted in `problems` and parsing
// goes on, so one run reports several. When a key is repeated, its later value replaces the
// earlier one of the same kind.
FrontmatterReading read_frontmatter(std::string_view text_in) {
  const std::string_view text = drop_boms(text_in);
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  first = js_trim(first);
  FrontmatterReading r;
  if (first != "---") {
    // Near misses are kept apart from ordinary text because the check reports them as errors,
    // while "absent" alone draws no message. `----` and `===` count as foreign; `--` and `==` do
    // not.
    const bool foreign = first == "+++" || first == "- - -" || (first.size() >= 4 && all_of_char(first, '-')) ||
                         (first.size() >= 3 && all_of_char(first, '='));
    r.state = foreign ? "foreign-fence" : "absent";
    return r;
  }
  std::vector<std::string_view> lines;
  // The piece after the last line feed is pushed as well, even when empty, so a closing `---` with
  // no newline behind it is still found.
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  std::size_t close = 1;
  while (close < lines.size() && js_trim(lines[close]) != "---") ++close;
  if (close == lines.size()) {
    r.state = "unterminated";
    return r;
  }
  r.state = "present";
  // `i` doubles as the reported line number, with 1 being the line after the opening fence. The
  // header has no increment because the branches consume differing numbers of lines.
  for (std::size_t i = 1; i < close;) {
    const std::string_view line = lines[i];
    if (js_trim(line).empty() || js_trim_start(line).starts_with('#')) {
      ++i;
      continue;
    }
    const auto key = key_line(line);
    if (!key) {
      // Text from the skill is escaped at this point, because check_skill_front_matter passes
      // problems on without escaping them again.
      r.problems.push_back("line " + std::to_string(i) +
                           " of the frontmatter is not `key: value`, a `- item` under a key, a comment, or blank: " +
                           escaped(text::utf16_prefix(js_trim(line), 60)));
      ++i;
      continue;
    }
    const auto& [name, value] = *key;
    const std::string rest(js_trim(value));
    // Steps past the key line before branching, since the block scalar and list branches read on
    // from the line beneath it.
    ++i;
    // Matches `|` or `>` followed by nothing but `+`, `-` or digits, such as `>-` or `|2`; `> see
    // below` is therefore a plain value.
    const bool block = (rest.starts_with('|') || rest.starts_with('>')) &&
                       std::all_of(rest.begin() + 1, rest.end(),
                                   [](char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); });
    if (!rest.empty() && block) {
      std::vector<std::string> entries;
      while (i < close) {
        // Blank lines belong to the scalar; the first non-blank line without indentation ends it.
        if (js_trim(lines[i]).empty()) {
          entries.emplace_back();
        } else if (starts_with_space(lines[i])) {
          entries.emplace_back(js_trim_start(lines[i]));
        } else {
          break;
        }
        ++i;
      }
      std::string joined;
      // `>` joins with spaces and `|` with line feeds. The field is stored although a problem is
      // recorded, so later checks still see it: a two-line `pointer: |` draws this problem and the
      // multi-line pointer error as well.
      for (std::size_t k = 0; k < entries.size(); ++k) joined += (k ? (rest[0] == '>' ? " " : "\n") : "") + entries[k];
      r.fields[name] = joined;
      r.problems.push_back("`" + escaped(name) + "` is written as a block scalar (`" + escaped(rest) +
                           "`), which spans lines. Every field this product reads is a single line; put the value on "
                           "the `" +
                           escaped(name) + ":` line itself.");
    } else if (rest.empty()) {
      std::vector<std::string> items;
      while (i < close) {
        // A blank or comment line ends the list, and an indented item after it is then reported as
        // a line that is not a key.
        const auto item = item_line(lines[i]);
        if (!item) break;
        items.push_back(*item);
        ++i;
      }
      // A bare `key:` becomes an empty field, not an empty list, so `fire:` with nothing under it
      // leaves the skill unenrolled.
      if (items.empty()) {
        r.fields[name] = "";
      } else {
        std::vector<std::string> kept;
        for (const std::string& item : items)
          if (std::string u = unquote_scalar(item); !u.empty()) kept.push_back(std::move(u));
        r.lists[name] = std::move(kept);
      }
    } else if (rest.starts_with('[')) {
      // This line stores neither a field nor a list, so beyond the recorded problem the key is
      // treated as if it had not been written here.
      if (!rest.ends_with(']')) {
        r.problems.push_back("`" + escaped(name) +
                             "` opens a `[` list that does not close on the same line. A list is written on one line, "
                             "or as indented `- item` lines under the key.");
        continue;
      }
      std::vector<std::string> kept;
      const std::string_view inner = std::string_view(rest).substr(1, rest.size() - 2);
      // `<=` lets the piece after the last comma be read, even an empty one. For `[a,,b]` the
      // inner text has size 4: start 0 gives `a`, start 2 gives an empty piece that is dropped,
      // start 3 gives `b`, and start 5 ends the loop.
      for (std::size_t start = 0; start <= inner.size();) {
        const std::size_t comma = std::min(inner.find(',', start), inner.size());
        if (std::string u = unquote_scalar(inner.substr(start, comma - start)); !u.empty())
          kept.push_back(std::move(u));
        start = comma + 1;
      }
      r.lists[name] = std::move(kept);
    } else if ((rest.starts_with('"') && (rest.size() < 2 || !rest.ends_with('"'))) ||
               (rest.starts_with('\'') && (rest.size() < 2 || !rest.ends_with('\'')))) {
      r.problems.push_back("`" + escaped(name) + "` opens a quoted value whose closing quote is not on the same line.");
    } else {
      // A trailing `#` is not cut off: `fire: match # x` is stored as `match # x`, which the check
      // then rejects as an invalid `fire`.
      r.fields[name] = unquote_scalar(rest);
    }
  }
  return r;
}

namespace {

constexpr std::string_view k_stamp = "tools/brain/brain-kit.json";
// This array and the next two run in parallel by index, and its first six names are the required
// ones. Adding or moving a field means changing all three together with the `f < 6` loop in
// external_skill_consent.
constexpr std::array<std::string_view, 9> k_consent_fields{"id",    "source",       "purpose",     "by",   "standing",
                                                           "trust", "metadataOnly", "loadContent", "until"};
constexpr std::array<std::string_view, 9> k_consent_types{"string", "string",  "string",  "string", "string",
                                                          "string", "boolean", "boolean", "string"};
constexpr std::array<std::string_view, 9> k_consent_meanings{
    "the name this grant is recorded under; it must be unique",
    "where the skills come from \u2014 a path this repository can resolve",
    "what the grant is for, in the operator's own words",
    "who allowed it",
    "the standing they asserted in allowing it",
    "the trust class, one of the declared list",
    "true (the default) to read only the skill's metadata; false to allow its body",
    "true to copy the skill's body into model context; false (the default) not to",
    "the date the grant ends, as YYYY-MM-DD; absent means it does not end"};

// These words must be spelled as in k_consent_types, because the type test compares the two as
// text.
std::string_view kind_name(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return "boolean";
    case json::Kind::string:
      return "string";
    case json::Kind::array:
      return "list";
    case json::Kind::object:
      return "object";
    default:
      return "number";
  }
}

// A null pointer, a value that is not a string and a blank string all give "", so callers can test
// for a missing value in one step.
std::string trimmed_string(const json::Value* v) {
  return v && v->is_string() ? std::string(js_trim(v->string())) : "";
}

// Tests the shape, not the calendar: `2030-01-31` passes alone, or followed by `T` or a space and
// further text on the same line.
bool is_date_form(std::string_view s) {
  const auto d = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (!(d(0) && d(1) && d(2) && d(3) && s.size() > 4 && s[4] == '-' && d(5) && d(6) && s.size() > 7 && s[7] == '-' &&
        d(8) && d(9)))
    return false;
  if (s.size() == 10) return true;
  // Indexing at 10 is in range: the digit test at 9 proved at least ten characters, and a length
  // of exactly ten has already returned.
  return (s[10] == 'T' || s[10] == ' ') && !holds_line_terminator(s.substr(11));
}

}  // namespace

// Decides which entries of the consent record grant anything. A missing record or list grants
// nothing without a message, while a record that cannot be read is a refusal, so the two can be
// told apart. An entry's tests run in a fixed order and stop at the first failure, and later ones
// rely on what earlier ones established.
ExternalSkillConsent external_skill_consent(const fs::path& repository, const std::string& now) {
  ExternalSkillConsent out;
  const JsonFileRead read = read_json_file_checked(repository / k_stamp);
  if (read.state == "absent") return out;
  if (!read.document) {
    // The detail is placed in parentheses in mid-sentence, so its closing full stops are dropped.
    std::string detail = read.detail;
    while (detail.ends_with('.')) detail.pop_back();
    out.refused.push_back({"(the consent record itself)",
                           std::string(k_stamp) + " is present and could not be read as consent (" + detail +
                               "), so NO external source is consented and nothing is loaded from one. This is not the "
                               "same as having granted nothing \u2014 it is a grant this product could not read."});
    return out;
  }
  const json::Value& root = read.document->root();
  if (!root.is_object()) return out;
  const json::Value* list = root.find("externalSkills");
  if (!list || list->is_null()) return out;
  if (!list->is_array()) {
    out.refused.push_back({"(whole list)", "\"externalSkills\" in " + std::string(k_stamp) +
                                               " is not a list, so no external source is consented."});
    return out;
  }
  // Counted before any entry is judged, so that the first of two equal ids is refused as well.
  // Entries that fail another test still count: a mistyped `a` beside a well-formed `a` makes 2,
  // and the well-formed one is not honoured either.
  std::map<std::string, std::size_t> counts;
  for (const json::Value& e : list->elements())
    if (e.is_object())
      if (const std::string id = trimmed_string(e.find("id")); !id.empty()) ++counts[id];
  std::set<std::string> duplicate_reported;
  std::size_t n = 0;
  for (const json::Value& e : list->elements()) {
    const std::string number = "entry " + std::to_string(++n);
    if (!e.is_object()) {
      out.refused.push_back({number, "not an object, so it grants nothing."});
      continue;
    }
    const std::string id = trimmed_string(e.find("id"));
    // An entry without a usable id is named by its position, starting from 1, as in "entry 2".
    const std::string label = id.empty() ? number : id;
    std::vector<std::string> undeclared;
    for (const json::Member& m : e.object_members())
      if (std::ranges::find(k_consent_fields, m.key) == k_consent_fields.end()) undeclared.emplace_back(m.key);
    std::ranges::sort(undeclared);
    if (!undeclared.empty()) {
      std::string keys, fields;
      for (const std::string& k : undeclared)
        keys += (keys.empty() ? "\"" : ", \"") + std::string(text::utf16_prefix(k, 40)) + "\"";
      for (std::string_view f : k_consent_fields) fields += (fields.empty() ? "" : ", ") + std::string(f);
      // Text from the record stays unescaped in the reason; check_skill_front_matter escapes id
      // and reason when it builds its messages.
      out.refused.push_back(
          {label, "it declares " + keys +
                      ", which this product does not read. A consent entry "
                      "carries only: " +
                      fields +
                      ". A field nothing reads is a decision that silently does nothing, so the entry "
                      "is not honoured until it is removed or corrected."});
      continue;
    }
    std::string mistyped;
    for (std::size_t f = 0; f < k_consent_fields.size(); ++f) {
      const json::Value* v = e.find(k_consent_fields[f]);
      // An absent field passes here and is left to the test for missing ones, but an explicit null
      // has the kind "null" and counts as mistyped.
      if (!v || kind_name(*v) == k_consent_types[f]) continue;
      mistyped += (mistyped.empty() ? "" : "; ") + std::string("\"") + std::string(k_consent_fields[f]) + "\" is a " +
                  std::string(kind_name(*v)) + " where this product reads a " + std::string(k_consent_types[f]) + " (" +
                  std::string(k_consent_meanings[f]) + ")";
    }
    if (!mistyped.empty()) {
      out.refused.push_back({label, mistyped +
                                        ". A value of the wrong type is refused rather than guessed at: guessing "
                                        "is how a grant is honoured as its opposite."});
      continue;
    }
    std::string missing;
    // Types are settled by now, so an empty result means the field is absent or blank.
    for (std::size_t f = 0; f < 6; ++f)
      if (trimmed_string(e.find(k_consent_fields[f])).empty())
        missing += (missing.empty() ? "" : ", ") + std::string(k_consent_fields[f]);
    if (!missing.empty()) {
      out.refused.push_back({label, "missing " + missing +
                                        ". A consent nobody can attribute is not consent: every entry must name what "
                                        "is allowed, where it comes from, why, who allowed it, the standing they "
                                        "asserted, and its trust class."});
      continue;
    }
    if (counts[id] > 1) {
      // insert reports whether the id is new, so a repeated id gets one refusal instead of one per
      // entry.
      if (duplicate_reported.insert(id).second)
        out.refused.push_back(
            {id, "consented " + std::to_string(counts[id]) +
                     " times; an ambiguous grant is not honoured for any of them, not even the first. "
                     "Remove the duplicates and keep exactly one entry for \"" +
                     id + "\"."});
      continue;
    }
    // Dereferencing is sound because the tests above proved `trust` to be a non-blank string. It
    // is compared untrimmed, so surrounding spaces make it unknown.
    const std::string trust(e.find("trust")->string());
    if (trust != "external-reviewed" && trust != "external-unreviewed") {
      out.refused.push_back({id, "trust \"" + std::string(text::utf16_prefix(trust, 40)) +
                                     "\" is not one of: external-reviewed, external-unreviewed."});
      continue;
    }
    if (const std::string until = trimmed_string(e.find("until")); !until.empty()) {
      if (!is_date_form(until)) {
        out.refused.push_back({id, "until \"" + std::string(text::utf16_prefix(until, 40)) +
                                       "\" is not a date anyone can read, so the grant cannot be relied on."});
        continue;
      }
      // A bare date covers its whole day: `2030-01-31` is compared as `2030-01-31T23:59:59.999Z`,
      // and a `now` equal to that still holds. The comparison is textual, so `now` must use the
      // same ISO layout for text order to match time order.
      const std::string end = until.size() == 10 ? until + "T23:59:59.999Z" : until;
      if (js_string_cmp(now, end) > 0) {
        out.expired.push_back({id, until});
        continue;
      }
    }
    const json::Value* load_content = e.find("loadContent");
    const json::Value* metadata_only = e.find("metadataOnly");
    // Loading the body needs both flags spelled out. `loadContent: true` alone is refused because
    // an absent `metadataOnly` counts as true; with `metadataOnly: false` beside it the entry
    // passes.
    if (load_content && load_content->boolean_value && !(metadata_only && !metadata_only->boolean_value)) {
      out.refused.push_back(
          {id,
           "it asks for the skill's CONTENT to be copied into model context (`loadContent: true`) while also "
           "saying only its metadata may be read (`metadataOnly` is true, by default or in as many words). Those "
           "are opposite grants and neither is assumed. Set `metadataOnly: false` if you meant to allow the body, "
           "or `loadContent: false` if you did not."});
      continue;
    }
    out.allowed.push_back({id, std::string(e.find("source")->string())});
  }
  return out;
}

// Turns the allowed grants into paths, in record order. A source that cannot be resolved is still
// returned, with `resolvable` false, so load_skills can pass over it while the check reports it.
std::vector<ExternalSkillRoot> consented_external_roots(const fs::path& repository, const fs::path& base,
                                                        const std::string& now, const std::string& home) {
  std::vector<ExternalSkillRoot> roots;
  for (const ConsentGrant& grant : external_skill_consent(repository, now).allowed) {
    std::string source = grant.source;
    if (!home.empty()) {
      // Only `~` alone or before a slash or backslash is expanded; `~name/x` is left as written,
      // and so is `~` when `home` is empty.
      if (source == "~")
        source = home;
      else if (source.starts_with("~/") || source.starts_with("~\\"))
        source = (fs::path(home) / source.substr(2)).lexically_normal().string();
    }
    // A relative source is taken from `base`, not from `repository`; an absolute one replaces
    // `base` under the rules of std::filesystem's `/`.
    ExternalSkillRoot root{.id = grant.id, .path = normalize_path(base / source)};
    std::error_code ec;
    // canonical follows symbolic links and fails if the path does not exist. On failure
    // `real_path` falls back to the written path, which also leaves `escapes` false.
    const fs::path real = fs::canonical(root.path, ec);
    root.resolvable = !ec;
    root.real_path = ec ? root.path : real;
    // Set when the resolved location differs from the written one, as it does when a folder along
    // the way is a symbolic link.
    root.escapes = root.real_path != root.path;
    roots.push_back(std::move(root));
  }
  return roots;
}

// Folder order decides precedence: the first readable SKILL.md for a folder name wins. External
// folders are added last, so they cannot replace a repository skill of the same name. Passing
// `roots` replaces the two default folders, and an empty list leaves no repository folder at all.
SkillLoad load_skills(const fs::path& repository, const fs::path& base,
                      const std::optional<std::vector<std::string>>& roots, bool repo_only, const std::string& now) {
  std::vector<fs::path> folders;
  if (roots)
    for (const std::string& root : *roots) folders.push_back(normalize_path(repository / root));
  else
    folders = {repository / ".agents" / "skills", repository / ".claude" / "skills"};
  if (!repo_only)
    for (const ExternalSkillRoot& r : consented_external_roots(repository, base, now, home_directory()))
      if (r.resolvable) folders.push_back(r.real_path);

  SkillLoad load;
  std::set<std::string> seen;
  for (const fs::path& root : folders) {
    std::error_code ec;
    fs::directory_iterator listing(root, ec);
    if (ec) {
      // A folder that is not there is normal and passes quietly; other failures are recorded so
      // that unread skills do not look like absent ones.
      if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        load.skips.push_back(
            new_scan_boundary("unreadable", relative_slashed(repository, root), {{"code", error_code_word(ec)}}));
      continue;
    }
    std::vector<std::string> names;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
      if (ec) break;
      std::error_code kind_ec;
      if (fs::is_directory(listing->path(), kind_ec)) names.push_back(listing->path().filename().string());
    }
    // Directory iteration has no specified order, so sorting keeps the order of records and
    // messages stable between runs.
    std::ranges::sort(names);
    for (const std::string& name : names) {
      if (seen.contains(name)) continue;
      const fs::path file = root / name / "SKILL.md";
      const std::string shown = text::lossy_utf8(name);
      std::error_code file_ec;
      if (fs::is_directory(file, file_ec)) {
        load.skips.push_back(new_scan_boundary("unreadable-file", relative_slashed(repository, file),
                                               {{"code", "EISDIR"}, {"skill", shown}}));
        continue;
      }
      const auto bytes = morvik::fs::read_file(file, std::uint64_t{1} << 20);
      if (!bytes) {
        // A folder without a SKILL.md is not a skill, so it is passed over without a boundary.
        if (bytes.error().kind == morvik::fs::ReadError::Kind::missing) continue;
        load.skips.push_back(new_scan_boundary("unreadable-file", relative_slashed(repository, file),
                                               {{"code", error_code_word(bytes.error().error)}, {"skill", shown}}));
        continue;
      }
      // Undecodable bytes are replaced by empty text, which reads as "absent" frontmatter. The
      // record is still kept with `mojibake` set, so the check can report the file.
      const bool undecodable = !text::is_valid_utf8(*bytes);
      const std::string text = undecodable ? std::string() : std::string(drop_boms(*bytes));
      // Marked after a successful read, so a name whose file was missing or unreadable in one
      // folder can still be supplied by a later one.
      seen.insert(name);
      const FrontmatterReading reading = read_frontmatter(text);
      SkillRecord record{.name = shown,
                         .frontmatter_problems = reading.problems,
                         .declared_triggers = listed_triggers(reading.lists),
                         .frontmatter_state = reading.state,
                         .mojibake = undecodable || text.find("\uFFFD") != std::string::npos};
      // Keeps a key that was not written (nullopt) apart from one written with an empty value.
      const auto field = [&](const char* key) -> std::optional<std::string> {
        const auto it = reading.fields.find(key);
        return it == reading.fields.end() ? std::nullopt : std::optional(it->second);
      };
      record.fire = field("fire");
      record.inject = field("inject");
      record.pointer = field("pointer");
      // `triggers` is filled for matching skills alone, while `declared_triggers` keeps what was
      // written, which lets the check warn about triggers on an always skill.
      if (record.fire == "match") record.triggers = record.declared_triggers;
      load.skills.push_back(std::move(record));
    }
  }
  return load;
}

// Judges each loaded skill first, then the limits that span skills, then, unless `repo_only` is
// set, the consent record.
SkillScan check_skill_front_matter(const fs::path& repository, const fs::path& base,
                                   const std::optional<std::vector<std::string>>& roots, bool repo_only,
                                   const std::string& now) {
  SkillLoad load = load_skills(repository, base, roots, repo_only, now);
  SkillScan scan{.boundaries = std::move(load.skips), .found = load.skills.size()};
  // Holds pointers into `load.skills`, which must not grow or be moved from while they are in use.
  std::vector<const SkillRecord*> always;
  std::size_t inject_full = 0;
  for (const SkillRecord& s : load.skills) {
    const auto error = [&](std::string msg) { scan.errors.push_back({s.name, std::move(msg)}); };
    if (s.mojibake) error("file contains replacement characters (not valid UTF-8) \u2014 pointer glyphs will corrupt");
    if (s.frontmatter_state == "unterminated") {
      error(
          "the frontmatter opens with `---` and is never closed, so none of it is read and the skill is not "
          "enrolled. Close it with a `---` line.");
      continue;
    }
    if (s.frontmatter_state == "foreign-fence") {
      error(
          "the file opens with a fence this product does not read, so its frontmatter is not read and the skill is "
          "not enrolled. Frontmatter is delimited by `---` lines.");
      continue;
    }
    for (const std::string& problem : s.frontmatter_problems)
      error(problem + " What this product reads: " + std::string(k_supported) + ".");
    // Skills without a `fire` value, including those with no frontmatter, are not enrolled and
    // skip the remaining checks without an error.
    if (!s.fire || s.fire->empty()) continue;
    // Counted before the value is validated, so a skill with an invalid `fire` is included in
    // `enrolled`.
    ++scan.enrolled;
    if (*s.fire != "always" && *s.fire != "match") {
      error("fire: \"" + escaped(*s.fire) + "\" is invalid (use always | match)");
      continue;
    }
    // The tests form a chain, so a pointer draws at most one message. A line feed can come from a
    // `|` block scalar or from a decoded \n in double quotes.
    if (!s.pointer || s.pointer->empty())
      error("enrolled skill has no `pointer` (the one line injected when relevant)");
    else if (s.pointer->find('\n') != std::string::npos)
      error("pointer spans multiple lines \u2014 it must be a single line");
    else if (s.pointer->size() > k_max_pointer_bytes)
      scan.warnings.push_back({s.name, "pointer is " + escaped(std::to_string(s.pointer->size())) +
                                           " bytes \u2014 keep it one line/routing-signal, not a body summary"});
    if (*s.fire == "match") {
      if (s.triggers.empty()) error("fire: match but no `triggers` \u2014 it can never fire");
      continue;
    }
    always.push_back(&s);
    if (!s.declared_triggers.empty())
      scan.warnings.push_back({s.name,
                               "fire: always with `triggers` \u2014 triggers are ignored for always-lenses (did "
                               "you mean fire: match?)"});
    // Reached by always skills alone, as matching ones have already moved on, so `inject: full` on
    // a matching skill does not use up the single place.
    if (s.inject == "full") ++inject_full;
  }
  if (always.size() > k_max_always) {
    std::string names;
    for (const SkillRecord* s : always) names += (names.empty() ? "" : ", ") + s->name;
    scan.errors.push_back({"(router)", escaped(std::to_string(always.size())) + " skills are fire: always (max " +
                                           escaped(std::to_string(k_max_always)) +
                                           "). Always-lenses are a per-turn tax on every message \u2014 only true "
                                           "thinking lenses qualify; everything domain/feature-specific must be fire: "
                                           "match: " +
                                           escaped(names)});
  }
  if (inject_full > 1)
    scan.errors.push_back({"(router)", escaped(std::to_string(inject_full)) +
                                           " skills use inject: full (max 1 \"spine\" skill may be resident in full)"});
  if (repo_only) return scan;
  const ExternalSkillConsent consent = external_skill_consent(repository, now);
  for (const ConsentRefusal& r : consent.refused)
    scan.errors.push_back({"(consent)", "the external-skill consent entry \"" + escaped(r.id) +
                                            "\" was NOT honoured: " + escaped(r.reason) +
                                            " Nothing from it is loaded."});
  for (const ConsentExpiry& e : consent.expired)
    scan.warnings.push_back({"(consent)", "the external-skill consent entry \"" + escaped(e.id) + "\" ended on " +
                                              escaped(e.until) +
                                              ", so it no longer grants anything. Renew it or delete it."});
  // load_skills drops unresolvable sources without a word; they are reported here, and so are
  // sources that resolve to somewhere other than the written path.
  for (const ExternalSkillRoot& r : consented_external_roots(repository, base, now, home_directory())) {
    const std::string shown = escaped(text::lossy_utf8(r.path.string()));
    if (!r.resolvable)
      scan.errors.push_back({"(consent)", "the consent entry \"" + escaped(r.id) + "\" names " + shown +
                                              ", which does not resolve \u2014 so it grants access to nothing, and no "
                                              "skill is loaded from it."});
    else if (r.escapes)
      scan.warnings.push_back({"(consent)", "the consent entry \"" + escaped(r.id) + "\" names " + shown +
                                                ", which actually resolves to " +
                                                escaped(text::lossy_utf8(r.real_path.string())) +
                                                ". The grant is honoured for where it POINTS, which is not where it "
                                                "reads."});
  }
  return scan;
}

}  // namespace morvik::engine
