/*
 * Decides whether a correction typed by a person may become a record. The raw flag texts are first
 * searched for characters that would make stored and displayed text differ, then escaped, and from
 * there on the rules work on the escaped text. Rules run in a fixed order and the first one broken
 * gives the refusal, so a caller hears of one problem at a time. Only when all have passed are the
 * warrant and status derived and the record returned; nothing is written here.
 */
#include "engine/core/capture/admission.hpp"

#include <array>
#include <utility>

#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine {
namespace {

// Tab, line feed and carriage return are left out, so text of several lines passes. NUL is left
// out as well, because unsafe_text reports it under a code of its own.
bool is_control(char32_t c) {
  return (c >= 0x01 && c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}
// Covers the embedding, override and isolate controls as well as the invisible direction marks;
// letters of right-to-left scripts are not in these ranges.
bool is_bidi(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// These words only choose a better sentence. Any source other than "stated" is refused, listed
// here or not, so removing a row does not admit its word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> k_refused_sources = {{
    {"inferred", "an inference is not a correction \u2014 a commitment is an act of authority, never an observation"},
    {"observed", "an observed pattern is not a correction \u2014 no volume of observation produces a commitment"},
    {"diff", "a code change is evidence of an edit, not of a judgement; the artefacts already carry it"},
    {"behaviour", "behaviour is not consent \u2014 a correction exists only when a person deliberately expresses one"},
    {"retry", "a retry is not a correction; it says nothing about what the organisation now holds"},
    {"rejection", "rejecting an output is not a correction \u2014 it states nothing that could be returned later"},
}};
// A word listed here also becomes part of the refusal code, as in "subject-person", so renaming
// one changes the code that callers see.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> k_refused_subjects = {{
    {"fact",
     "a fact re-derivable from the artefacts is not admitted \u2014 the artefacts already carry it, and the record "
     "is of reasons and commitments"},
    {"preference",
     "a preference whose recurrence is negligible is not admitted \u2014 if it binds future work it is a "
     "`constraint`, and must be recorded as one"},
    {"person",
     "no assessment of an individual may ever be recorded \u2014 attribution is required, evaluation is forbidden, "
     "and that line may not be blurred"},
}};

// Matches the whole word exactly, case included. The view returned points at a string literal in
// the table and stays valid after the call.
template <std::size_t N>
std::optional<std::string_view> sentence_for(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                             std::string_view word) {
  for (const auto& [name, sentence] : table) {
    if (name == word) return sentence;
  }
  return std::nullopt;
}

AdmissionRefusal refused(std::string code, std::string sentence) {
  return {"refused", std::move(code), std::move(sentence)};
}

// The end date reads as a date and nothing after it.
bool is_plain_end_date(const std::string& until) {
  // Both sides are trimmed, so spaces around the date do no harm, but a parsed value that differs
  // from the whole text in any other way is turned down.
  const ledger::EndDate read = ledger::parse_end_date(ledger::to_text(until));
  return read.kind == ledger::EndDateKind::date &&
         ledger::trim_js(read.value) == ledger::trim_js(ledger::to_text(until));
}

}  // namespace

std::optional<UnsafeText> unsafe_text(std::string_view text) {
  // The tests run on code points, not bytes: the bytes that continue a UTF-8 character can lie
  // between 0x80 and 0x9F, and would be taken for control characters in ordinary accented text.
  const std::u32string chars = ledger::to_text(text);
  const auto any = [&](auto test) {
    for (char32_t c : chars) {
      if (test(c)) return true;
    }
    return false;
  };
  // Each test covers the whole text before the next begins, so the kind decides what is reported,
  // not the position: a text with a direction mark first and a bell later is reported as
  // "control-character".
  if (any([](char32_t c) { return c == 0; })) return UnsafeText{"nul-byte", "a NUL byte."};
  if (any(is_control)) {
    return UnsafeText{"control-character",
                      "a control character \u2014 an escape sequence, a bell, or another byte that is not text."};
  }
  if (any(is_bidi)) {
    return UnsafeText{"bidi-override",
                      "a bidirectional override character, which makes the text a reader SEES differ from the text "
                      "that is stored. (Hebrew, Arabic and every other right-to-left script are unaffected \u2014 "
                      "they need no override, and nothing here touches them.)"};
  }
  return std::nullopt;
}

std::string inert_capture_text(std::string_view text) { return escape_human_text(text, profiles::capture); }

