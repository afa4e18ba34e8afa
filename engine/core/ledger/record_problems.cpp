/*
 * Tells whether a line is, in full, one of the fixed notices about record problems, and answers a
 * few questions about characters and word runs in text. The notices are built once as small
 * pattern trees, and a matcher made for the line runs each tree over it until one reaches the end.
 * Text is checked to be valid UTF-8 before it is decoded, because offsets are expected to fall on
 * character boundaries. Beyond ASCII and two common dashes, character classes come from ICU.
 */
#include "engine/core/ledger/record_problems.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text/icu.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine::ledger {
namespace {

// A notice line is matched by a small pattern language run over sets of positions: every step
// takes the set of byte offsets the pattern so far can end at and gives the set after the next
// element. Nothing is retried, so a line costs time in proportion to its length (the slots are
// bounded, and a repetition visits each offset once), however it is built.
struct Node;
using Seq = std::vector<Node>;
// One element of a pattern, where `kind` decides which of the other fields have meaning. A node
// holds sequences of nodes, which is possible because a `std::vector` may be named over a type
// that is still incomplete.
struct Node {
  enum class Kind { literal, dash, digits, any, choice, repeat } kind;
  std::string text;              // literal: the exact bytes
  std::size_t min = 0, max = 0;  // any: characters (min 0 or 1); repeat: the least count (0 or 1)
  std::vector<Seq> options;      // choice: the alternatives; repeat: the body alone
};
using Positions = std::vector<std::size_t>;  // ascending, without repeats

Seq lit(std::string text) { return {Node{.kind = Node::Kind::literal, .text = std::move(text)}}; }
Seq digits() { return {Node{.kind = Node::Kind::digits}}; }
Seq any(std::size_t min, std::size_t max) { return {Node{.kind = Node::Kind::any, .min = min, .max = max}}; }
// Joins the parts into one flat sequence. The parts are copied, as an initializer list gives only
// const access to them.
Seq cat(std::initializer_list<Seq> parts) {
  Seq out;
  for (const Seq& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Seq choice(std::vector<Seq> options) { return {Node{.kind = Node::Kind::choice, .options = std::move(options)}}; }
Seq one_of(std::initializer_list<const char*> words) {
  std::vector<Seq> options;
  for (const char* word : words) options.push_back(lit(word));
  return choice(std::move(options));
}
// The empty alternative returns the starting offsets unchanged, which is what makes the body
// optional.
Seq maybe(Seq body) { return choice({std::move(body), {}}); }
// `min` is tested only against 0, so any other value means "at least one round".
Seq repeat(Seq body, std::size_t min) {
  return {Node{.kind = Node::Kind::repeat, .min = min, .options = {std::move(body)}}};
}

// "D", a hyphen-like dash, then decimal digits of any script.
Seq id() { return cat({lit("D"), {Node{.kind = Node::Kind::dash}}, digits()}); }
// "D-1", "D-1, D-2 and D-3", "D-1 and 4 more".
Seq id_list() {
  return cat({id(), repeat(cat({lit(", "), id()}), 0),
              maybe(cat({lit(" and "), choice({id(), cat({digits(), lit(" more")})})}))});
}

bool is_dash(char32_t c) { return c == U'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFF0D; }
bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  // These two dashes are no digits, so the answer is known without a call to ICU.
  if (c == 0x2013 || c == 0x2014) return false;
  return morvik::text::libicu().char_type(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

class Matcher {
 public:
  // One slot more than there are bytes, so the end of the text has an index too. Only the first
  // byte of a character gets its index and the other bytes keep 0: "aéb" gives 0, 1, 0, 2, 3.
  // Offsets looked up here must therefore lie on character boundaries.
  explicit Matcher(std::string_view text) : text_(text), chars_(text.size() + 1, 0) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
      chars_[i] = count++;
      i += text::decode_utf8_at(text, i).length;
    }
    chars_[text.size()] = count;
  }

  // Feeds the ends of one element to the next as its starts. An empty set cannot recover, so the
  // rest of the sequence is skipped; an empty sequence returns `at` as it came.
  Positions run(const Seq& seq, Positions at) const {
    for (const Node& node : seq) {
      if (at.empty()) break;
      at = step(node, at);
    }
    return at;
  }

 private:
  // Expects ascending starts without repeats and returns ends in the same form. The `any` and
  // `digits` walks and the caller's look at the last offset all depend on that order.
  Positions step(const Node& node, const Positions& at) const {
    Positions out;
    switch (node.kind) {
      case Node::Kind::literal:
        // The same length is added to each start, so the ends are already in order and the sorting
        // below is not needed.
        for (std::size_t p : at)
          if (text_.substr(p).starts_with(node.text)) out.push_back(p + node.text.size());
        return out;
      case Node::Kind::dash:
        // A character ends no later than the next start begins, so here too the order holds by
        // itself.
        for (std::size_t p : at) {
          if (p == text_.size()) continue;
          const text::Utf8Char c = text::decode_utf8_at(text_, p);
          if (is_dash(c.value)) out.push_back(p + c.length);
        }
        return out;
      case Node::Kind::digits: {
        // A start inside a run already walked adds nothing the earlier start did not.
        std::size_t walked = 0;
        for (std::size_t p : at) {
          if (p < walked) continue;
          while (p < text_.size()) {
            const text::Utf8Char c = text::decode_utf8_at(text_, p);
            if (!is_decimal_digit(c.value)) break;
            p += c.length;
            // The end after each digit is kept, not just the last: from offset 2 in "D-12" the
            // ends are 3 and 4, and the next element decides which of them fits. The start is
            // never added, so at least one digit is required.
            out.push_back(p);
          }
          walked = std::max(walked, p);
        }
        break;
      }
      case Node::Kind::any: {
        // Any characters but a line feed, between min and max of them; a later start reaches
        // further, so each walk resumes where the last one stopped.
        std::size_t walked = 0;
        for (std::size_t p : at) {
          if (node.min == 0) out.push_back(p);
          // The limit counts characters, not bytes, so a path with accented letters gets the same
          // allowance as a plain one.
          const std::size_t limit = chars_[p] + node.max;
          // On "abcdef" with a maximum of 3 and starts 0 and 2, the first walk adds 1, 2 and 3;
          // the second resumes at 3 and adds 4 and 5. Restarting at 2 would find offset 3 again.
          std::size_t q = std::max(p, walked);
          while (q < text_.size() && chars_[q] < limit && text_[q] != '\n') {
            q += text::decode_utf8_at(text_, q).length;
            out.push_back(q);
          }
          walked = std::max(walked, q);
        }
        break;
      }
      case Node::Kind::choice:
        for (const Seq& option : node.options) {
          // Each alternative begins from the same starts. Two of them can end at one offset, and
          // the sort at the end removes that repeat.
          const Positions ends = run(option, at);
          out.insert(out.end(), ends.begin(), ends.end());
        }
        break;
      case Node::Kind::repeat: {
        // One flag for each offset and one for the end of the text. An offset enters the frontier
        // only once, which is what ends the loop even if the body could match without advancing.
        std::vector<bool> seen(text_.size() + 1, false);
        // With a minimum of 0, no round at all is a valid result, so the starts are ends already.
        // With 1, a start must stay unmarked, as it may count only if some round ends there.
        if (node.min == 0)
          for (std::size_t p : at) seen[p] = true;
        if (node.min == 0) out = at;
        // Each round runs the body from newly found offsets only. In "D-1, D-2, D-3", repeating ",
        // " and an id from offset 3 reaches 8, then 13, and the next round finds nothing.
        for (Positions frontier = run(node.options.front(), at); !frontier.empty();) {
          Positions fresh;
          for (std::size_t p : frontier)
            if (!seen[p]) {
              seen[p] = true;
              fresh.push_back(p);
            }
          out.insert(out.end(), fresh.begin(), fresh.end());
          frontier = fresh.empty() ? Positions{} : run(node.options.front(), fresh);
        }
        break;
      }
    }
    std::ranges::sort(out);
    // `std::unique` drops only neighbouring repeats, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::string_view text_;
  std::vector<std::uint32_t> chars_;  // at each character's first byte (and the end), its index
};

// Shared by the two notices about one identity held by several records; `cat` copies it into each.
const Seq& same_or_different() {
  static const Seq seq = one_of({"the same position", "DIFFERENT positions"});
  return seq;
}

// Literals are compared byte for byte, so a change to the wording of a notice must be made here as
// well or the line is no longer recognised. The choices are independent of each other: singular
// and plural forms may mix, and an id that occurs twice in a notice need not be the same id. The
// order of the patterns does not affect the answer, since one full match is enough.
std::vector<Seq> notice_patterns() {
  // Commas only, without the "and" ending of `id_list`, as in "D-10, D-9 were recorded".
  const Seq ids_with_commas = cat({id(), repeat(cat({lit(", "), id()}), 0)});
  return {
      lit("**The record has problems you should know about before you rely on it:**"),
      cat({lit("\u2026and **"), digits(), lit(" more record problem(s)**, not listed here. They are in `"), any(1, 220),
           lit("`; run `node tools/brain/check-record.mjs` to see the whole list. The block is bounded so a long list "
               "of "
               "problems cannot be paid for out of every agent's attention on every turn.")}),
      cat({id(), lit(" appears more than once in "), any(1, 220), lit(" ("), any(1, 600),
           lit("). A record id is a stable name; two records sharing one make every reference to it ambiguous, so "
               "neither binds. They hold "),
           same_or_different(),
           lit(". Give one of them a fresh, unused id \u2014 the product will not choose, and it deletes nothing.")}),
      cat({id(), repeat(cat({lit(" and "), id()}), 1), lit(" name one identity written more than one way in "),
           any(1, 220), lit(" ("), any(1, 600),
           lit("); the container admits exactly one exact form per decision (`D-001`, `D-002`, \u2026), so these are "
               "one identity the product cannot disambiguate, and neither binds. They hold "),
           same_or_different(), lit(". Rewrite them to a single exact id, or give one a fresh, unused id.")}),
      cat({id_list(), lit(" "), one_of({"says", "say"}), lit(" \"locked\" but "), one_of({"was", "were"}),
           lit(" not recorded through the capture act, so there is no actor behind it and no asserted standing. It is "
               "kept and readable, but it is not shown above as binding. If it names who decided it, it is still their "
               "record: derive from it and cite it rather than asking them again. To make it bind, record it with "
               "`brain:correct` naming who holds it.")}),
      cat({id(),
           lit("'s heading and its own `Now held` line do not agree. The heading is the line a person scans first and "
               "the product renders it as a SHORTENED form of what is held, so it should always be the beginning of "
               "that text; here it says something else. Every command reads the field, a reader reads the heading, and "
               "one of them is telling someone the wrong thing. Open "),
           id(),
           lit(" in your record and make the two agree, or re-record it with `brain:correct` so both move together. "
               "(Neither text is quoted here: a finding is itself a surface, and a record that does not bind must not "
               "reach one through the report about it.)")}),
      cat({id(),
           lit(" is recorded as IN FORCE (status locked, warrant decided), but its own Status/Warrant line is not what "
               "the product writes for a binding record \u2014 \""),
           any(0, 240),
           lit("\". Those sentences are the file's cold-read instructions, meant to be trusted without the tooling, so "
               "a reader may be told this commitment does not bind while every machine surface still counts it as "
               "binding. If it really was retired, record that with a later record that says `Supersedes: "),
           id(), lit("`; if not, restore the line the product renders.")}),
      cat({id_list(),
           lit(" supersede each other in a cycle \u2014 each names another of them in its `Supersedes` line \u2014 so "
               "none can be in force, because a commitment cannot both replace and be replaced by another. None binds, "
               "and none is deleted. This is almost always a typo in a `Supersedes` id; correct it on one of them so "
               "the chain runs in a single direction, and the survivors bind again.")}),
      cat({id_list(), lit(" "), one_of({"was", "were"}), lit(" superseded, but the record that replaced "),
           one_of({"it has", "them have"}), lit(" since lapsed or fallen into a supersession cycle \u2014 so "),
           one_of({"its", "their"}), lit(" replacement no longer holds, and nothing now carries the position "),
           one_of({"it", "they"}), lit(" held. This is the silent vanishing the product exists to prevent, so "),
           one_of({"it is", "they are"}),
           lit(" named rather than dropped; whether the original still applies is yours to decide, not the product's, "
               "so "),
           one_of({"it is", "they are"}), lit(" withheld rather than revived. Re-affirm "), one_of({"it", "them"}),
           lit(" with `brain:correct` if the original still applies, or record what holds now.")}),
      cat({ids_with_commas, lit(" "), one_of({"was", "were"}),
           lit(" recorded through the capture act as a PROPOSAL \u2014 a suggestion that informs and does not bind "
               "\u2014 and "),
           one_of({"has", "have"}),
           lit(" since been marked binding by hand: a `Status: locked` or a `Warrant: decided` that this install never "
               "witnessed, and that the capture act never writes without the asserted standing that makes a commitment "
               "bind. The ledger is yours to edit; that is not in question. But a hand-typed marker carries no "
               "standing, so "),
           one_of({"it is", "they are"}),
           lit(" kept and readable and NOT treated as binding, nor shown to any agent as settled. To make "),
           one_of({"it", "them"}),
           lit(" bind, record the position with `brain:correct \u2026 --standing \"<who holds it>\"` (add "
               "`--supersedes "),
           id(),
           lit("` to retire the proposal) \u2014 a governed admission is the one act that turns a proposal into a "
               "commitment. This is tamper-EVIDENCE, not proof of intent: the witness cannot say who edited the file, "
               "only that the binding marker was not there at capture.")}),
      cat({ids_with_commas, lit(" "), one_of({"was", "were"}),
           lit(" captured here with a different recorder or a different asserted standing from the one now in the "
               "file. Every agent surface presents these as recorded by a named person who asserted the standing to "
               "make them, and that sentence is not true of the values there now. Restore the attribution from version "
               "control, or record the position afresh under the name of whoever actually holds it.")}),
  };
}

// Built on the first call and kept for the rest of the program, so later lines pay only for
// matching. The language makes this first initialisation happen once even with several threads.
const std::vector<Seq>& notices() {
  static const std::vector<Seq> list = notice_patterns();
  return list;
}

bool is_letter_or_number(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  if (c == 0x2013 || c == 0x2014) return false;
  // All number categories count, not just decimal digits. Combining marks belong to neither group,
  // so an accent stored as a separate character is not a letter here.
  return (morvik::text::libicu().category_mask(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

// The whole line has to be a notice. Surrounding white space and one bullet are tolerated, but a
// notice with other text before or after it is not recognised.
bool is_record_problem_notice(std::string_view line) {
  // Trimmed as JavaScript trims (U+FEFF is white space here, U+0085 is not). A bullet is a "-" or
  // "*" followed by such white space; the "**" that opens the bold heading is none.
  std::string_view prepared = js_trim(line);
  if (prepared.size() > 1 && (prepared[0] == '-' || prepared[0] == '*') &&
      js_trim_start(prepared.substr(1)).size() < prepared.size() - 1)
    prepared = js_trim(prepared.substr(1));
  // Literals are compared as bytes while other elements step by characters; the two agree on
  // boundaries only in valid UTF-8.
  if (prepared.empty() || !text::is_valid_utf8(prepared)) return false;
  const Matcher matcher(prepared);
  for (const Seq& notice : notices()) {
    const Positions ends = matcher.run(notice, {0});
    // Ends are ascending, so the last one is the furthest, and comparing it alone shows whether
    // the pattern can cover the whole line.
    if (!ends.empty() && ends.back() == prepared.size()) return true;
  }
  return false;
}

// Meant for exactly one character: empty, malformed or longer text gives false, the last because
// the first character's length must equal the whole size.
bool is_invisible_by_category(std::string_view ch) {
  if (ch.empty() || !text::is_valid_utf8(ch)) return false;
  const text::Utf8Char c = text::decode_utf8_at(ch, 0);
  const auto code = static_cast<UChar32>(c.value);
  // ASCII and the en and em dashes hold no default-ignorable or format character.
  return c.length == ch.size() && code >= 0x80 && code != 0x2013 && code != 0x2014 &&
         (morvik::text::libicu().has_binary_property(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
          morvik::text::libicu().char_type(code) == U_FORMAT_CHAR);
}

// The result is a count of bytes, ready for `substr`. Spaces count as part of the run: "- **Note"
// gives 4. Text without a letter, number or curly double quote gives its full size, and malformed
// text gives 0.
std::size_t leading_punctuation_run(std::string_view text) {
  if (!text::is_valid_utf8(text)) return 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const text::Utf8Char c = text::decode_utf8_at(text, i);
    if (is_letter_or_number(c.value) || c.value == 0x201C || c.value == 0x201D) break;
    i += c.length;
  }
  return i;
}

// A run is letters and numbers together with the plain spaces among them, so "see: the plan (v2
// beta)." gives "v2 beta". The result is a view into `text` and lives only as long as those bytes;
// no run at all gives an empty optional.
std::optional<std::string_view> last_word_run(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  std::optional<std::string_view> last;
  std::size_t start = 0;
  bool in_run = false;
  for (std::size_t i = 0; i <= text.size();) {
    const text::Utf8Char c = i < text.size() ? text::decode_utf8_at(text, i) : text::Utf8Char{0, 1};
    const bool word = i < text.size() && is_letter_or_number(c.value);
    // Only U+0020 carries a run on; a tab or punctuation mark closes it. Spaces before the closing
    // character stay in the run, so "done ." gives "done" with its space.
    if (in_run && !word && !(i < text.size() && c.value == U' ')) {
      last = text.substr(start, i - start);
      in_run = false;
    }
    if (!in_run && word) {
      start = i;
      in_run = true;
    }
    i += c.length;
  }
  return last;
}

}  // namespace morvik::engine::ledger
