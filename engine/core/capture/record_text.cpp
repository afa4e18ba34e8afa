/*
 * Builds the text a capture puts in the ledger or shows the person: the record block, the short
 * heading it opens with, and the refusal given at the commitment limit. Each function only returns
 * a string, with no file access and no shared state, so the decision to record or refuse belongs
 * to the caller. render_record takes its heading from heading_summary, which measures length in
 * UTF-16 code units while working on decoded characters. Empty answers pass through one shared
 * placeholder, so their labels still carry a value.
 */
#include "engine/core/capture/record_text.hpp"

#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine {
namespace {

// Written in place of an empty optional answer, so a reader can tell "asked and left blank" from a
// label that was lost.
constexpr std::string_view k_not_stated = "\u2014 not stated \u2014";

std::string or_not_stated(const std::string& value) { return value.empty() ? std::string(k_not_stated) : value; }

// UTF-16 code units one character takes: 2 above U+FFFF, where a surrogate pair is needed,
// otherwise 1. Counting this way keeps the cut in step with ledger::utf16_length, which decides
// whether to cut at all.
std::size_t units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

// Decodes to characters first, so neither the sentence search nor the cut can split a UTF-8
// sequence. For example "Use tabs. Not spaces." gives "Use tabs", and text with no sentence end is
// taken whole.
std::string heading_summary(std::string_view now) {
  const ledger::Text text = ledger::to_text(now);
  std::size_t end = text.size();
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char32_t before = text[i - 1];
    // The mark ends a sentence only when white space follows it, so the point in "v1.2" does not
    // cut the heading. The end is the index of that white space, which keeps the mark itself in
    // the sentence.
    if ((before == U'.' || before == U'!' || before == U'?') && ledger::is_js_space(text[i])) {
      end = i;
      break;
    }
  }
  ledger::Text sentence(ledger::trim_js(ledger::TextView(text).substr(0, end)));
  if (ledger::utf16_length(sentence) <= 88) {
    // Only one full stop is dropped; "!" and "?" stay because they carry meaning in a heading. The
    // emptiness test must come first, since back() on an empty text is undefined.
    if (!sentence.empty() && sentence.back() == U'.') sentence.pop_back();
    return ledger::to_utf8(sentence);
  }
  // A sentence of 86 to 88 units was already returned whole, so only 89 or more gets here. At most
  // 85 units are kept, leaving room for the ellipsis. A two-unit character that would reach 86 is
  // left out entirely: with 84 counted, the next such character stops the loop.
  std::size_t kept = 0;
  std::size_t count = 0;
  while (kept < sentence.size() && count + units(sentence[kept]) <= 85) count += units(sentence[kept++]);
  sentence.resize(kept);
  std::size_t last_space = ledger::Text::npos;
  // Finds the last white space inside the kept part, then backs over the whole run so that no
  // blank stands before the ellipsis. Whatever follows that space is dropped, even a word that
  // happens to end exactly at the cut.
  for (std::size_t i = 0; i < sentence.size(); ++i) {
    if (ledger::is_js_space(sentence[i])) last_space = i;
  }
  // With no white space at all, as in one very long word, the text stays cut at the unit limit.
  if (last_space != ledger::Text::npos) {
    std::size_t run = last_space;
    while (run > 0 && ledger::is_js_space(sentence[run - 1])) --run;
    sentence.resize(run);
  }
  return ledger::to_utf8(sentence) + "\u2026";
}

// Lays the block out as fixed labels in a fixed order. The labels are what readers of the ledger
// match on, so rewording one changes what can be read back. The leading line feed separates the
// block from the text it is appended to.
std::string render_record(std::string_view id, const CorrectionRecord& r) {
  const std::string i(id);
  std::string out = "\n### " + i + " \u2014 " + heading_summary(r.now) + "\n\n";
  out += "- **Status:** ";
  // Only "locked" gets the binding wording, and it repeats the id so that a reader can search for
  // a later record superseding it. Every other status is printed as given and described as not
  // binding.
  out += r.status == "locked" ? "locked \u2014 in force *unless* a later record below says `Supersedes: " + i +
                                    "`, or the \"Holds until\" date above has passed. Search this file for `" + i +
                                    "` before relying on it."
                              : r.status + " \u2014 informs, does not bind";
  out += "\n- **Warrant:** ";
  // Only "decided" claims standing; any other warrant value is printed as "stated", the weaker
  // reading.
  out += r.warrant == "decided"
             ? "**decided** \u2014 stated by a person who asserted standing to decide it. That standing is recorded as "
               "they gave it; Morvik has no roster and does not verify it"
             : "**stated** \u2014 an unratified suggestion; it informs, it does not bind";
  out += "\n- **Subject:** " + r.about + "\n";
  // The one label left out when empty: a placeholder here would put a Supersedes label on a record
  // that replaces nothing.
  if (!r.supersedes.empty()) {
    out += "- **Supersedes:** " + r.supersedes +
           " \u2014 that commitment is no longer in force. It is NOT deleted:\n  read it above to see what was "
           "previously held and why, so the same ground is not re-covered.\n";
  }
  out += "- **The product said:** " + r.product_said + "\n";
  out += "- **Now held:** " + r.now + "\n";
  out += "- **Reason:** " + or_not_stated(r.why) + "\n";
  out += "- **Applies when:** " + or_not_stated(r.when) + "\n";
  // An empty end date gets its own wording, because having no date is an answer in itself and not
  // a missing one.
  out += "- **Holds until:** " + (r.until.empty() ? std::string("\u2014 no end date was set \u2014") : r.until) + "\n";
  out += "- **Recorded by:** " + r.by + " \u2014 **Standing:** " + or_not_stated(r.standing) + "\n";
  out += "- **At:** " + r.at + "\n";
  out += "- **Recorded through:** the capture act (`brain:correct`)\n";
  // Both return fields start as not yet observed for every new record, since a return can only
  // come in later work.
  out += "- **Capture evidence:** effort " + or_not_stated(r.effort) + "; useful to the recorder: " + r.useful +
         "; separate documentation act required: " + (r.separate_act ? "**yes**" : "no") +
         "; returned: \u2014 not yet observed \u2014; return accepted: \u2014 not yet observed \u2014\n";
  return out;
}

