#pragma once
// The one policy that makes text from a repository or a person safe for the place the engine prints
// it: controls and bidirectional-format characters become visible spaces, invisible characters go,
// white space is reshaped, Markdown and HTML structure is neutralised, and the text is cut to a
// bound. Every caller names one of the five profiles; the Node engine prints the same bytes.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::engine {

// What happens to the zero-width (non-)joiners U+200C and U+200D.
enum class JoinerRule {
  drop,        // removed with every other invisible character
  contextual,  // kept between two non-ASCII characters (emoji sequences, shaping), removed elsewhere
};

// What happens to the characters that open Markdown or HTML structure.
enum class Apparatus {
  none,       // left alone: the text is the product's own finished prose
  fullwidth,  // < > ` | * # [ ] become their full-width forms
  escape,     // Markdown is backslash-escaped; < > | become full-width (text stored in the ledger)
};

struct OutputProfile {
  std::string_view name;
  JoinerRule zwj;
  Apparatus apparatus;
  bool collapse;                     // every white-space run becomes one space; otherwise tabs and line breaks reshape
  bool quotes;                       // curly double quotes become ″, for places that use them as delimiters
  std::optional<std::size_t> bound;  // the profile's customary bound, in UTF-16 code units
};

namespace profiles {
// One bounded line of guard or status output.
inline constexpr OutputProfile label{"label", JoinerRule::drop, Apparatus::fullwidth, true, false, 80};
// One already-split line of a surface that agents read.
inline constexpr OutputProfile surface{"surface",   JoinerRule::contextual, Apparatus::fullwidth, false, true,
                                       std::nullopt};
// Text a capture writes back into the ledger.
inline constexpr OutputProfile capture{"capture", JoinerRule::contextual, Apparatus::escape, true, false, std::nullopt};
// A finished sentence of the product's own, whose values were escaped when they were put in.
inline constexpr OutputProfile prose{"prose", JoinerRule::drop, Apparatus::none, true, false, 1000};
// A value of --json output.
inline constexpr OutputProfile machine{"machine", JoinerRule::drop, Apparatus::fullwidth, true, false, 2000};
}  // namespace profiles

// `text` made safe under `profile`, then, when `bound` is given and the result is longer than that
// many UTF-16 code units, cut to it (a surrogate pair is never split) and ended with "…". The
// profile's own bound is not applied by itself: callers pass the bound they want. Never fails;
// bytes that are not UTF-8 are read as U+FFFD.
std::string escape_human_text(std::string_view text, const OutputProfile& profile,
                              std::optional<std::size_t> bound = std::nullopt);

// True for a character with the Unicode property Default_Ignorable_Code_Point or the general
// category Cf, the invisible characters the policy removes.
bool is_default_ignorable_or_format(char32_t c);

// How one crossing of the policy left one character.
enum class ApparatusForm {
  unchanged,
  backslash_escaped,
  full_width,
  backslash_escaped_and_full_width,
  varies_by_context,
  straight_double_prime,
};
// The words a person reads: "unchanged", "backslash-escaped", "full-width", "backslash-escaped and
// full-width", "varies by context", "rewritten to a straight double-prime (″)".
std::string_view apparatus_form_text(ApparatusForm form);

// The form in which `ch` (one character, UTF-8) appears in `out`, the output of one crossing.
ApparatusForm apparatus_form(std::string_view ch, std::string_view out);

// What one structure character becomes when a capture stores it in the ledger and when the stored
// text is then shown on an agent surface.
struct ApparatusStage {
  std::string ch;       // the character probed, as typed
  std::string display;  // the character to name to a reader (never its full-width twin)
  ApparatusForm stored;
  ApparatusForm shown;
  bool agree;  // the surface crossing left every stored probe text unchanged
};

// The eleven rows, as running the policy itself measures them: < > ` | * # [ ] _ “ ”.
std::vector<ApparatusStage> escaping_rules_table();
// The same rows measured by running the policy on probe texts, which asks the Unicode tables.
std::vector<ApparatusStage> probe_escaping_rules();

// `text` made inert for Markdown output and cut to `limit` UTF-16 code units.
std::string neutral(std::string_view text, std::size_t limit);

// `pattern` with each "{}" replaced by the next of `values`, in order.
std::string fill_in_list(std::string_view pattern, std::initializer_list<std::string_view> values);
template <class... Values>
std::string fill_in(std::string_view pattern, const Values&... values) {
  return fill_in_list(pattern, {std::string_view(values)...});
}

}  // namespace morvik::engine
