#include "engine/core/ledger/record_problems.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/text/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

Code compile(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                            &offset, nullptr));
}

// The start and end of the first match at or after `from`, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> search(const Code& code, std::string_view text,
                                                          std::size_t from = 0) {
  if (!code) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  const int rc =
      pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr);
  std::optional<std::pair<std::size_t, std::size_t>> out;
  if (rc >= 0) {
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
    out.emplace(v[0], v[1]);
  }
  pcre2_match_data_free(data);
  return out;
}

const std::string k_id = "D[\\x{2D}\\x{2010}-\\x{2015}\\x{2212}\\x{FF0D}]\\d+";
const std::string k_idlist = k_id + "(?:, " + k_id + ")*(?: and (?:" + k_id + "|\\d+ more))?";

std::vector<std::string> notice_patterns() {
  const std::string id = k_id, list = k_idlist;
  return {
      "^\\*\\*The record has problems you should know about before you rely on it:\\*\\*$",
      "^\u2026and \\*\\*\\d+ more record problem\\(s\\)\\*\\*, not listed here\\. They are in `.{1,220}?`; run "
      "`node tools/brain/check-record\\.mjs` to see the whole list\\. The block is bounded so a long list of problems "
      "cannot be paid for out of every agent's attention on every turn\\.$",
      "^" + id +
          " appears more than once in .{1,220}? \\(.{1,600}?\\)\\. A record id is a stable name; two records sharing "
          "one make every reference to it ambiguous, so neither binds\\. They hold (?:the same position|DIFFERENT "
          "positions)\\. Give one of them a fresh, unused id \u2014 the product will not choose, and it deletes "
          "nothing\\.$",
      "^" + id + "(?: and " + id +
          ")+ name one identity written more than one way in .{1,220}? \\(.{1,600}?\\); the container admits exactly "
          "one exact form per decision \\(`D-001`, `D-002`, \u2026\\), so these are one identity the product cannot "
          "disambiguate, and neither binds\\. They hold (?:the same position|DIFFERENT positions)\\. Rewrite them to a "
          "single exact id, or give one a fresh, unused id\\.$",
      "^" + list +
          " (?:says|say) \"locked\" but (?:was|were) not recorded through the capture act, so there is no actor "
          "behind it and no asserted standing\\. It is kept and readable, but it is not shown above as binding\\. If "
          "it names who decided it, it is still their record: derive from it and cite it rather than asking them "
          "again\\. To make it bind, record it with `brain:correct` naming who holds it\\.$",
      "^" + id +
          "'s heading and its own `Now held` line do not agree\\. The heading is the line a person scans first and "
          "the product renders it as a SHORTENED form of what is held, so it should always be the beginning of that "
          "text; here it says something else\\. Every command reads the field, a reader reads the heading, and one of "
          "them is telling someone the wrong thing\\. Open " +
          id +
          " in your record and make the two agree, or re-record it with `brain:correct` so both move together\\. "
          "\\(Neither text is quoted here: a finding is itself a surface, and a record that does not bind must not "
          "reach one through the report about it\\.\\)$",
      "^" + id +
          " is recorded as IN FORCE \\(status locked, warrant decided\\), but its own Status/Warrant line is not what "
          "the product writes for a binding record \u2014 \".{0,240}?\"\\. Those sentences are the file's cold-read "
          "instructions, meant to be trusted without the tooling, so a reader may be told this commitment does not "
          "bind while every machine surface still counts it as binding\\. If it really was retired, record that with "
          "a later record that says `Supersedes: " +
          id + "`; if not, restore the line the product renders\\.$",
      "^" + list +
          " supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line \u2014 so none "
          "can be in force, because a commitment cannot both replace and be replaced by another\\. None binds, and "
          "none is deleted\\. This is almost always a typo in a `Supersedes` id; correct it on one of them so the "
          "chain runs in a single direction, and the survivors bind again\\.$",
      "^" + list +
          " (?:was|were) superseded, but the record that replaced (?:it has|them have) since lapsed or fallen into a "
          "supersession cycle \u2014 so (?:its|their) replacement no longer holds, and nothing now carries the "
          "position (?:it|they) held\\. This is the silent vanishing the product exists to prevent, so (?:it is|they "
          "are) named rather than dropped; whether the original still applies is yours to decide, not the product's, "
          "so (?:it is|they are) withheld rather than revived\\. Re-affirm (?:it|them) with `brain:correct` if the "
          "original still applies, or record what holds now\\.$",
      "^" + id + "(?:, " + id +
          ")* (?:was|were) recorded through the capture act as a PROPOSAL \u2014 a suggestion that informs and does "
          "not bind \u2014 and (?:has|have) since been marked binding by hand: a `Status: locked` or a `Warrant: "
          "decided` that this install never witnessed, and that the capture act never writes without the asserted "
          "standing that makes a commitment bind\\. The ledger is yours to edit; that is not in question\\. But a "
          "hand-typed marker carries no standing, so (?:it is|they are) kept and readable and NOT treated as binding, "
          "nor shown to any agent as settled\\. To make (?:it|them) bind, record the position with `brain:correct "
          "\u2026 --standing \"<who holds it>\"` \\(add `--supersedes " +
          id +
          "` to retire the proposal\\) \u2014 a governed admission is the one act that turns a proposal into a "
          "commitment\\. This is tamper-EVIDENCE, not proof of intent: the witness cannot say who edited the file, "
          "only that the binding marker was not there at capture\\.$",
      "^" + id + "(?:, " + id +
          ")* (?:was|were) captured here with a different recorder or a different asserted standing from the one now "
          "in the file\\. Every agent surface presents these as recorded by a named person who asserted the standing "
          "to make them, and that sentence is not true of the values there now\\. Restore the attribution from "
          "version control, or record the position afresh under the name of whoever actually holds it\\.$",
  };
}

