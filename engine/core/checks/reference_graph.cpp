/*
 * Finds where a repository's file names and texts use the current or the old name of a registered
 * document. A registry of anchors is loaded first and refused at the first broken rule; the index
 * builder then walks the roots, compares file and folder names, and reads the texts in scope for
 * mentions. Registry names and mentions are both compared through name_identity, so a change to it
 * moves both sides together. Files are scanned in parallel into separate results and merged in
 * walk order, so thread timing does not change the order of the output.
 */
#include "engine/core/checks/reference_graph.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bitset>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/icu.hpp"
#include "common/text/pcre2.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/document_readings.hpp"
#include "engine/core/checks/header_values.hpp"
#include "engine/core/checks/scan_walk.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;
using njson = nlohmann::json;

namespace {

// Texts read from the repository: a document larger than this is reported, never read whole.
constexpr std::uint64_t k_document_limit = std::uint64_t{16} << 20;
// How far into a file a NUL is looked for. The same number bounds the look at bytes already read
// and the separate probe of a file too large to read, and it is reported with the binary files.
constexpr std::size_t k_probe_bytes = 8192;

// Each pair is a look-alike and the ASCII letter it is read as, with upper and lower case kept
// apart. The lowest key is 0x0391 and the highest 0x051D; fold_homoglyphs passes over characters
// outside that range, so a new pair beyond it needs the range widened. The element count is
// written out and has to grow with the list.
constexpr std::array<std::pair<char32_t, char32_t>, 75> k_homoglyphs{{
    {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'},
    {0x0456, 'i'}, {0x0458, 'j'}, {0x0455, 's'}, {0x04BB, 'h'}, {0x0501, 'd'}, {0x051B, 'q'}, {0x051D, 'w'},
    {0x0475, 'v'}, {0x04CF, 'l'}, {0x043A, 'k'}, {0x043C, 'm'}, {0x04AF, 'y'}, {0x0461, 'w'}, {0x050D, 'g'},
    {0x0442, 't'}, {0x0432, 'b'}, {0x043D, 'h'}, {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'},
    {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0425, 'X'},
    {0x0406, 'I'}, {0x0408, 'J'}, {0x0405, 'S'}, {0x04AE, 'Y'}, {0x0474, 'V'}, {0x0500, 'D'}, {0x051A, 'Q'},
    {0x051C, 'W'}, {0x04C0, 'I'}, {0x03BF, 'o'}, {0x03BD, 'v'}, {0x03B9, 'i'}, {0x03BA, 'k'}, {0x03C1, 'p'},
    {0x03B1, 'a'}, {0x03B5, 'e'}, {0x03C5, 'u'}, {0x03C7, 'x'}, {0x03C4, 't'}, {0x03B3, 'y'}, {0x03F2, 'c'},
    {0x03F3, 'j'}, {0x03C9, 'w'}, {0x03BC, 'u'}, {0x03B7, 'n'}, {0x03DD, 'f'}, {0x0391, 'A'}, {0x0392, 'B'},
    {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'},
    {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
}};

// The order here is the order in which brain_document_paths lists the members and load_registry
// reports the ones no anchor names.
constexpr std::array<std::string_view, 6> k_spine{"DECISIONS-LEDGER.md", "00_NAVIGATION.md",   "PROJECT-BRAIN.md",
                                                  "CURRENT-REALITY.md",  "EXECUTION-QUEUE.md", "CHANGELOG-DELTA.md"};
// A field has to stand in these lists before a registry may use it: load_registry refuses the
// whole registry on an undeclared one. The refusal prints the list in this order.
constexpr std::array<std::string_view, 6> k_registry_fields{"description", "roots",     "ignore",
                                                            "scanExts",    "scanNames", "anchors"};
constexpr std::array<std::string_view, 5> k_anchor_fields{"id", "canonical", "summary", "aliases", "frozen"};
constexpr std::array<std::string_view, 3> k_alias_fields{"token", "status", "note"};

// Replaces one character by one, so the length stays the same. Case is kept here (0x0410 gives
// "A", 0x0430 gives "a"); name_identity lowers it afterwards.
ledger::Text fold_homoglyphs(ledger::Text text) {
  for (char32_t& c : text) {
    if (c < 0x0391 || c > 0x051D) continue;  // the range the look-alikes come from
    for (const auto& [from, to] : k_homoglyphs)
      if (c == from) {
        c = to;
        break;
      }
  }
  return text;
}

bool is_reference_space(char32_t c) {
  // The same characters as JavaScript's \s. U+200B is not among them, so a zero-width space counts
  // as part of a name.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Which ASCII characters stand in a name: all but white space, the punctuation that ends a name and
// the brackets (ICU's opening and closing punctuation); ASCII holds no initial or final quotation
// mark. Read from this table, an ASCII text is cut into names without asking ICU of each character.
constexpr std::array<bool, 0x80> k_ascii_name_chars = [] {
  // Built at compile time: each ASCII character starts as a name character and the boundaries are
  // then struck out. "/", "\", "%" and "." stay in, because paths are cut into segments later,
  // from a whole run.
  std::array<bool, 0x80> table{};
  table.fill(true);
  for (char32_t c = 0x09; c <= 0x0D; ++c) table[c] = false;
  for (const char c : std::string_view(" \"'`,;:!?*|<>#()[]{}")) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

bool is_name_char(char32_t c) {
  if (c < 0x80) return k_ascii_name_chars[c];
  // Beyond ASCII, white space, brackets and quotation marks end a name. A dash such as U+2014 is
  // of another category and stays in the name.
  if (is_reference_space(c)) return false;
  const auto type = morvik::text::libicu().char_type(static_cast<UChar32>(c));
  return type != U_START_PUNCTUATION && type != U_END_PUNCTUATION && type != U_INITIAL_PUNCTUATION &&
         type != U_FINAL_PUNCTUATION;
}

// Text taken from the registry or a document goes through here on its way into a sentence or a
// reference, so that it arrives escaped and bounded.
std::string inert(std::string_view text, std::size_t bound) { return escape_human_text(text, profiles::label, bound); }

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) text::append_utf8(out, c);
  return out;
}

std::string trim_reference(std::string_view text) {
  const std::u32string chars = text::utf8_to_utf32(text);
  // `b` and `e` close in on the text from both ends; when it is white space throughout they meet
  // and the result is empty. Space inside the text is kept.
  std::size_t b = 0, e = chars.size();
  while (b < e && is_reference_space(chars[b])) ++b;
  while (e > b && is_reference_space(chars[e - 1])) --e;
  return to_utf8(std::u32string_view(chars).substr(b, e - b));
}

// The last path segment: what follows the last "/" or "\" once trailing separators are dropped.
std::string last_segment(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  // "docs/old/GUIDE.md" gives "GUIDE.md", and "docs/old/" gives "old". A text made only of
  // separators gives the empty string.
  const std::size_t cut = text.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

// Length as JavaScript counts it: a character above U+FFFF is two units. build_reference_index
// uses it to choose the longer of two matching names.
std::size_t utf16_units(std::string_view text) {
  std::size_t n = 0;
  for (const char32_t c : text::utf8_to_utf32(text)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

// ---- the registry file as JSON --------------------------------------------------------------

// A value as the registry needs it as text, the way JavaScript turns it into a string.
std::string text_form(const json::Value& v, std::string_view source) {
  switch (v.kind) {
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return v.boolean_value ? "true" : "false";
    case json::Kind::string:
      return std::string(v.string());
    case json::Kind::array: {
      std::string out;
      bool first = true;
      for (const json::Value& e : v.elements()) {
        if (!first) out += ",";
        first = false;
        // A null element gives nothing between its commas, so [1,null,2] reads "1,,2", whereas a
        // null standing alone gives "null".
        if (!e.is_null()) out += text_form(e, source);
      }
      return out;
    }
    case json::Kind::object:
      return "[object Object]";
    default:
      // Numbers are cut from the source by their byte positions and so keep the spelling of the
      // file. `source` must therefore be the very text the value was parsed from.
      return std::string(source.substr(v.begin, v.end - v.begin));
  }
}

// Compact JSON with object keys in ascending order and numbers as written.
std::string compact(const json::Value& v, std::string_view source) {
  switch (v.kind) {
    case json::Kind::string:
      // The replace handler puts a replacement character where the text is not valid UTF-8; the
      // default handler would throw while a refusal is being built.
      return njson(std::string(v.string())).dump(-1, ' ', false, njson::error_handler_t::replace);
    case json::Kind::array: {
      std::string out = "[";
      bool first = true;
      for (const json::Value& e : v.elements()) {
        if (!first) out += ",";
        first = false;
        out += compact(e, source);
      }
      return out + "]";
    }
    case json::Kind::object: {
      std::map<std::string, const json::Value*> members;
      // The map sorts the keys, and a key given twice keeps the value that stands last.
      for (const json::Member& m : v.object_members()) members[std::string(m.key)] = &m.value;
      std::string out = "{";
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out += ",";
        first = false;
        out += njson(key).dump(-1, ' ', false, njson::error_handler_t::replace) + ":" + compact(*value, source);
      }
      return out + "}";
    }
    default:
      return text_form(v, source);
  }
}

// Missing: absent, null, false, a number equal to zero or the empty text.
bool present(const json::Value* v) {
  // An id of 0 or "" counts as missing, while 7 is present and is later read as the text "7".
  // Arrays and objects count as present even when empty.
  if (!v || v->is_null()) return false;
  if (v->kind == json::Kind::boolean) return v->boolean_value;
  if (v->kind == json::Kind::string) return v->size > 0;
  if (v->kind == json::Kind::unsigned_integer) return v->unsigned_value != 0;
  if (v->kind == json::Kind::negative_integer) return v->negative_value != 0;
  if (v->kind == json::Kind::floating) return v->float_value != 0.0;
  return true;
}

std::vector<std::string> sorted_keys(const json::Value& object) {
  std::vector<std::string> keys;
  for (const json::Member& m : object.object_members()) keys.emplace_back(m.key);
  std::ranges::sort(keys);
  return keys;
}

template <std::size_t N>
std::optional<std::string> undeclared_field(const json::Value& object,
                                            const std::array<std::string_view, N>& declared) {
  // The keys are tried in sorted order, so with several undeclared fields the one named does not
  // depend on their order in the file.
  for (const std::string& key : sorted_keys(object))
    if (std::ranges::find(declared, key) == declared.end()) return key;
  return std::nullopt;
}

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& items) {
  std::string out;
  for (std::string_view item : items) out += (out.empty() ? "" : ", ") + std::string(item);
  return out;
}

// The entries of a list field: an array's elements as text, a text's characters; nothing for a
// value that cannot be iterated.
std::optional<std::vector<std::string>> iterate(const json::Value& v, std::string_view source) {
  std::vector<std::string> out;
  if (v.is_array()) {
    for (const json::Value& e : v.elements()) out.push_back(text_form(e, source));
    return out;
  }
  if (v.is_string()) {
    for (const char32_t c : text::utf8_to_utf32(v.string())) {
      std::string one;
      text::append_utf8(one, c);
      out.push_back(std::move(one));
    }
    return out;
  }
  return std::nullopt;
}

// ---- mentions --------------------------------------------------------------------------------

std::string percent_decoded(const std::string& segment) {
  // Either the whole segment is decoded or it is returned as written. "My%20File" becomes "My
  // File", while "50%" and "a%2" stay as they are because two hex digits do not follow.
  if (segment.find('%') == std::string::npos) return segment;
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    if (!(i + 2 < segment.size() && std::isxdigit(static_cast<unsigned char>(segment[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(segment[i + 2]))))
      return segment;
    out += static_cast<char>(std::stoi(segment.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  // Bytes that decode to something other than UTF-8 are dropped in favour of the original
  // spelling, since later steps read the segment as characters.
  return text::is_valid_utf8(out) ? out : segment;
}

// A run of name characters: a slice of its line.
struct Run {
  // `offset` counts bytes from the start of the line, and `text` is a view into it, so the line
  // must outlive the run.
  std::size_t offset;
  std::string_view text;
};

// What a run holds besides plain ASCII name characters: a separator or a percent sign, and a
// character beyond ASCII.
enum RunKinds : unsigned { k_cut = 1, k_beyond = 2 };

// Calls `each(start, end, kinds)` for every run of name characters of `line`, in order, in one
// pass over its bytes.
template <typename Each>
void for_each_run(std::string_view line, Each&& each) {
  constexpr std::size_t none = std::string_view::npos;
  // A run of plain ASCII name characters is passed over in one tight loop, a separator or percent
  // sign in it noted where it stands; a character beyond ASCII is decoded and asked of ICU, the
  // last one asked remembered, as a line mostly repeats the few it holds (dashes, quotes).
  enum : unsigned char { parts = 0, names = 1, cuts = 2, beyond = 4 };
  // One class for each byte value, so the loop below settles a byte with one lookup. Separators
  // and "%" carry both `names` and `cuts`: they belong to a run, yet they differ from plain
  // `names` and so stop the tight loop long enough to be noted.
  static constexpr auto k_bytes = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t b = 0; b < 0x80; ++b) t[b] = k_ascii_name_chars[b] ? names : parts;
    for (const char c : std::string_view("/\\%")) t[static_cast<unsigned char>(c)] = names | cuts;
    for (std::size_t b = 0x80; b < 0x100; ++b) t[b] = beyond;
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  char32_t last = 0;
  bool last_is_name = false;
  std::size_t at = 0, start = none;
  unsigned kinds = 0;
  // Ends the open run at `at`, so it must be called before `at` moves past the boundary. Without
  // an open run it does nothing.
  const auto end_run = [&] {
    if (start == none) return;
    each(start, at, kinds);
    start = none;
  };
  while (at < n) {
    unsigned char b = k_bytes[p[at]];
    if (b & names) {
      if (start == none) {
        start = at;
        kinds = 0;
      }
      // In "docs/a.md" the tight loop stops at "/", this line notes k_cut on the second turn, and
      // the rest is passed over: one run from 0 to 9 with k_cut set.
      if (b & cuts) kinds |= k_cut;
      // Up to the next byte that is not a plain name character: a separator goes on the run.
      while (++at < n && k_bytes[p[at]] == names) {
      }
      continue;
    }
    if (b == parts) {
      end_run();
      ++at;
      continue;
    }
    const auto c = text::decode_utf8_at(line, at);
    // A zero in `last` means that no character has been asked about yet.
    if (c.value != last || last == 0) {
      last = c.value;
      last_is_name = is_name_char(c.value);
    }
    if (!last_is_name) {
      end_run();
    } else {
      if (start == none) {
        start = at;
        kinds = 0;
      }
      kinds |= k_beyond;
    }
    at += c.length;
  }
  // A run that reaches the end of the line has met no boundary and is handed over here.
  end_run();
}

// Puts the runs of `line` in `runs`, which it empties first.
void runs_of(std::string_view line, std::vector<Run>& runs) {
  // Clearing keeps the vector's room, so a caller may pass the same one for line after line.
  runs.clear();
  for_each_run(line, [&](std::size_t start, std::size_t end, unsigned) {
    runs.push_back({start, line.substr(start, end - start)});
  });
}

std::vector<Run> runs_of(std::string_view line) {
  std::vector<Run> runs;
  runs_of(line, runs);
  return runs;
}

// The identities of the last segments of every name looked for, and a sieve for plain ASCII names.
// The identity of an ASCII name without white space is its lower-case form, so it has the name's
// size and, in the low five bits of each byte, the name's bytes: a name whose size and first and
// last bytes match no ASCII identity looked for is none of them.
struct WantedNames {
  std::unordered_set<std::string> identities;
  // One bit for each 16-bit key. A clear bit proves that the name is not looked for; a set bit
  // proves nothing, because different names can share a key, and the identities decide.
  std::bitset<1 << 16> ascii_keys;

  // Six bits of size, then five each of the first and last byte. "docs" gives 4<<10 | 4<<5 | 19 =
  // 4243, and "DOCS" gives the same, since the case bit lies above the low five. The name must not
  // be empty, as its front and back are read.
  static std::size_t ascii_key(std::string_view name) {
    return (name.size() & 0x3F) << 10 | (static_cast<unsigned char>(name.front()) & 0x1F) << 5 |
           (static_cast<unsigned char>(name.back()) & 0x1F);
  }

  void insert(std::string identity) {
    // An identity beyond ASCII gets no bit, and an ASCII run whose key has none is turned away.
    // That loses nothing: an ASCII name's identity is ASCII too and cannot equal such an identity.
    if (!identity.empty() && std::ranges::all_of(identity, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      ascii_keys.set(ascii_key(identity));
    identities.insert(std::move(identity));
  }
};

// Reads the mentions of lines, remembering the identity of every name it has met. With `wanted`, a
// mention whose last segment is none of the names looked for is left out: no tail of it can equal
// one of them.
class MentionReader {
 public:
  // The reader keeps only the pointer, so `wanted` has to outlive it. Without it, each name that
  // is met makes a mention.
  explicit MentionReader(const WantedNames* wanted = nullptr) : wanted_(wanted) {}

  // The mention `run` makes, if any; `kinds` says what it holds (RunKinds). Kept out of line: the
  // few runs the sieve lets through come here, and the loop over a line's runs stays small.
  [[gnu::noinline]] std::optional<Mention> mention_of(const Run& run, unsigned kinds) {
    // A run with no separator and nothing percent-encoded is one segment as it stands: with the
    // names looked for known, one that is none of theirs is passed over before anything is made.
    if (!(kinds & k_cut)) {
      // Full stops at the end belong to the sentence and not to the name, so "GUIDE.md." is looked
      // up as "GUIDE.md". The mention's own text keeps them, and a run of nothing but stops makes
      // no mention.
      std::string_view last = run.text;
      while (!last.empty() && last.back() == '.') last.remove_suffix(1);
      if (last.empty()) return std::nullopt;
      if (wanted_ && !(kinds & k_beyond)) {
        // Plain ASCII, which `mentions` has asked of the sieve: its identity is its lower-case
        // form, asked of the names.
        lowered_.assign(last);
        // The buffer is a member, so its room serves the next name and no string is made for a
        // name that turns out not to be looked for.
        text::make_ascii_lower(lowered_);
        if (!wanted_->identities.contains(lowered_)) return std::nullopt;
        return Mention{run.offset, std::string(run.text), {lowered_}};
      }
      const Identity& tail = identity(last);
      if (!tail.wanted) return std::nullopt;
      return Mention{run.offset, std::string(run.text), {tail.text}};
    }
    std::vector<std::string> segments;
    std::string current;
    // Empty segments are not kept, so a leading, doubled or trailing separator changes nothing:
    // "/docs//a/" gives "docs" and "a".
    for (const char ch : run.text) {
      if (ch == '/' || ch == '\\') {
        if (!current.empty()) segments.push_back(std::move(current));
        current.clear();
      } else {
        current += ch;
      }
    }
    if (!current.empty()) segments.push_back(std::move(current));
    if (segments.empty()) return std::nullopt;
    while (!segments.back().empty() && segments.back().back() == '.') segments.back().pop_back();
    // A path such as "docs/.." loses its last segment to the stripping of full stops and makes no
    // mention.
    if (segments.back().empty()) return std::nullopt;
    // Decoding comes after the cutting, so a "%2F" inside a segment does not split it in two.
    for (std::string& s : segments) s = percent_decoded(s);
    const Identity& tail = identity(segments.back());
    // No tail of a mention whose last segment is none of the names looked for can be one of them.
    if (!tail.wanted) return std::nullopt;
    Mention m{run.offset, std::string(run.text), {tail.text}};
    std::string joined_tail = segments.back();
    // Tails grow from the right, shortest first: "docs/old/A.md" gives "a.md", "old/a.md" and
    // "docs/old/a.md". A registered name thus matches when it is written with more leading folders
    // than the registry gives.
    for (std::size_t k = segments.size() - 1; k-- > 0;) {
      joined_tail = segments[k] + "/" + joined_tail;
      m.tails.push_back(identity(joined_tail).text);
    }
    return m;
  }

  std::vector<Mention> mentions(std::string_view line) {
    std::vector<Mention> out;
    for_each_run(line, [&](std::size_t start, std::size_t end, unsigned kinds) {
      // Most runs are plain ASCII words that the sieve turns away: that is asked here, in line.
      if (wanted_ && kinds == 0) {
        // The stops are stripped here just as in mention_of. If the two differed, the sieve would
        // be asked for another size and last byte and could turn away a name that is looked for.
        std::size_t last = end;
        while (last > start && line[last - 1] == '.') --last;
        if (last == start || !wanted_->ascii_keys[WantedNames::ascii_key(line.substr(start, last - start))]) return;
      }
      if (auto m = mention_of({start, line.substr(start, end - start)}, kinds)) out.push_back(std::move(*m));
    });
    return out;
  }

  std::optional<Mention> wrapped(std::string_view line, std::optional<std::string_view> next);

 private:
  // A name's identity, and whether it is one of the names looked for (any, without them).
  struct Identity {
    std::string text;
    bool wanted;
  };

  // The identity is worked out on the first meeting and remembered, since the same words return
  // throughout a document. References into an unordered_map stay valid when it grows, so a result
  // remains usable after later calls. The memory is unguarded, so a reader belongs to one thread.
  const Identity& identity(std::string_view name) {
    auto it = identities_.find(name);
    if (it == identities_.end()) {
      std::string text = name_identity(name);
      const bool wanted = !wanted_ || wanted_->identities.contains(text);
      it = identities_.emplace(std::string(name), Identity{std::move(text), wanted}).first;
    }
    return it->second;
  }

  // Marked transparent, so that the map can be searched with a view without building a string for
  // each lookup.
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  const WantedNames* wanted_;
  std::string lowered_;  // the lower-case form of the plain ASCII name read last, kept for its room
  std::unordered_map<std::string, Identity, ViewHash, std::equal_to<>> identities_;
};

std::string_view trim_reference_end(std::string_view text) {
  while (!text.empty()) {
    // Steps back over continuation bytes to the first byte of the last character, because white
    // space such as U+00A0 takes more than one byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && morvik::text::is_utf8_continuation(text[start])) --start;
    const auto c = text::decode_utf8_at(text, start);
    if (!is_reference_space(c.value)) break;
    text = text.substr(0, start);
  }
  return text;
}

}  // namespace

// Returns false at the first character it cannot settle, and `out` then holds an unfinished text
// that the caller has to discard. `text` must not be a view of `out`, which is resized and written
// while `text` is still being read.
bool normalize_plain_governed_name(std::string_view text, std::string& out) {
  // ASCII holds no look-alike and nothing NFKC changes: it reads as itself, each run of white space
  // one space and none at either end, with no trip through the character tables. So do en and em
  // dashes, each read as "-", and curly quotes, each read as itself: no fold changes them
  // otherwise, and none is white space.
  out.resize(text.size());  // the governed form is never longer
  std::size_t n = 0;
  // Starting as if inside a run drops leading white space with the same test that shortens later
  // runs: "  a  b " becomes "a b" once the last space is cut below.
  bool in_run = true;  // a leading run is trimmed away
  for (std::size_t at = 0; at < text.size(); ++at) {
#if defined(__SSE2__)
    // Sixteen bytes of printable ASCII and single spaces read as themselves, a space after a run
    // excepted: they are copied at once.
    while (at + 16 <= text.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
      // Below the space or beyond ASCII: with the sign, both are below the space.
      const int odd = _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(' ')));
      const auto space_bits = static_cast<unsigned>(_mm_movemask_epi8(spaces));
      // A block is copied only when no two spaces stand side by side in it and its first byte is
      // not a space continuing a run. Otherwise the loop below takes one byte and the block is
      // tried again from the next.
      if (odd != 0 || (space_bits & (space_bits >> 1)) != 0 || (in_run && (space_bits & 1) != 0)) break;
      // The write stays inside `out`: `n` is never ahead of `at`, and at + 16 is at most the size
      // `out` was given.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + n), v);
      n += 16;
      at += 16;
      // Bit 15 is the last byte of the block; a space there means that the next block must not
      // begin with another one.
      in_run = (space_bits & 0x8000) != 0;
    }
    if (at >= text.size()) break;
#endif
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (ledger::is_cm_space(c)) {
        if (!in_run) out[n++] = ' ';
        in_run = true;
      } else {
        out[n++] = static_cast<char>(c);
        in_run = false;
      }
      continue;
    }
    // U+2013 and U+2014 are E2 80 93 and E2 80 94; U+2018, U+2019, U+201C and U+201D are E2 80
    // 98, 99, 9C and 9D.
    if (c != 0xE2 || at + 2 >= text.size() || static_cast<unsigned char>(text[at + 1]) != 0x80) return false;
    const auto last = static_cast<unsigned char>(text[at + 2]);
    if (last == 0x93 || last == 0x94) {
      out[n++] = '-';
    } else if (last == 0x98 || last == 0x99 || last == 0x9C || last == 0x9D) {
      // These quotes are copied as their three bytes, while a dash shrinks from three bytes to
      // one. Neither lets the result outgrow the input.
      for (std::size_t k = 0; k < 3; ++k) out[n++] = text[at + k];
    } else {
      return false;
    }
    at += 2;
    in_run = false;
  }
  if (n > 0 && out[n - 1] == ' ') --n;  // the trailing run
  out.resize(n);
  return true;
}

// Tries the short route first. When that gives up, its partial result is overwritten by the full
// one: match key, then look-alikes folded. Both routes have to give the same text for the same
// name, so a change to one rule must reach the other.
void normalize_governed_name(std::string_view text, std::string& out) {
  if (!normalize_plain_governed_name(text, out))
    out = ledger::to_utf8(fold_homoglyphs(ledger::ledger_match_key(ledger::to_text(text))));
}

std::string normalize_governed_name(std::string_view text) {
  std::string out;
  normalize_governed_name(text, out);
  return out;
}

// The form in which names are compared. Look-alikes are folded before lowering, and the order
// matters: 0x0397 folds to "H" and lowers to "h", but lowered first it would be 0x03B7, which
// folds to "n".
std::string name_identity(std::string_view text) {
  return ledger::to_utf8(ledger::to_lower(fold_homoglyphs(ledger::ledger_match_key(ledger::to_text(text)))));
}

// Asks whether a text could stand as a single run in a document. load_registry uses it to refuse a
// token that no mention could match.
bool is_whole_name(std::string_view text) {
  if (text.empty()) return false;
  for (const char32_t c : text::utf8_to_utf32(text))
    if (!is_name_char(c)) return false;
  return true;
}

// Orders by class first: punctuation in the listed order, digits, letters without regard to case,
// then the rest. So "_x" comes before "1x", and that before "Ax". Names that differ only in case
// are equal here, and a caller that needs a fixed order between them must sort stably.
bool name_order_less(std::string_view a, std::string_view b) {
  static constexpr std::u32string_view k_punctuation = U"_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
  const auto unit = [](char32_t c) -> std::pair<std::uint32_t, std::uint32_t> {
    if (const auto at = k_punctuation.find(c); at != std::u32string_view::npos)
      return {1, static_cast<std::uint32_t>(at)};
    if (c >= '0' && c <= '9') return {2, c};
    if ((c < 0x80 && std::isalpha(static_cast<int>(c))) || (c >= 0xAA && text::is_alphabetic(c))) {
      const std::u32string lower = text::lower_mapping(c);
      return {3, lower.empty() ? c : lower.front()};
    }
    return {4, c};
  };
  const std::u32string x = text::utf8_to_utf32(a), y = text::utf8_to_utf32(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const auto ux = unit(x[i]), uy = unit(y[i]);
    if (ux != uy) return ux < uy;
  }
  // With equal characters throughout the shorter length, the shorter name comes first, so ".c"
  // precedes ".cpp".
  return x.size() < y.size();
}

std::vector<SpineMember> brain_document_paths(const stdfs::path& repository) {
  const std::string root = resolve_brain_root(repository);
  std::vector<SpineMember> out;
  for (std::string_view name : k_spine) {
    SpineMember m{std::string(name), {".ai/" + std::string(name)}};
    // With a configured root both spellings are accepted, the one under .ai and the one under that
    // root. With the default root they would be the same text, so only one is listed.
    if (root != ".ai") m.canonicals.push_back(root + "/" + std::string(name));
    out.push_back(std::move(m));
  }
  return out;
}

// Reads the registry in stages, and the first breach ends it with a sentence. Each anchor is
// checked alone first; then ids, canonicals and tokens are compared across anchors; then the
// anchors are tied to the spine documents; the scan settings come last. The later stages rely on
// the identities and lists the first one filled.
std::expected<Registry, std::string> load_registry(const stdfs::path& path, const stdfs::path& repository) {
  const std::string shown = path.string();
  const auto refuse = [&](const std::string& why) { return std::unexpected("registry " + shown + ": " + why); };
  const auto m_field = [&](const std::string& where, const std::string& field, const std::string& declared) {
    return refuse(where + " carries a field this registry does not declare (\"" + inert(field, 80) +
                  "\"). Declared fields: " + declared +
                  ". A misspelled optional field would silently drop the governance it configures, so an undeclared "
                  "one is refused by name rather than tolerated.");
  };

  const stdfs::path absolute = normalize_path(repository / path);
  const JsonFileRead file = read_json_file_checked(absolute);
  if (!file.document) return refuse(file.detail);
  // `source` is a view of the text held in `file`, and text_form cuts numbers out of it, so `file`
  // has to live as long as `source` is used.
  const std::string_view source = file.text;
  const json::Value& root = file.document->root();
  if (root.is_null()) return std::unexpected("Cannot read properties of null (reading 'anchors')");
  // A root that is not an object has no "anchors" and gets the same refusal as an object lacking
  // the array.
  const json::Value* anchors = root.is_object() ? root.find("anchors") : nullptr;
  if (!anchors || !anchors->is_array()) return refuse("missing \"anchors\" array");
  if (auto field = undeclared_field(root, k_registry_fields))
    return m_field("the registry", *field, joined(k_registry_fields));

  const std::string root_name = resolve_brain_root(repository);
  const std::vector<SpineMember> spine = brain_document_paths(repository);
  Registry registry;
  for (const json::Value& element : anchors->elements()) {
    if (element.is_null()) return std::unexpected("Cannot read properties of null (reading 'id')");
    const json::Value* id = element.is_object() ? element.find("id") : nullptr;
    const json::Value* canonical = element.is_object() ? element.find("canonical") : nullptr;
    // An element that is not an object has neither field and is refused here as well, so from this
    // point `element` may be searched as an object.
    if (!present(id) || !present(canonical))
      return refuse("every anchor needs \"id\" and \"canonical\" (offender: " + inert(compact(element, source), 200) +
                    ")");
    Anchor anchor{.id = text_form(*id, source), .canonical = text_form(*canonical, source)};
    const std::string label = "anchor \"" + inert(anchor.id, 80) + "\"";
    if (auto field = undeclared_field(element, k_anchor_fields)) return m_field(label, *field, joined(k_anchor_fields));
    if (const json::Value* aliases = element.find("aliases"); aliases && !aliases->is_null()) {
      if (!aliases->is_array()) return refuse(label + " has an \"aliases\" field that is not a list");
      for (const json::Value& alias : aliases->elements()) {
        const json::Value* token = alias.is_object() ? alias.find("token") : nullptr;
        const json::Value* status = alias.is_object() ? alias.find("status") : nullptr;
        if (!token || !token->is_string() || !status || !status->is_string())
          return refuse(label +
                        " has an alias that is not a rename record (offender: " + inert(compact(alias, source), 200) +
                        "). Each alias is an object with a \"token\" \u2014 the old name \u2014 and a \"status\" of "
                        "\"dead\" or \"transitional\". See docs/REFERENCE-REACHABILITY.md.");
        // The token is copied as written. That spelling is what later findings show, while its
        // identity, stored beside it, is what gets compared.
        const std::string token_text(token->string());
        if (auto field = undeclared_field(alias, k_alias_fields))
          return m_field(label + " alias \"" + inert(token_text, 80) + "\"", *field, joined(k_alias_fields));
        const std::string status_text(status->string());
        if (status_text != "dead" && status_text != "transitional")
          return refuse(label + " has an alias whose \"status\" is \"" + inert(status_text, 80) +
                        "\" \u2014 not a status this product declares. It is \"dead\" or \"transitional\"; an "
                        "unregistered status would silently soften how a stale reference is graded, so it is "
                        "refused.");
        // Asked before the whole-name test, which would also turn away an empty token but with a
        // sentence about boundary characters.
        if (trim_reference(token_text).empty())
          return refuse(label +
                        " has an alias whose \"token\" is empty. A rename record names the old name; an empty one "
                        "records nothing.");
        if (!is_whole_name(normalize_governed_name(token_text)))
          return refuse(label + " has an alias whose \"token\" (" + inert(token_text, 80) +
                        ") carries whitespace or a character the mention grammar treats as a boundary (a bracket, a "
                        "quote, or one of , ; : ! ? * | < > #), so no mention could ever match it. A rename record "
                        "names the old name as it is written in a path.");
        anchor.aliases.push_back({token_text, status_text, name_identity(token_text)});
      }
    }
    if (const json::Value* frozen = element.find("frozen"); frozen && !frozen->is_null()) {
      if (!frozen->is_array()) return refuse(label + " has a \"frozen\" field that is not a list of paths");
      for (const json::Value& pattern : frozen->elements()) anchor.frozen.push_back(text_form(pattern, source));
    }
    // Only a canonical with a "/" is looked up on disk; a bare name keeps the resolution an Anchor
    // starts with, since it does not say where the file stands. An error while looking counts as
    // missing.
    if (anchor.canonical.find('/') != std::string::npos) {
      std::error_code ec;
      bool found = stdfs::exists(normalize_path(repository / anchor.canonical), ec);
      // The four characters of ".ai/" are swapped for the configured root: with the root "brain",
      // ".ai/CHANGELOG-DELTA.md" is also looked for as "brain/CHANGELOG-DELTA.md".
      if (!found && root_name != ".ai" && anchor.canonical.starts_with(".ai/"))
        found = stdfs::exists(normalize_path(repository / (root_name + "/" + anchor.canonical.substr(4))), ec);
      anchor.resolution = found ? CanonicalResolution::resolves : CanonicalResolution::missing;
    }
    registry.anchors.push_back(std::move(anchor));
  }

  std::set<std::string> ids, canonicals, canonical_names;
  for (const Anchor& a : registry.anchors) {
    if (!ids.insert(a.id).second)
      return refuse("two anchors declare the id \"" + inert(a.id, 80) +
                    "\". A declaration identity is unique; a duplicated one makes every reading of it ambiguous.");
    if (!canonicals.insert(a.canonical).second)
      return refuse("two anchors declare the canonical \"" + inert(a.canonical, 200) +
                    "\". One declared object has one row; a second row for the same target is a second authority "
                    "over it.");
    canonical_names.insert(name_identity(a.canonical));
    // The last segment is entered beside the full path, so the canonical "docs/Guide.md" also
    // rules out a rename token "GUIDE.MD". A bare mention of it would otherwise be both current
    // and stale.
    canonical_names.insert(name_identity(last_segment(a.canonical)));
  }
  std::set<std::string> tokens;
  for (const Anchor& a : registry.anchors)
    for (const AnchorAlias& alias : a.aliases) {
      // Uniqueness is judged by identity and across anchors, so "Old.md" and "OLD.md" collide
      // wherever they are declared, also within one anchor.
      if (!tokens.insert(alias.identity).second)
        return refuse("the rename token \"" + inert(alias.token, 200) +
                      "\" is declared by two rename records (under name identity \u2014 case-folded and normalised). "
                      "A mention of it cannot be attributed to two anchors at once.");
      if (canonical_names.contains(alias.identity))
        return refuse("the rename token \"" + inert(alias.token, 200) + "\" on anchor \"" + inert(a.id, 80) +
                      "\" is also a canonical name in this registry (under name identity \u2014 case-folded and "
                      "normalised). One name cannot be a current name and a dead name at once; every mention of it "
                      "would be graded both ways.");
    }

  // Finds the spine document a name stands for. These are exact comparisons of text and not of
  // identities. A canonical must be one of the full paths, while a rename token may also be the
  // bare file name.
  const auto member_of = [&](std::string_view name, bool canonical_only) -> const SpineMember* {
    for (const SpineMember& m : spine) {
      if (!canonical_only && m.name == name) return &m;
      if (std::ranges::find(m.canonicals, name) != m.canonicals.end()) return &m;
    }
    return nullptr;
  };
  for (Anchor& a : registry.anchors) {
    const SpineMember* member = member_of(a.canonical, true);
    const SpineMember* hit = nullptr;
    for (const AnchorAlias& alias : a.aliases)
      if ((hit = member_of(alias.token, false))) break;
    if (member)
      a.spine_member = member->name;
    else if (hit)
      a.spine_member = hit->name;
    // Set when an anchor for a spine document declares a rename, or when a rename token is itself
    // a spine name. build_reference_index then ignores the anchor's aliases, so a document in use
    // is not reported as a dead name.
    a.product_rename_contradiction = (member && !a.aliases.empty()) || hit;
  }
  for (const SpineMember& m : spine) {
    const bool named = std::ranges::any_of(registry.anchors, [&](const Anchor& a) {
      return std::ranges::find(m.canonicals, a.canonical) != m.canonicals.end();
    });
    if (!named) registry.spine_missing.push_back(m.name);
  }
  // The normalised path is kept because the scan compares it with the paths it meets, in order to
  // leave the registry out.
  registry.registry_path = absolute;
  registry.is_installed_registry =
      std::ranges::equal(absolute, normalize_path(repository / "tools" / "brain" / "reference-anchors.json"));

  const json::Value* roots = root.find("roots");
  if (!roots || roots->is_null()) {
    registry.roots = {root_name, "docs", "planning"};
  } else if (auto listed = iterate(*roots, source)) {
    registry.roots = std::move(*listed);
  } else {
    return std::unexpected("roots is not iterable");
  }
  const json::Value* ignore = root.find("ignore");
  if (!ignore || ignore->is_null()) {
    // The default exclusions apply only when "ignore" is absent or null. An empty list, or a value
    // that cannot be iterated, means that nothing is excluded by this setting.
    const auto defaults = exclusion_purpose("reference-corpus-scan");
    registry.ignore.assign(defaults.begin(), defaults.end());
  } else
    registry.ignore = iterate(*ignore, source).value_or(std::vector<std::string>{});
  // A "scanExts" that is not an array is treated as absent, and then files of any extension are
  // read. Entries are compared as written with a lower-case extension including its dot, so ".md"
  // matches and "md" or ".MD" does not.
  if (const json::Value* exts = root.find("scanExts"); exts && exts->is_array())
    registry.scan_exts = iterate(*exts, source);
  if (const json::Value* names = root.find("scanNames"); names && names->is_array())
    registry.scan_names = *iterate(*names, source);
  return registry;
}

std::vector<Mention> name_mentions(std::string_view line) { return MentionReader().mentions(line); }

std::optional<Mention> wrapped_mention(std::string_view line, std::optional<std::string_view> next) {
  return MentionReader().wrapped(line, next);
}

// Reads a name broken over two lines after a hyphen: "docs/REFERENCE-" followed by ">
// REACHABILITY.md" gives "docs/REFERENCE-REACHABILITY.md". The hyphen is kept as part of the name,
// and the mention's offset counts within the joined text.
std::optional<Mention> MentionReader::wrapped(std::string_view line, std::optional<std::string_view> next) {
  if (!next || line.empty()) return std::nullopt;
  // Most lines end in an ASCII character that is neither white space nor "-": told by that byte.
  if (const auto last = static_cast<unsigned char>(line.back());
      last < 0x80 && last != '-' && !is_reference_space(last))
    return std::nullopt;
  const std::string_view trimmed = trim_reference_end(line);
  if (!trimmed.ends_with('-')) return std::nullopt;
  const std::vector<Run> runs = runs_of(trimmed);
  if (runs.empty()) return std::nullopt;
  std::size_t at = 0;
  // Skips indentation and ">" quotation marks, so that a name wrapped inside a quoted block is
  // still joined.
  while (at < next->size()) {
    const auto c = text::decode_utf8_at(*next, at);
    if (!is_reference_space(c.value) && c.value != '>') break;
    at += c.length;
  }
  const std::vector<Run> head = runs_of(next->substr(at));
  // The next line must go on with a name at once; a bracket or a quote in between means that the
  // name did not continue.
  if (head.empty() || head.front().offset != 0) return std::nullopt;
  // Both halves consist of name characters, so the joined text is a single run and gives at most
  // one mention.
  const std::vector<Mention> joined = mentions(std::string(runs.back().text) + std::string(head.front().text));
  if (joined.empty()) return std::nullopt;
  return joined.front();
}

// `identity` must already be in the form name_identity gives, because the tails are compared with
// it as they stand. An absent `wrapped` counts as no match.
bool mentions_name(const std::vector<Mention>& mentions, const std::optional<Mention>& wrapped,
                   std::string_view identity) {
  const auto names = [&](const Mention& m) { return std::ranges::find(m.tails, identity) != m.tails.end(); };
  return std::ranges::any_of(mentions, names) || (wrapped && names(*wrapped));
}

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { morvik::text::libpcre2().code_free(code); }
};

std::string glob_expression(std::string pattern) {
  std::ranges::replace(pattern, '\\', '/');
  std::string out = "^";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (std::string_view("$()+.[\\]^{|}").find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      out += ".*";
      ++i;
    } else if (c == '*') {
      out += "[^/]*";
    } else {
      out += c;
    }
  }
  return out + "$";
}

// Each distinct expression is compiled once per thread; a failure is kept as its sentence.
std::expected<pcre2_code*, std::string> compiled(const std::string& expression) {
  // Being thread_local, the cache needs no lock when files are scanned on several threads. It also
  // keeps failures, so a bad pattern is compiled once and then gives the same sentence again.
  thread_local std::map<std::string, std::expected<std::unique_ptr<pcre2_code, CodeDeleter>, std::string>> cache;
  auto it = cache.find(expression);
  if (it == cache.end()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        morvik::text::libpcre2().compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                                         PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (code) {
      it = cache.emplace(expression, std::unique_ptr<pcre2_code, CodeDeleter>(code)).first;
    } else {
      // The one failure a glob can build (a "?" with nothing before it to repeat) is told in the
      // words the kit's own engine uses for it.
      std::array<PCRE2_UCHAR, 256> buffer{};
      morvik::text::libpcre2().get_error_message(error, buffer.data(), buffer.size());
      const std::string reason =
          error == PCRE2_ERROR_QUANTIFIER_INVALID ? "Nothing to repeat" : reinterpret_cast<const char*>(buffer.data());
      it = cache.emplace(expression, std::unexpected("Invalid regular expression: /" + expression + "/: " + reason))
               .first;
    }
  }
  if (!it->second) return std::unexpected(it->second.error());
  // The cache keeps ownership: the caller must not free the pointer or hand it to another thread,
  // whose end could come later than this cache's.
  return it->second->get();
}

}  // namespace

// An empty list matches nothing. Patterns are tried in order and the first match ends the search,
// so a pattern that does not compile is an error only when no earlier one matched.
std::expected<bool, std::string> matches_any(std::string_view path, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    auto code = compiled(glob_expression(pattern));
    if (!code) return std::unexpected(code.error());
    pcre2_match_data* data = morvik::text::libpcre2().match_data_create_from_pattern(*code, nullptr);
    const int rc = morvik::text::libpcre2().match(*code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0,
                                                  data, nullptr);
    // Freed before the result is looked at, so neither way out leaks it. A negative result,
    // whether no match or a failed one, moves on to the next pattern.
    morvik::text::libpcre2().match_data_free(data);
    if (rc >= 0) return true;
  }
  return false;
}

// The result points into `index.references`, so the index must outlive it and that list must not
// change meanwhile. Frozen references are left out; of the rest, "dead" makes an error and another
// status a warning.
StaleReferences find_stale_references(const ReferenceIndex& index) {
  StaleReferences out;
  for (const Reference& r : index.references)
    if (r.kind == "stale" && !r.frozen) (r.status == "dead" ? out.errors : out.warnings).push_back(&r);
  return out;
}

namespace {

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at the very start makes a hidden file and not an extension: ".gitignore" has none, while
  // "a.tar.GZ" gives ".gz".
  if (dot == std::string_view::npos || dot == 0) return "";
  return text::to_lower(name.substr(dot));
}

struct NameKey {
  std::string name;
  std::string identity;
};

// What is looked for on behalf of one anchor: its canonical path, the bare last name where that
// differs, and its rename tokens. The pointers lead into the registry, which has to stay unchanged
// while the index is built.
struct AnchorKeys {
  const Anchor* anchor;
  std::vector<NameKey> canon;
  std::vector<const AnchorAlias*> aliases;
};

struct NamesEntry {
  stdfs::path path;
  std::string kind;  // "file" or "directory"
};

std::string error_code_word(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ? "EPERM" : "unknown";
}

// True when the first bytes of `file` hold a NUL; nothing when it cannot be probed.
std::optional<bool> probe_binary(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<char, k_probe_bytes> buffer{};
  in.read(buffer.data(), buffer.size());
  // A file shorter than the buffer ends the read with the fail bit, which is not an error here.
  // gcount() tells how many bytes arrived, and only those are searched, since the rest of the
  // buffer is zero.
  if (in.bad()) return std::nullopt;
  return std::find(buffer.begin(), buffer.begin() + in.gcount(), '\0') != buffer.begin() + in.gcount();
}

// The lines are views into `text`. "a\r\nb\n" gives "a", "b" and an empty last line, and an empty
// text gives one empty line, so there is always at least one.
std::vector<std::string_view> split_lf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

}  // namespace

// Builds the index in four steps: walk the roots, prepare the names looked for, check the names of
// files and folders, then read the texts. What is left unread is recorded in `skips` with its
// reason, in most cases, so that a reader can tell unread files from files without a finding.
std::expected<ReferenceIndex, std::string> build_reference_index(const Registry& registry,
                                                                 const std::vector<std::string>& roots,
                                                                 const stdfs::path& repository) {
  std::set<std::string> scan_names;
  for (const std::string& n : registry.scan_names) scan_names.insert(text::to_lower(n));
  // Without a list of extensions each file is read. With one, a file qualifies by its extension or
  // by its whole name, compared in lower case.
  const auto wanted = [&](const std::string& name) {
    return !registry.scan_exts ||
           std::ranges::find(*registry.scan_exts, extension_of(name)) != registry.scan_exts->end() ||
           scan_names.contains(text::to_lower(name));
  };
  const auto relative = [&](const stdfs::path& p) {
    // A path outside the repository would begin with ".." and is shown in full instead. The frozen
    // patterns are matched against this form, with "/" between segments.
    const stdfs::path r = p.lexically_relative(repository);
    return text::lossy_utf8((r.empty() || *r.begin() == ".." ? p : r).generic_string());
  };
  const auto ext_key = [](const std::string& name) { return extension_of(name); };

  ReferenceIndex index;
  index.anchors = registry.anchors.size();
  std::vector<NamesEntry> names;
  std::vector<stdfs::path> files;
  std::map<std::string, std::uint64_t> out_of_scope;
  for (const std::string& root : roots) {
    const stdfs::path path = normalize_path(repository / root);
    std::error_code ec;
    const auto status = stdfs::status(path, ec);
    // A root that does not exist is passed over without an error, which lets the default roots
    // name folders a repository may lack.
    if (ec || !stdfs::exists(status)) continue;
    if (!stdfs::is_directory(status)) {
      names.push_back({path, "file"});
      if (wanted(path.filename().string())) files.push_back(path);
      continue;
    }
    WalkSpec spec{.base = repository,
                  .excluded = {registry.ignore.begin(), registry.ignore.end()},
                  .max_depth = 64,
                  .follow_out = false,
                  .on_file =
                      [&](const WalkEntry& e) {
                        // The name is noted before the scope is judged, so a file of an unlisted
                        // extension is still checked for an old name although its text is not
                        // read.
                        names.push_back({e.path, "file"});
                        if (wanted(e.name))
                          files.push_back(e.path);
                        else if (registry.scan_exts)
                          ++out_of_scope[ext_key(e.name)];
                      },
                  .on_folder = [&](const WalkEntry& e) -> std::optional<WalkDecline> {
                    names.push_back({e.path, "directory"});
                    return std::nullopt;
                  }};
    auto walked = walk_scan_tree(path, spec);
    if (!walked) return std::unexpected(walked.error());
    for (ScanBoundary& b : *walked) index.skips.push_back(std::move(b));
  }
  // Compares the first members only. The pairs come out of a map in byte order, and the stable
  // sorts keep that order where the names are equal here.
  const auto by_name_order = [](const auto& a, const auto& b) { return name_order_less(a.first, b.first); };
  if (registry.scan_exts) {
    std::vector<std::pair<std::string, std::uint64_t>> counted(out_of_scope.begin(), out_of_scope.end());
    std::ranges::stable_sort(counted, by_name_order);
    for (const auto& [ext, count] : counted)
      index.skips.push_back(new_scan_boundary("configured-scope", ext.empty() ? "(files with no extension)" : "*" + ext,
                                              {{"extension", ext.empty() ? "(no extension)" : ext}, {"files", count}}));
  }

  std::vector<AnchorKeys> keys;
  for (const Anchor& a : registry.anchors) {
    AnchorKeys k{&a, {{a.canonical, name_identity(a.canonical)}}, {}};
    if (const std::string last = last_segment(a.canonical); last != a.canonical)
      k.canon.push_back({last, name_identity(last)});
    if (!a.product_rename_contradiction)
      for (const AnchorAlias& alias : a.aliases) k.aliases.push_back(&alias);
    keys.push_back(std::move(k));
  }

  // Filled completely before the scan and only read from then on, so the readers on several
  // threads can share it. It holds last segments alone, because a tail equal to a registered path
  // must end in that path's last segment.
  WantedNames last_segments;
  for (const AnchorKeys& k : keys) {
    for (const NameKey& c : k.canon) last_segments.insert(name_identity(last_segment(c.name)));
    for (const AnchorAlias* a : k.aliases) last_segments.insert(name_identity(last_segment(a->token)));
  }
  std::set<std::tuple<std::string, std::uint64_t, std::string, std::string>> recorded;
  std::vector<Reference> name_refs;
  // Completes a reference with its anchor and its frozen state and appends it to the list the
  // caller names, so each thread can pass its own. A returned sentence means that a frozen pattern
  // did not compile, and nothing was appended.
  const auto record = [&](std::vector<Reference>& into, const Anchor& a, Reference r) -> std::optional<std::string> {
    r.anchor_id = a.id;
    r.canonical = inert(a.canonical, 200);
    auto frozen = matches_any(r.file, a.frozen);
    if (!frozen) return frozen.error();
    r.frozen = *frozen;
    into.push_back(std::move(r));
    return std::nullopt;
  };

  // Whether `p` is the registry file. A path's last name, unless "." or "..", is the last name of
  // its normal form too: a path of another name is not it, and is not normalised to be compared.
  const stdfs::path registry_name = registry.registry_path.filename();
  const auto is_registry = [&](const stdfs::path& p) {
    // The cheap comparison of last names comes first, because normalising each path of a large
    // tree would be costly. "." and ".." say nothing about the final name and so go on to the full
    // comparison.
    const stdfs::path name = p.filename();
    if (!name.empty() && name != "." && name != ".." && name != registry_name) return false;
    return std::ranges::equal(normalize_path(p), registry.registry_path);
  };
  for (const NamesEntry& entry : names) {
    if (is_registry(entry.path)) continue;
    const std::string file = relative(entry.path);
    const std::string own = text::lossy_utf8(entry.path.filename().string());
    const std::string identity = name_identity(own);
    for (const AnchorKeys& k : keys) {
      // The entry's own name is compared as a whole, so a token with a folder in it, such as
      // "old/A.md", cannot match here and is found only in text.
      const auto hit = std::ranges::find_if(k.aliases, [&](const AnchorAlias* a) { return a->identity == identity; });
      if (hit == k.aliases.end()) continue;
      if (!recorded.insert({file, 0, k.anchor->id, "stale"}).second) continue;
      if (auto failed = record(name_refs, *k.anchor,
                               {.file = file,
                                .line = 0,
                                .text = inert("this " + entry.kind + " is itself named " + own +
                                                  " \u2014 the old name lives on as a name, and every agent that "
                                                  "lists the tree meets it",
                                              200),
                                .kind = "stale",
                                .token = inert((*hit)->token, 200),
                                .status = (*hit)->status,
                                .mention = entry.kind}))
        return std::unexpected(*failed);
    }
  }

  // What one file gives. The files are read on this thread and the helpers, each on its own, and
  // what each gives is put together in their order: a reference is recorded once per file, line,
  // anchor and kind, within a file here and across the reads of one file when they are merged.
  struct FileScan {
    std::optional<std::string> binary_extension;  // the file is binary
    bool scanned = false;
    std::vector<ScanBoundary> skips;
    std::vector<Reference> references;
    // `failure` holds a sentence that ends the whole build as an ordinary error, while `thrown`
    // carries an exception over to the calling thread. Both are acted on only when the results are
    // merged.
    std::optional<std::string> failure;
    std::exception_ptr thrown;
  };
  const auto scan_file = [&](const stdfs::path& path, FileScan& out) {
    const std::string file = relative(path);
    // The registry spells out each old name by design, so reading it would report its own
    // declarations. It is listed as a declaration site instead.
    if (is_registry(path)) {
      out.skips.push_back(new_scan_boundary("declaration-site", file, {{"anchors", registry.anchors.size()}}));
      return;
    }
    // The file is read once, and told binary by a NUL among its first bytes; one too large to read
    // is probed for them alone.
    const auto bytes = read_document(path, k_document_limit);
    const bool binary_content =
        bytes ? std::string_view(*bytes->bytes).substr(0, k_probe_bytes).find('\0') != std::string_view::npos
              : bytes.error().kind == morvik::fs::ReadError::Kind::too_large && probe_binary(path).value_or(false);
    if (binary_content) {
      out.binary_extension = ext_key(path.filename().string());
      return;
    }
    if (!bytes) {
      // A file that has gone since the walk is dropped without a skip; the other read failures are
      // reported.
      if (bytes.error().kind == morvik::fs::ReadError::Kind::missing) return;
      const std::string code = bytes.error().kind == morvik::fs::ReadError::Kind::too_large
                                   ? "too-large"
                                   : error_code_word(bytes.error().error);
      out.skips.push_back(new_scan_boundary("unreadable-file", file, {{"code", code}, {"readState", "unreadable"}}));
      return;
    }
    if (!bytes->utf8) {
      out.skips.push_back(new_scan_boundary("undecodable-file", file, {{"readState", "undecodable"}}));
      return;
    }
    // `text`, and the lines cut from it, are views into the bytes held by `bytes`, which therefore
    // has to live until the loop is done.
    std::string_view text = *bytes->bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    out.scanned = true;
    // One reader for each file: what it remembers is shared between the file's lines but not
    // between threads.
    MentionReader reader(&last_segments);
    std::set<std::tuple<std::uint64_t, std::string, std::string>> recorded_here;
    const std::vector<std::string_view> lines = split_lf(text);
    const GuardMarkers markers = read_guard_markers(lines, "refs");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Lines count from 1, both in the references and in the marker table looked up next.
      const std::uint64_t number = i + 1;
      if (const auto m = markers.lines.find(number); m != markers.lines.end()) {
        out.skips.push_back(new_scan_boundary("marker-suppressed-line", file,
                                              {{"marker", m->second.token},
                                               {"line", m->second.line},
                                               {"reason", m->second.reason.value_or("none given")},
                                               {"ground", "stale-reference scanning"}}));
        continue;
      }
      const std::vector<Mention> mentions = reader.mentions(lines[i]);
      const std::optional<Mention> wrapped =
          reader.wrapped(lines[i], i + 1 < lines.size() ? std::optional(lines[i + 1]) : std::nullopt);
      if (mentions.empty() && !wrapped) continue;
      for (const AnchorKeys& k : keys) {
        // When a line matches both the full path and the bare name, the longer is recorded:
        // "docs/GUIDE.md" is reported as the path and a lone "GUIDE.md" as the name. On equal
        // length the first one stays.
        const NameKey* current = nullptr;
        for (const NameKey& c : k.canon)
          if (mentions_name(mentions, wrapped, c.identity) &&
              (!current || utf16_units(c.name) > utf16_units(current->name)))
            current = &c;
        // Chosen apart from the current name, so a line that says "OLD.md is now NEW.md" gives two
        // references for the anchor, one of each kind.
        const AnchorAlias* stale = nullptr;
        for (const AnchorAlias* a : k.aliases)
          if (mentions_name(mentions, wrapped, a->identity) &&
              (!stale || utf16_units(a->token) > utf16_units(stale->token)))
            stale = a;
        // The shown text is made only when a reference needs it, and once for both kinds, because
        // most matching work ends without one.
        std::optional<std::string> shown_once;
        const auto shown = [&]() -> const std::string& {
          if (!shown_once) shown_once = inert(trim_reference(lines[i]), 200);
          return *shown_once;
        };
        if (current && recorded_here.insert({number, k.anchor->id, "current"}).second)
          if (auto failed = record(out.references, *k.anchor,
                                   {.file = file,
                                    .line = number,
                                    .text = shown(),
                                    .kind = "current",
                                    .token = inert(current->name, 200),
                                    .status = "current",
                                    .mention = "text"})) {
            out.failure = std::move(failed);
            return;
          }
        if (stale && recorded_here.insert({number, k.anchor->id, "stale"}).second)
          if (auto failed = record(out.references, *k.anchor,
                                   {.file = file,
                                    .line = number,
                                    .text = shown(),
                                    .kind = "stale",
                                    .token = inert(stale->token, 200),
                                    .status = stale->status,
                                    .mention = "text"})) {
            out.failure = std::move(failed);
            return;
          }
      }
    }
  };
  // Sized before the work starts, so that each file writes to its own element and no growth moves
  // the others.
  std::vector<FileScan> scans(files.size());
  share_items(files.size(), [&](std::size_t i) {
    // An exception is held here and thrown again during the merge, on the calling thread and in
    // file order. Which one is reported thus does not depend on which thread met it first.
    try {
      scan_file(files[i], scans[i]);
    } catch (...) {
      scans[i].thrown = std::current_exception();
    }
  });
  std::vector<ScanBoundary> document_skips;
  std::map<std::string, std::uint64_t> binary;
  std::vector<Reference> text_refs;
  for (FileScan& scan : scans) {
    if (scan.thrown) std::rethrow_exception(scan.thrown);
    if (scan.failure) return std::unexpected(*scan.failure);
    if (scan.binary_extension) ++binary[*scan.binary_extension];
    if (scan.scanned) ++index.scanned;
    std::ranges::move(scan.skips, std::back_inserter(document_skips));
    // A document under two roots is read twice; its references are recorded once.
    for (Reference& r : scan.references)
      if (recorded.insert({r.file, r.line, r.anchor_id, r.kind}).second) text_refs.push_back(std::move(r));
  }
  for (ScanBoundary& b : document_skips) index.skips.push_back(std::move(b));
  std::vector<std::pair<std::string, std::uint64_t>> binaries(binary.begin(), binary.end());
  std::ranges::stable_sort(binaries, by_name_order);
  for (const auto& [ext, count] : binaries)
    index.skips.push_back(new_scan_boundary(
        "binary-content", ext.empty() ? "(binary files with no extension)" : "*" + ext,
        {{"extension", ext.empty() ? "(no extension)" : ext}, {"files", count}, {"probeBytes", k_probe_bytes}}));
  // References to names come first and those in texts follow in file and line order.
  index.references = std::move(name_refs);
  for (Reference& r : text_refs) index.references.push_back(std::move(r));
  return index;
}

}  // namespace morvik::engine