std::variant<CorrectionRecord, AdmissionRefusal> admit_capture(const CorrectionInput& in) {
  // Pointers to the caller's strings, so nothing is copied. When several flags hold unsafe text,
  // the order here decides which one is named.
  const std::array<std::pair<std::string_view, const std::string*>, 12> flags = {{
      {"--source", &in.source},
      {"--about", &in.about},
      {"--product-said", &in.product_said},
      {"--now", &in.now},
      {"--why", &in.why},
      {"--when", &in.when},
      {"--by", &in.by},
      {"--standing", &in.standing},
      {"--supersedes", &in.supersedes},
      {"--until", &in.until},
      {"--effort", &in.effort},
      {"--useful", &in.useful},
  }};
  // This has to come before the escaping below, so that the search sees the characters as they
  // were given.
  for (const auto& [flag, value] : flags) {
    if (const auto unsafe = unsafe_text(*value)) {
      return refused("unsafe-text-" + std::string(unsafe->code),
                     std::string(flag) + " contains " + std::string(unsafe->phrase) +
                         "\n\n  NOTHING was recorded. Remove it and record the correction again \u2014 a governed "
                         "record must read to a person exactly as it is stored, or it is not evidence of anything.");
    }
  }

  // `source` is needed for the rules alone and has no place in the record. The four texts escaped
  // after the record stay local until their own rules have passed.
  const std::string source = inert_capture_text(in.source);
  const std::string about = inert_capture_text(in.about);
  CorrectionRecord r{.about = about,
                     .product_said = inert_capture_text(in.product_said),
                     .now = inert_capture_text(in.now),
                     .by = inert_capture_text(in.by),
                     .standing = inert_capture_text(in.standing),
                     .why = inert_capture_text(in.why),
                     .when = inert_capture_text(in.when),
                     .at = inert_capture_text(in.at)};
  const std::string supersedes = inert_capture_text(in.supersedes);
  const std::string until = inert_capture_text(in.until);
  const std::string effort = inert_capture_text(in.effort);
  const std::string useful = inert_capture_text(in.useful);

  if (source.empty()) {
    return refused("source-undeclared",
                   "no --source was declared. A correction is admitted only when a person deliberately expressed it; "
                   "the product may not assume that on their behalf.");
  }
  // "diff" gets its sentence from the table and an unlisted word gets the general one, both under
  // the same code.
  if (source != "stated") {
    const auto sentence = sentence_for(k_refused_sources, source);
    return refused("not-a-human-act",
                   sentence ? std::string(*sentence) : "--source '" + source + "' is not a deliberate human act");
  }
  if (r.product_said.empty()) {
    return refused("no-product-assertion",
                   "--product-said is required: a correction is a correction OF something the product stated. If the "
                   "product stated nothing, there is nothing here to correct.");
  }
  if (r.now.empty())
    return refused("no-corrected-position", "--now is required: the position the organisation now holds.");
  if (r.by.empty()) {
    return refused("no-actor", "--by is required: a commitment with no one behind it has no standing to have.");
  }
  // Three steps: no subject, a subject refused for a stated reason, then any other word. The table
  // has to be asked before the general check, which would otherwise answer "fact" with
  // "subject-unknown".
  if (about.empty()) return refused("subject-undeclared", "no --about was declared. Admitted: constraint, decision.");
  if (const auto sentence = sentence_for(k_refused_subjects, about))
    return refused("subject-" + about, std::string(*sentence));
  if (about != "constraint" && about != "decision") {
    return refused("subject-unknown",
                   "--about '" + about + "' is not an admitted subject. Admitted: constraint, decision.");
  }
  // The kind is "failed" here, not "refused": the time does not come from one of the flags listed
  // above, so there is no flag to name.
  if (r.at.empty()) return AdmissionRefusal{"failed", "no-timestamp", "a record must carry the time it was made."};
  // Effort may be left out and then stays empty in the record, whereas an empty `useful` is stored
  // as "unknown".
  if (!effort.empty() && effort != "low" && effort != "moderate" && effort != "high") {
    return refused("effort-unknown", "--effort must be one of: low, moderate, high.");
  }
  if (!useful.empty() && useful != "yes" && useful != "no" && useful != "unknown") {
    return refused("useful-unknown", "--useful must be one of: yes, no, unknown.");
  }
  // Must stay ahead of the lapse check below, which relies on `until` being a readable date.
  if (!until.empty() && !is_plain_end_date(until)) {
    return refused("until-unparseable",
                   "--until expects a real calendar date like 2027-01-31, and nothing after it. A date nobody can read "
                   "is not a condition, and a date that is not on the calendar (a transposed day and month, say) is "
                   "worse than none: it would read as an expiry that never arrives.");
  }
  // Stored as its comparison key, not as typed. The rules below test the key, so a text whose key
  // is empty supersedes nothing.
  r.supersedes = ledger::to_utf8(ledger::ledger_compare_key(ledger::to_text(supersedes)));
  if (!r.supersedes.empty() && r.standing.empty()) {
    return refused("supersede-without-standing",
                   "superseding a commitment requires --standing. A suggestion may inform the organisation; it may not "
                   "retire what the organisation decided.");
  }
  // Lapsing is judged against the record's own time, not the clock, so the same input gets the
  // same answer whenever it is run. A past end date is refused only together with --supersedes;
  // alone it is admitted.
  if (!r.supersedes.empty() && !until.empty() && ledger::has_lapsed(ledger::to_text(until), ledger::to_text(r.at))) {
    return refused(
        "supersede-lapsed-on-arrival",
        "--supersedes with --until " + until + " would retire " + r.supersedes +
            " with a replacement that has already lapsed, leaving nothing in force where a commitment stood "
            "\u2014 the state the record check reports as blocking. Nothing was written. Record it without a "
            "past end date, or without --supersedes.");
  }
  // Standing alone settles both fields, so they agree: with it the record is "decided" and
  // "locked", without it "stated" and "proposed".
  const bool decided = !r.standing.empty();
  r.warrant = decided ? "decided" : "stated";
  r.status = decided ? "locked" : "proposed";
  r.until = until;
  r.effort = effort;
  r.useful = useful.empty() ? "unknown" : useful;
  r.separate_act = in.separate_act;
  return r;
}

}  // namespace morvik::engine