// Words the refusal but does not compare the two counts; the caller has already found the limit
// reached. With 100 active and a limit of 100 it says that recording one more would make 101. The
// limit is inserted wherever admission is meant, while the range given for `presenceLimit` is
// literal text and does not follow the argument.
std::string limit_refusal_text(std::uint64_t active, std::uint64_t limit, std::string_view ledger) {
  const std::string a = std::to_string(active);
  const std::string l = std::to_string(limit);
  const std::string lines[] = {
      "This repository already holds " + a + " active binding commitment(s), and the limit for this",
      "pre-1.0 product is " + l + ". Recording this one would make " + std::to_string(active + 1) +
          ", so it was refused.",
      "",
      "  NOTHING was written. The ledger is byte-for-byte what it was, no agent surface was refreshed,",
      "  and all " + a + " commitment(s) you already hold are still in force and still carried exactly",
      "  as before. Nothing has been dropped, hidden or summarised away.",
      "",
      "  This is a bound on what Morvik can honestly promise, not a judgement about this repository.",
      "  Reaching " + l + " is a lawful state and not a fault \u2014 a repository at the limit is working.",
      "  Beyond the current bounded model this product cannot guarantee that every commitment you hold",
      "  is genuinely in front of the next agent at the point of work, and recording one more would mean",
      "  holding you to something the product could not stand behind. Refusing is the honest answer;",
      "  accepting it and quietly failing to carry it is not.",
      "",
      "  What a person with standing can do \u2014 and each of these actually changes the count:",
      "",
      "    SUPERSEDE       Record this commitment with `--supersedes D-NNN`, naming an ACTIVE commitment",
      "                    it replaces. The predecessor stays in the file and stays legible, the new one",
      "                    is admitted, and the active count does not move \u2014 so this is the remedy that",
      "                    works immediately, at the limit, every time. Superseding a record that is not",
      "                    in force would still make one more and is refused; a name that matches no",
      "                    record is refused before anything is counted.",
      "    LET LAPSE       A commitment recorded with `--until <date>` leaves the active set when that",
      "                    date passes \u2014 set by the person who made it, and then named as lapsed, never",
      "                    dropped. There is no command that expires an existing commitment now, so this",
      "                    frees a place when a date already set arrives, not on demand.",
      "    RETIRE BY HAND  The ledger is yours to edit. Taking a commitment out of force in the file \u2014",
      "                    the product invites exactly this \u2014 frees its place, and its text stays legible",
      "                    as history.",
      "",
      "  What does NOT make room, and is not offered here as if it did:",
      "    - Settling a conflict (rival successors, a supersession cycle, a duplicated id) frees no",
      "      place: a conflicted group binds nothing, so resolving it makes the survivor bind and the",
      "      count go UP, not down \u2014 at the limit the resolving record is itself refused. Settle a",
      "      conflict because it is a conflict, shown in the record and by `check:record`, not to make room.",
      "    - Narrowing a commitment's scope changes how many bytes it costs on a surface, not whether it",
      "      counts: a narrower commitment is still one commitment.",
      "",
      "  A separate setting, `presenceLimit` in tools/brain/brain-kit.json (a whole number, 1 to 100), governs how",
      "  many of your in-force commitments each agent surface carries each turn. It does NOT change this",
      "  admission limit of " + l + ", and raising it carries more onto every surface at a real cost in",
      "  UTF-8 bytes per turn \u2014 the full set is tens of kilobytes per surface and scales with how much",
      "  each record says \u2014 so it is a presence-budget choice, not a way past this limit.",
      "",
      "  Morvik will not choose for you, and it recommends deleting nothing: none of the acts above",
      "  removes a single line from " + std::string(ledger) + ", and this product has no act that erases a commitment.",
  };
  std::string out;
  for (const std::string& line : lines) {
    // The separator goes before every line except the first, so the text ends without a line feed
    // and its blank lines are kept.
    if (!out.empty() || &line != &lines[0]) out += "\n";
    out += line;
  }
  return out;
}

}  // namespace morvik::engine
