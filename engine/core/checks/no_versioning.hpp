#pragma once
// The name grammar of the no-versioning check: a name brought into its governed form and cut into
// tokens, pins (a version attached to an outside identity: a release tag, TLSv1.3, node v18) set
// apart, every other token classified by its version form, and the verdicts on names, compound
// words and lines of prose with the sentences that report them. Pure functions on texts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::engine {

struct NameToken {
  std::string text;
  std::optional<std::string> name;     // the outside identity of a pin
  std::optional<std::string> version;  // the version tail of a fused pin
  std::string kind;                    // "token", "semver-pin", "runtime-pin" or "fused-pin"
};

struct NameAnalysis {
  std::string given;
  std::string governed;
  std::vector<std::string> texts;
  std::vector<NameToken> tokens;
};

// The stem and the extension (with its "."), the extension empty when none was split off.
std::pair<std::string, std::string> split_extension(std::string_view text);
NameAnalysis analyse_name(std::string_view name, bool folder);
std::vector<NameToken> tokenize_name(std::string_view text, const std::vector<std::string>& context);
bool is_semver_pin(std::string_view text, std::size_t bound);
std::optional<std::string> external_pin_category(std::string_view word);
bool is_roman_numeral(std::string_view text);
bool is_v_integer(std::string_view text);
bool is_rev_integer(std::string_view text);
// "v-integer", "identifier-V-integer", "version-integer", "mk-integer" or "rev-integer".
std::optional<std::string> version_token_class(std::string_view token);
std::optional<std::string> identifier_version_tail_class(std::string_view token);
bool is_fused_version_head(std::string_view token);
std::optional<std::string> terminal_pair_class(std::string_view first, std::string_view second);

// A text as a JSON string literal, and a text cut to 40 UTF-16 units and "…" when longer.
std::string json_quote(std::string_view text);
std::string clip_for_message(std::string_view text);
// What is left after skipping whole characters until at least `n` UTF-16 units are skipped.
std::string_view skip_utf16_units(std::string_view text, std::size_t n);

struct DeclaredName {
  std::string name;
  std::string reason;
};

struct NameAssessment {
  std::vector<std::pair<std::string, std::string>> findings;  // sentence, the name
  std::vector<std::pair<std::string, std::string>> declared;  // token, the name
};

struct PinRecord {
  std::string name;
  std::string version;
  std::string where;
  std::string kind;  // "runtime-pin", "fused-pin" or "route-segment"
};

struct LineAssessment {
  std::vector<std::pair<std::string, std::string>> findings;  // sentence, evidence
  std::vector<std::pair<std::string, std::string>> declared;  // token, where
  std::vector<PinRecord> pins;
  bool normalised = false;
};

NameAssessment assess_name_tokens(const NameAnalysis& analysis, const std::vector<DeclaredName>& declared);
void assess_compound(std::string_view compound, const std::vector<std::string>& context, const std::string& where,
                     const std::vector<DeclaredName>& declared, LineAssessment& out);
LineAssessment scan_line_references(std::string_view line, const std::vector<DeclaredName>& declared);

// A word of a line read for references, and whether only white space parts it from the one before.
struct LineWord {
  std::string_view text;
  bool after_space_only = false;
};

// Reads lines as scan_line_references does, keeping its buffers from line to line: a line with
// nothing to report costs no allocation. One per thread; `declared` must outlive it.
class LineReferenceScanner {
 public:
  explicit LineReferenceScanner(const std::vector<DeclaredName>& declared);
  // What scan_line_references gives for `line`.
  LineAssessment scan(std::string_view line);
  // The same for a line of prose that could hold a version (line_could_hold_version) and holds a
  // word that may give something; otherwise an empty assessment, whose `normalised` is then false
  // whatever the line's governed form.
  LineAssessment scan_prose(std::string_view line);
  // False only for a line that scan_prose gives an empty assessment: a plain line (ASCII, curly
  // quotes, dashes apart from words) none of whose words may give anything, told in one pass.
  static bool may_give(std::string_view line);

 private:
  LineAssessment assess(std::string_view governed, bool normalised);

  const std::vector<DeclaredName>& declared_;
  std::string governed_;
  std::vector<LineWord> words_;
};

// False only for a line whose assessment is sure to be empty: ASCII (and dashes, curly quotes and
// ellipses, which no normalisation turns into a letter or digit) with no digit and no two of i, v
// and x in a row, or with no "v" and no "k" in either case. Lets a scan pass over plain prose, and
// lines of identifiers and dates, without normalising them.
bool line_could_hold_version(std::string_view line);

}  // namespace morvik::engine