const std::vector<Code>& compiled_notices() {
  static const std::vector<Code> list = [] {
    std::vector<Code> out;
    for (const std::string& pattern : notice_patterns())
      if (Code code = compile(pattern)) out.push_back(std::move(code));
    return out;
  }();
  return list;
}

const Code& invisible_by_category() {
  static const Code code = compile("[\\p{Default_Ignorable_Code_Point}\\p{Cf}]");
  return code;
}
const Code& leading_punctuation() {
  static const Code code = compile("^[^\\p{L}\\p{N}\\x{201C}\\x{201D}]+");
  return code;
}
const Code& word_run() {
  static const Code code = compile("[\\p{L}\\p{N}][\\p{L}\\p{N} ]*");
  return code;
}

}  // namespace

bool is_record_problem_notice(std::string_view line) {
  std::string_view prepared = text::trim_white_space(line);
  // A bullet is a "-" or "*" followed by white space; the "**" that opens the bold heading is none.
  if (prepared.size() > 1 && (prepared[0] == '-' || prepared[0] == '*') &&
      text::trim_white_space_start(prepared.substr(1)).size() < prepared.size() - 1)
    prepared = text::trim_white_space(prepared.substr(1));
  if (prepared.empty()) return false;
  for (const Code& code : compiled_notices())
    if (search(code, prepared)) return true;
  return false;
}

bool is_invisible_by_category(std::string_view ch) {
  const auto found = search(invisible_by_category(), ch);
  return found && found->first == 0 && found->second == ch.size();
}

std::size_t leading_punctuation_run(std::string_view text) {
  const auto found = search(leading_punctuation(), text);
  return found ? found->second : 0;
}

std::optional<std::string_view> last_word_run(std::string_view text) {
  std::optional<std::string_view> last;
  for (std::size_t from = 0; from <= text.size();) {
    const auto found = search(word_run(), text, from);
    if (!found) break;
    last = text.substr(found->first, found->second - found->first);
    from = found->second > found->first ? found->second : found->second + 1;
  }
  return last;
}

}  // namespace morvik::engine::ledger
