/*
 * Checks two implementations of the same four ledger recognisers against each other: the
 * hand-written ones from the header and a PCRE2 set in the nested namespace `old_regex`. The regex
 * set compiles its patterns once, on first use, and funnels each question through one search
 * helper that yields byte offsets or nothing. One test feeds both sets randomly damaged notice
 * lines and then sweeps the Unicode code points; the two must agree, except on characters new in
 * Unicode 15 or later. The closing tests sit inside `old_regex`, so their unqualified calls reach
 * the regex set and pin its answers on fixed examples.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>

#include "engine/core/ledger/record_problems.hpp"

// Has to come before pcre2.h, which maps names such as `pcre2_compile` to the functions of the
// chosen width. With 8 the code units are bytes, so pattern lengths and match offsets can be used
// directly on `std::string` and `std::string_view`.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/text/unicode.hpp"

namespace morvik::engine::ledger::old_regex {
namespace {

// Lets `Code` own a compiled pattern. `unique_ptr` skips the deleter when it holds null, so the
// empty `Code` that a rejected pattern gives needs no special handling.
struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// Returns an empty `Code` when PCRE2 rejects the pattern; callers test for that. PCRE2_UTF makes
// one "." or one class match a whole UTF-8 character, so the bounds in the slots count characters,
// not bytes. PCRE2_UCP widens `\d` to the decimal digits of all scripts, which is why a fullwidth
// digit one passes in an id.
Code compile(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                            &offset, nullptr));
}

// The start and end of the first match at or after `from`, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> search(const Code& code, std::string_view text,
                                                          std::size_t from = 0) {
  // Comes before the match data is allocated, both because the allocation reads the pattern and so
  // that this early return has nothing to free.
  if (!code) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
  // `from` is passed as a start offset instead of cutting the text, so `^` still means the start
  // of `text` and the offsets that come back count from there too. No option turns off the UTF
  // check, so a subject with broken UTF-8 ends in an error code, not a match.
  const int rc =
      pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr);
  std::optional<std::pair<std::size_t, std::size_t>> out;
  // Negative codes cover "no match" as well as errors: broken UTF-8 or an exhausted match limit.
  // Both come out as nothing, so a caller cannot tell them apart.
  if (rc >= 0) {
    // The first pair of the vector is the whole match, start and end. The vector belongs to
    // `data`, so the numbers are copied into `out` before `data` is freed.
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
    out.emplace(v[0], v[1]);
  }
  pcre2_match_data_free(data);
  return out;
}

const std::string k_id = "D[\\x{2D}\\x{2010}-\\x{2015}\\x{2212}\\x{FF0D}]\\d+";
// Ids joined by ", ", with at most one " and " part at the end, which is either an id or a count
// such as "4 more". "D-1, D-2 and D-3" fits; "D-1 and D-2 and D-3" does not, since nothing can
// take up the second " and ". Built from `k_id`, so it must stay below it: the two are initialised
// in the order they are written.
const std::string k_idlist = k_id + "(?:, " + k_id + ")*(?: and (?:" + k_id + "|\\d+ more))?";

// One pattern per notice, tied to the whole line by `^` and `$`. The lazy slots affect only the
// order in which lengths are tried, not which lines pass. Choices such as `(?:was|were)` are
// independent of each other and of the number of ids, and a repeated id is not compared with the
// first: a line that begins with D-3 and later says "Open D-4" still matches.
std::vector<std::string> notice_patterns() {
  // The notices differ in how they join ids. Some take a single `id`, some the full `list`; the
  // spelling notice needs two or more ids joined by " and ", and the last two notices allow commas
  // only, so "D-1 and D-2 were captured here" is refused.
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

// Compiles on the first call and keeps the result for the rest of the run, so the many thousands
// of lines in the random test do not compile the patterns again. The returned reference stays
// valid because the list is a function-local static.
const std::vector<Code>& compiled_notices() {
  static const std::vector<Code> list = [] {
    std::vector<Code> out;
    // Only patterns that compiled enter the list, so the loop in `is_record_problem_notice` has no
    // null entries to deal with.
    for (const std::string& pattern : notice_patterns())
      if (Code code = compile(pattern)) out.push_back(std::move(code));
    return out;
  }();
  return list;
}

// Matches exactly one character. Both properties are needed, since neither contains the other: a
// variation selector is default-ignorable without being a format character, and some format
// characters are not default-ignorable.
const Code& invisible_by_category() {
  static const Code code = compile("[\\p{Default_Ignorable_Code_Point}\\p{Cf}]");
  return code;
}
// The class is negated, so spaces, ASCII quotes, stars and symbols all count towards the run. The
// two code points listed by number are the opening and closing typographic double quotes, which
// end it just as a letter or digit does.
const Code& leading_punctuation() {
  static const Code code = compile("^[^\\p{L}\\p{N}\\x{201C}\\x{201D}]+");
  return code;
}
// The first character must be a letter or number, so a run cannot start with a space, though it
// can end with one. Only the ordinary space continues a run; a no-break space ends it.
const Code& word_run() {
  static const Code code = compile("[\\p{L}\\p{N}][\\p{L}\\p{N} ]*");
  return code;
}

}  // namespace

// Trims, drops at most one bullet, then tries the patterns. The bullet test strips white space
// after the first character and looks at whether the rest got shorter: for "- x" the rest shrinks
// from 2 bytes to 1, so the dash goes, while for "**The" nothing shrinks and both stars stay. In
// "- - D-1" the second dash remains, and no pattern matches it.
bool is_record_problem_notice(std::string_view line) {
  std::string_view prepared = text::trim_white_space(line);
  // A bullet is a "-" or "*" followed by white space; the "**" that opens the bold heading is none.
  if (prepared.size() > 1 && (prepared[0] == '-' || prepared[0] == '*') &&
      text::trim_white_space_start(prepared.substr(1)).size() < prepared.size() - 1)
    prepared = text::trim_white_space(prepared.substr(1));
  // Reached only for an empty or blank line: a bullet is removed only when text follows it.
  if (prepared.empty()) return false;
  // The order of the patterns does not affect the answer, since one match is enough. A line that
  // is no notice is tried against the whole list.
  for (const Code& code : compiled_notices())
    if (search(code, prepared)) return true;
  return false;
}

// The match has to span all of `ch`. A zero-width space followed by "x" matches at bytes 0 to 3 of
// 4 and is refused, and so is an empty `ch`, because the class needs a character.
bool is_invisible_by_category(std::string_view ch) {
  const auto found = search(invisible_by_category(), ch);
  return found && found->first == 0 && found->second == ch.size();
}

// The pattern is anchored at the start, so the end offset of the match is also its length in
// bytes. Text that is empty, starts with a letter, a number or a typographic double quote, or is
// not valid UTF-8 gives 0.
std::size_t leading_punctuation_run(std::string_view text) {
  const auto found = search(leading_punctuation(), text);
  return found ? found->second : 0;
}

// Walks the matches from left to right and keeps the latest. For "**Now held:**" the first match
// is bytes 2 to 10, the search from 10 finds nothing more, and "Now held" is returned. The result
// is a view into `text`, so it is valid only as long as the caller's bytes are.
std::optional<std::string_view> last_word_run(std::string_view text) {
  std::optional<std::string_view> last;
  for (std::size_t from = 0; from <= text.size();) {
    const auto found = search(word_run(), text, from);
    if (!found) break;
    last = text.substr(found->first, found->second - found->first);
    // Continues where the match ended, which is a character boundary as PCRE2 requires. The `+ 1`
    // arm would keep an empty match from looping for ever; `word_run` takes at least one
    // character, so the first arm is the one used.
    from = found->second > found->first ? found->second : found->second + 1;
  }
  return last;
}

}  // namespace morvik::engine::ledger::old_regex
namespace morvik::engine::ledger::old_regex {
// These repeat the definitions above and must keep the same parameter types; a changed one would
// declare a separate overload with no body.
bool is_record_problem_notice(std::string_view line);
bool is_invisible_by_category(std::string_view ch);
std::size_t leading_punctuation_run(std::string_view text);
std::optional<std::string_view> last_word_run(std::string_view text);
}  // namespace morvik::engine::ledger::old_regex
namespace morvik::engine::ledger {
// The test lives in `ledger`, so plain names mean the hand-written functions and the `o::` prefix
// means the regex ones.
TEST(CompareOldNew, RandomCorpus) {
  namespace o = old_regex;
  // A fixed seed, so the same build produces the same lines and a failure can be reproduced.
  std::mt19937 rng(777);
  std::vector<std::string> seeds;
  // Seeds: real notices built from the old patterns' wording.
  const std::vector<std::string> pieces = {"D-1",      "D\u20132", "D\uFF0D\uFF11",
                                           "D-\u00B2", ", ",       " and ",
                                           "3 more",   "`",        "(",
                                           ")",        ". ",       "\n",
                                           "\r",       " ",        "\"",
                                           "\u2014",   "\u2026",   "a",
                                           "Z",        "**",       "- ",
                                           "* ",       "\xff",     "\xe2\x80",
                                           "\u200B",   "\u201C",   "\U0001F600",
                                           "\u0660",   "says",     "say",
                                           "was",      "were",     "it is",
                                           "they are"};
  // One filled-in line for each entry of `notice_patterns`, in the same order. When a wording
  // changes there, its line has to change here too, or that notice is no longer exercised as a
  // match. The empty quotes in the IN FORCE line use the one slot that may hold nothing.
  std::vector<std::string> base = {
      "**The record has problems you should know about before you rely on it:**",
      "\u2026and **12 more record problem(s)**, not listed here. They are in `x.md`; run `node "
      "tools/brain/check-record.mjs` to see the whole list. The block is bounded so a long list of problems cannot be "
      "paid for out of every agent's attention on every turn.",
      "D-7 appears more than once in .ai/L.md (lines 3 and 7). A record id is a stable name; two records sharing one "
      "make every reference to it ambiguous, so neither binds. They hold the same position. Give one of them a fresh, "
      "unused id \u2014 the product will not choose, and it deletes nothing.",
      "D-7 and D\u20137 name one identity written more than one way in p (q); the container admits exactly one exact "
      "form per decision (`D-001`, `D-002`, \u2026), so these are one identity the product cannot disambiguate, and "
      "neither binds. They hold DIFFERENT positions. Rewrite them to a single exact id, or give one a fresh, unused "
      "id.",
      "D-1, D-2 and 4 more say \"locked\" but were not recorded through the capture act, so there is no actor behind "
      "it and no asserted standing. It is kept and readable, but it is not shown above as binding. If it names who "
      "decided it, it is still their record: derive from it and cite it rather than asking them again. To make it "
      "bind, record it with `brain:correct` naming who holds it.",
      "D-3's heading and its own `Now held` line do not agree. The heading is the line a person scans first and the "
      "product renders it as a SHORTENED form of what is held, so it should always be the beginning of that text; here "
      "it says something else. Every command reads the field, a reader reads the heading, and one of them is telling "
      "someone the wrong thing. Open D-3 in your record and make the two agree, or re-record it with `brain:correct` "
      "so both move together. (Neither text is quoted here: a finding is itself a surface, and a record that does not "
      "bind must not reach one through the report about it.)",
      "D-3 is recorded as IN FORCE (status locked, warrant decided), but its own Status/Warrant line is not what the "
      "product writes for a binding record \u2014 \"\". Those sentences are the file's cold-read instructions, meant "
      "to be trusted without the tooling, so a reader may be told this commitment does not bind while every machine "
      "surface still counts it as binding. If it really was retired, record that with a later record that says "
      "`Supersedes: D-3`; if not, restore the line the product renders.",
      "D-1, D-2 and D-3 supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line "
      "\u2014 so none can be in force, because a commitment cannot both replace and be replaced by another. None "
      "binds, and none is deleted. This is almost always a typo in a `Supersedes` id; correct it on one of them so the "
      "chain runs in a single direction, and the survivors bind again.",
      "D-1 was superseded, but the record that replaced it has since lapsed or fallen into a supersession cycle \u2014 "
      "so its replacement no longer holds, and nothing now carries the position it held. This is the silent vanishing "
      "the product exists to prevent, so it is named rather than dropped; whether the original still applies is yours "
      "to decide, not the product's, so it is withheld rather than revived. Re-affirm it with `brain:correct` if the "
      "original still applies, or record what holds now.",
      "D-1, D-2 were recorded through the capture act as a PROPOSAL \u2014 a suggestion that informs and does not bind "
      "\u2014 and have since been marked binding by hand: a `Status: locked` or a `Warrant: decided` that this install "
      "never witnessed, and that the capture act never writes without the asserted standing that makes a commitment "
      "bind. The ledger is yours to edit; that is not in question. But a hand-typed marker carries no standing, so "
      "they are kept and readable and NOT treated as binding, nor shown to any agent as settled. To make them bind, "
      "record the position with `brain:correct \u2026 --standing \"<who holds it>\"` (add `--supersedes D-1` to retire "
      "the proposal) \u2014 a governed admission is the one act that turns a proposal into a commitment. This is "
      "tamper-EVIDENCE, not proof of intent: the witness cannot say who edited the file, only that the binding marker "
      "was not there at capture.",
      "D-1 was captured here with a different recorder or a different asserted standing from the one now in the file. "
      "Every agent surface presents these as recorded by a named person who asserted the standing to make them, and "
      "that sentence is not true of the values there now. Restore the attribution from version control, or record the "
      "position afresh under the name of whoever actually holds it.",
  };
  std::size_t positives = 0, total = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string s = base[rng() % base.size()];
    // Zero to three edits. About a quarter of the rounds make none, which keeps real notices in
    // the mix next to the damaged ones.
    const int edits = static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Taken afresh for each edit, because the previous one may have changed the length. The `+
      // 1` allows a position at the very end, where insert and erase are still valid, and avoids a
      // modulo by zero if the string has become empty.
      const std::size_t at = rng() % (s.size() + 1);
      switch (rng() % 5) {
        case 0:
          // The pieces include id spellings, joiners, line breaks and broken UTF-8 such as a
          // three-byte sequence without its last byte, so an edit can change the grammar or the
          // encoding of a line.
          s.insert(at, pieces[rng() % pieces.size()]);
          break;
        case 1:
          // Removes 0 to 7 bytes, stopping at the end of the string. It counts bytes, so it can
          // cut a dash or an ellipsis in half.
          s.erase(at, rng() % 8);
          break;
        case 2: {  // replace a slot-ish region with many chars
          // Inserts up to 699 copies of one of the seven listed characters, enough to push a slot
          // past its bound of 220, 240 or 600. The brackets, backtick and space also occur in the
          // wording that closes the slots.
          s.insert(at, std::string(rng() % 700, "ab\n `()"[rng() % 7]));
          break;
        }
        case 3: {  // replace an id occurrence by list
          const auto p = s.find("D-", at);
          // Three bytes are "D-" and one digit, so "D-7" is replaced whole. Index 0 to 5 reaches
          // the first six pieces: three valid ids, one with a superscript digit that is no id, and
          // the two joiners. Reordering `pieces` would change what this edit does.
          if (p != std::string::npos) s.replace(p, 3, pieces[rng() % 6]);
          break;
        }
        default:
          // Any byte value, including zero and bytes that cannot stand alone in UTF-8. The string
          // is passed on with its length, so a zero byte does not cut it short.
          s.insert(at, std::string(1, static_cast<char>(rng() % 256)));
          break;
      }
    }
    // Sends about a third of the lines through the trimming and bullet step as well.
    if (rng() % 3 == 0) s = "  - " + s;
    ++total;
    const bool a = o::is_record_problem_notice(s), b = is_record_problem_notice(s);
    positives += a;
    // Stops the test at the first disagreement and prints the line that caused it.
    ASSERT_EQ(a, b) << s;
    // At most the first 39 bytes, cut without regard to characters. The head may therefore end
    // inside a multi-byte character, and the two sets have to agree on that as well.
    const std::string_view head = std::string_view(s).substr(0, rng() % 40);
    ASSERT_EQ(o::leading_punctuation_run(head), leading_punctuation_run(head)) << head;
    ASSERT_EQ(o::last_word_run(head), last_word_run(head)) << head;
  }
  std::size_t differ = 0, old_differ = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates have no valid UTF-8 form, so they are left out of the sweep.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string ch;
    text::append_utf8(ch, c);
    // The added "x" turns class membership into a visible result. "-x" has a punctuation run of 1
    // and "ax" one of 0; in the last check "x a" comes back whole, while "x -" comes back as "x ".
    const bool same = o::is_invisible_by_category(ch) == is_invisible_by_category(ch) &&
                      o::leading_punctuation_run(ch + "x") == leading_punctuation_run(ch + "x") &&
                      o::last_word_run("x " + ch) == last_word_run("x " + ch);
    if (!same) {
      // Fills in the Unicode version that introduced the character, major number first. A code
      // point for which ICU has no age gets 0.0, which is also below 15, so a difference there
      // fails the test too.
      UVersionInfo age;
      u_charAge(static_cast<UChar32>(c), age);
      ++differ;
      // PCRE2 brings its own Unicode tables, so characters from version 15 on may be classed
      // differently without either side being misread. Such differences are counted in `differ`
      // and printed in the summary, but only the older ones decide the test.
      if (age[0] < 15) {
        ++old_differ;
        std::printf("differs U+%X age %d.%d\n", (unsigned)c, age[0], age[1]);
      }
    }
  }
  std::printf("compared %zu lines, %zu notices; %zu code points differ, %zu of them assigned before Unicode 15\n",
              total, positives, differ, old_differ);
  EXPECT_EQ(old_differ, 0u);
}
}  // namespace morvik::engine::ledger

#include <string>

namespace morvik::engine::ledger::old_regex {
namespace {

const std::string k_heading = "**The record has problems you should know about before you rely on it:**";

// Puts its arguments into the "locked" notice as they are, without checking that verb and count
// agree. The fixed text has to follow the pattern word for word. With empty `ids` the result
// starts at the space before the verb, so it can be appended to a list built elsewhere.
std::string not_governed(std::string_view ids, std::string_view says, std::string_view was) {
  return std::string(ids) + " " + std::string(says) + " \"locked\" but " + std::string(was) +
         " not recorded through the capture act, so there is no actor behind it and no asserted standing. It is kept "
         "and readable, but it is not shown above as binding. If it names who decided it, it is still their record: "
         "derive from it and cite it rather than asking them again. To make it bind, record it with `brain:correct` "
         "naming who holds it.";
}

// Builds the repeated-id notice with its two free slots: `path` takes 1 to 220 characters and
// `occurrences` 1 to 600.
std::string duplicate(std::string_view path, std::string_view occurrences) {
  return "D-7 appears more than once in " + std::string(path) + " (" + std::string(occurrences) +
         "). A record id is a stable name; two records sharing one make every reference to it ambiguous, so neither "
         "binds. They hold the same position. Give one of them a fresh, unused id \u2014 the product will not choose, "
         "and it deletes nothing.";
}

TEST(OldRecordProblemNotices, MatchOnlyTheExactWordingWithItsSlots) {
  struct Case {
    std::string line;
    bool notice;
  };
  // The rejected lines each break one rule: single stars, a missing colon, a dash outside the
  // class, a small "d", a superscript digit, a second " and ", a comma with no id after it, an
  // empty path, and a path of 221 characters against a bound of 220.
  for (const Case& c : std::initializer_list<Case>{
           {k_heading, true},
           {"  - " + k_heading + "  ", true},
           {"*The record has problems you should know about before you rely on it:*", false},
           {"**The record has problems you should know about before you rely on it **", false},
           {not_governed("D-1", "says", "was"), true},
           {not_governed("D-1, D-2 and D-3", "says", "was"), true},  // the choices do not follow the count
           {not_governed("D-1 and 4 more", "say", "were"), true},
           {not_governed("D\u20131", "says", "was"), true},
           {not_governed("D\uFF0D\uFF11", "says", "was"), true},  // a fullwidth dash and a fullwidth digit
           {not_governed("D\u20431", "says", "was"), false},
           {not_governed("d-1", "says", "was"), false},
           {not_governed("D-\u00B2", "says", "was"), false},
           {not_governed("D-1 and D-2 and D-3", "say", "were"), false},
           {not_governed("D-1,", "says", "was"), false},
           {duplicate(".ai/DECISIONS-LEDGER.md", "lines 3 (and `7`)"), true},
           {duplicate("", "lines 3"), false},
           {duplicate(std::string(221, 'p'), "lines 3"), false},
           {"", false},
       })
    EXPECT_EQ(is_record_problem_notice(c.line), c.notice) << c.line;
}

// Each copy brings its own separator, so the caller supplies the first item: "D-1" followed by two
// copies of ", D-1" gives three ids. Zero copies give an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Lines built to make a backtracking matcher retry its slots and repetitions over and over: long
// id lists, long digit runs, slots full of the text that follows them. They must still get the
// exact answer (a benchmark, not this test, watches the time).
TEST(OldRecordProblemNotices, AnswerExactlyOnLinesBuiltToForceRetries) {
  const std::string not_governed_tail = not_governed("", "say", "were");
  const std::string many_ids = "D-1" + repeated(", D-1", 50000);
  // Starts with a space, like the other two tails, so it can follow an id list directly.
  const std::string cycle_tail =
      " supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line \u2014 so none "
      "can be in force, because a commitment cannot both replace and be replaced by another. None binds, and none is "
      "deleted. This is almost always a typo in a `Supersedes` id; correct it on one of them so the chain runs in a "
      "single direction, and the survivors bind again.";
  const std::string spelled =
      " name one identity written more than one way in p (q); the container admits exactly "
      "one exact form per decision (`D-001`, `D-002`, \u2026), so these are one identity the "
      "product cannot disambiguate, and neither binds. They hold the same position. Rewrite "
      "them to a single exact id, or give one a fresh, unused id.";
  // `name` is what a failure prints, because the lines themselves can run to hundreds of thousands
  // of characters.
  struct Case {
    std::string name, line;
    bool notice;
  };
  // The slot cases sit on their limits: 110 copies of " (" make 220 characters and 150 copies of
  // "). (" make 600, so both just fit, while 601 is refused. A line feed in a slot fails because
  // "." does not match it; a carriage return passes. For the long lines expected to match, the
  // answer also shows that no PCRE2 limit was hit, since that would read as no match.
  for (const Case& c : std::initializer_list<Case>{
           {"a long id list", many_ids + " and 9 more" + not_governed_tail, true},
           {"a long id list cut short", many_ids + " and 9 more" + not_governed_tail.substr(0, 200), false},
           {"a long id list ending in a comma", many_ids + "," + not_governed_tail, false},
           {"a long cycle", many_ids + " and D-2" + cycle_tail, true},
           {"a long digit run", "D-" + std::string(200000, '7') + cycle_tail, true},
           {"a long digit run with a letter at its end", "D-" + std::string(200000, '7') + "x" + cycle_tail, false},
           {"a long spelling list", "D-1" + repeated(" and D\u20131", 30000) + spelled, true},
           {"a long spelling list with one comma", "D-1" + repeated(" and D-1", 30000) + ", D-2" + spelled, false},
           {"slots full of their own terminators", duplicate(repeated(" (", 110), repeated("). (", 150)), true},
           {"slots at their bounds", duplicate(std::string(220, 'p'), std::string(600, 'o')), true},
           {"a second slot one over its bound", duplicate("p", std::string(601, 'o')), false},
           {"a line feed inside a slot", duplicate("a\nb", "lines 3"), false},
           {"a carriage return inside a slot", duplicate("a\rb", "lines 3"), true},
           {"terminators repeated past every bound", duplicate(repeated(" (x", 5000), "y"), false},
           {"bytes that are not UTF-8 in a slot", duplicate("a\xff", "lines 3"), false},
       })
    EXPECT_EQ(is_record_problem_notice(c.line), c.notice) << c.name;
}

TEST(OldRecordProblemClasses, FollowTheirUnicodeCategories) {
  // U+0600 is here for the format category alone and U+FE0F for the default-ignorable property
  // alone, so losing either half of the class would show.
  for (const char* invisible : {"\u200B", "\u00AD", "\uFEFF", "\u2060", "\uFE0F", "\U000E0041", "\u0600"})
    EXPECT_TRUE(is_invisible_by_category(invisible)) << invisible;
  // The no-break space and the blank Braille pattern look empty but belong to neither property:
  // one is a space separator, the other a symbol.
  for (const char* visible : {"\u00A0", "\u2800", "a"}) EXPECT_FALSE(is_invisible_by_category(visible)) << visible;

  // The four bytes are the dash, the space and two stars; "N" ends the run.
  EXPECT_EQ(leading_punctuation_run("- **Now held:**"), 4u);
  EXPECT_EQ(leading_punctuation_run("\u201Cquoted\u201D"), 0u);
  EXPECT_EQ(leading_punctuation_run("12. item"), 0u);
  // The ASCII quote counts as punctuation, unlike the typographic one two checks above, so quote,
  // dash and space add up to 3.
  EXPECT_EQ(leading_punctuation_run("\"- x"), 3u);

  EXPECT_EQ(last_word_run("**Now held:**"), "Now held");
  EXPECT_FALSE(last_word_run("**: :**"));
  // The no-break space splits the text into two runs, and the later one is returned.
  EXPECT_EQ(last_word_run("a\u00A0b"), "b");
  // Trailing spaces stay in the result, so a caller that wants bare words has to trim them.
  EXPECT_EQ(last_word_run("x: ends in spaces  "), "ends in spaces  ");
}

}  // namespace
}  // namespace morvik::engine::ledger::old_regex
