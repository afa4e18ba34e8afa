#pragma once
// What a document's header declarations amount to: the one classifier every closed header
// vocabulary goes through (Layer, Authority-Class, Standing), the Layer ladder, and the value and
// label rules of the header reader.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::engine {

enum class HeaderState { missing, valid, duplicate_identical, unknown, malformed, conflicting, ambiguous };

struct HeaderReading {
  std::vector<std::string> values;        // every declared value, in document order
  std::vector<std::string> unrecognised;  // declared values naming nothing known, first of repeats kept
  std::optional<std::string> name;        // the canonical name, for valid, duplicate-identical and ambiguous
  std::vector<std::string> note_classes;  // ambiguous only: the other classes the value's note names
  HeaderState state = HeaderState::missing;
};

// A value's canonical name in one vocabulary, or nothing.
using HeaderRecogniser = std::function<std::optional<std::string>(std::string_view)>;

// Missing without values; valid or duplicate-identical when every value names the same recognised
// name; unknown or malformed (the first value has a letter or not) when every value is the same
// unrecognised text, trimmed and upper-cased; conflicting otherwise.
HeaderReading classify_header_values(std::vector<std::string> values, const HeaderRecogniser& recognise);

// "L0" … "L4" or "Projection" for the trimmed text compared in upper case; nothing otherwise.
std::optional<std::string> parse_layer(std::string_view text);

// The recognisers of the Layer and Standing vocabularies (the Authority-Class reading has its own).
// The layer one reads the value's leading token (an ASCII letter and the letters and digits after
// it), so "L2 — the design notes" is L2.
const HeaderRecogniser& layer_recogniser();
const HeaderRecogniser& standing_recogniser();

// A declared value as read: HTML comments (invisible once rendered) cut out, every "*" removed,
// trimmed.
std::string plain_header_value(std::string_view text);

// A field label compared: runs of spaces and tabs become one space, none at either end, upper-cased.
std::string normalise_label(std::string_view text);

// Whether `text` holds "-->", which closes an HTML comment: without one, no line carries a marker.
bool holds_comment_closer(std::string_view text);

// The lines of `text`, split at "\r\n", "\r" and "\n".
std::vector<std::string_view> split_text_lines(std::string_view text);

// A marker an author wrote to exempt a line, or a whole document, from one guard: the family's
// token as the first word of the HTML comment that closes the line, the free text after it the
// reason.
struct GuardMarker {
  std::string token;
  std::optional<std::string> reason;
  std::size_t line = 0;  // from 1: the line that carries it
};
struct MalformedMarker {
  std::string text;  // the first word of the comment
  std::string why;
  std::size_t line = 0;
};
struct GuardMarkers {
  std::optional<GuardMarker> file;           // the first whole-line file marker at the top level
  std::map<std::size_t, GuardMarker> lines;  // line markers by the line each exempts (its own)
  std::vector<MalformedMarker> malformed;    // a word in the family's namespace that is no marker
};

// The markers of `family` in `lines`: "no-versioning" has a file marker "no-versioning:allow"
// besides its line marker, "refs" and "derivation" have line markers only, and any other family has
// none. A marker is the family's token as the first word of the HTML comment that closes its line
// (nothing but spaces and tabs after it); one in code, an HTML block or a block quote is no marker,
// and a word in the family's namespace that is no token is reported, never honoured.
GuardMarkers read_guard_markers(std::span<const std::string_view> lines, std::string_view family);

// The numbers (from 1) of the lines whose closing HTML comment begins with the word
// "{guard}:allow-line", whatever the guard: declarations their author exempted from that guard's
// reading. A marker in code, an HTML block or a block quote exempts nothing; no guard, nothing.
std::set<std::size_t> suppressed_lines(std::span<const std::string_view> lines, std::string_view guard);

// Every declaration of each of `labels` (ASCII, matched in either case) in the first 40 lines of
// `lines` (each without its line break), one list of plain values per label, in document order. A
// declaration is "Label: value", "**Label:** value" or "**Label**: value" (one or two asterisks) at
// the start of a line indented by at most three spaces, or "<!-- Label: value -->" anywhere in one;
// only a line of the document's own top level counts, not one in code, an HTML block, a heading, a
// list item or a block quote, and not one `suppressed_lines` gives for `guard`.
std::vector<std::vector<std::string>> read_header_fields(std::span<const std::string_view> lines,
                                                         std::span<const std::string_view> labels,
                                                         std::string_view guard);

// The same declarations read from a document's whole text, which is split into lines as
// split_text_lines splits it.
std::vector<std::vector<std::string>> read_text_header_fields(std::string_view text,
                                                              std::span<const std::string_view> labels,
                                                              std::string_view guard);

// What a document's Layer field declares, read as `guard` reads it.
HeaderReading read_layer_field(std::span<const std::string_view> lines, std::string_view guard);

}  // namespace morvik::engine
