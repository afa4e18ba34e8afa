/*
 * Turns the result of checking capture witnesses against the ledger's records into integrity
 * issues, at most one for each kind of finding, with all affected ids in it. The work runs in
 * three steps: gather the id lists, remove ids that a stronger finding already covers, then word
 * each list that is not empty. The lists build on one another, so their order matters: promoted
 * and attribution come first because later lists subtract them. The helpers above filter, sort and
 * join ids, and sentence() holds the prose for each kind. No state is kept between calls.
 */
#include "engine/core/ledger/provenance.hpp"

#include <algorithm>
#include <set>

#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/witness.hpp"

namespace morvik::engine::ledger {
namespace {

using Ids = std::vector<std::string>;

// Sorts in place by utf16_less on the decoded text, not by the bytes of the strings. UTF-16 order
// and UTF-8 byte order disagree once characters beyond U+FFFF meet ones from U+E000 up, so a plain
// std::sort could list such ids differently.
void sort_ids(Ids& ids) {
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::string& a, const std::string& b) { return utf16_less(to_text(a), to_text(b)); });
}

// `ids` without any id of the `excluded` lists, in order.
Ids leave_out(const Ids& ids, std::initializer_list<const Ids*> excluded) {
  // The excluded lists are merged into one set first, so an id named in several of them does no
  // harm. Duplicates in `ids` survive: A, B, A, C without B gives A, A, C.
  std::set<std::string> out_ids;
  for (const Ids* list : excluded) out_ids.insert(list->begin(), list->end());
  Ids out;
  for (const std::string& id : ids)
    if (!out_ids.contains(id)) out.push_back(id);
  return out;
}

// The counterpart of leave_out: keeps the ids that are also in `witnessed`, in the order of `ids`.
Ids witnessed_only(const Ids& ids, const Ids& witnessed) {
  const std::set<std::string> known(witnessed.begin(), witnessed.end());
  Ids out;
  for (const std::string& id : ids)
    if (known.contains(id)) out.push_back(id);
  return out;
}

// Chooses the singular or plural wording, so that one template serves both a single id and a list.
struct Words {
  bool one;
  std::string_view operator()(std::string_view singular, std::string_view plural) const {
    return one ? singular : plural;
  }
};

std::string join_ids(const Ids& ids) {
  std::string out;
  // Both arms of the conditional yield `out` itself, so the separator goes in before every id but
  // the first, and the id is then appended to the same string.
  for (std::size_t i = 0; i < ids.size(); ++i) (i ? out += ", " : out) += ids[i];
  return out;
}

// Builds the detail text for one kind. `ids` must not be empty, since front() is read before the
// kind is looked at; the caller skips empty lists. `kind` has to match one of the strings below
// exactly.
std::string sentence(std::string_view kind, const Ids& ids, std::string_view ledger) {
  const Words w{ids.size() == 1};
  const std::string list = join_ids(ids);
  // Commands quoted in the text take a single id. With A and B in the list, the sentence opens
  // with "A, B were" but the suggested command names A.
  const std::string& first = ids.front();
  std::string s;
  // The calls are chained with the comma operator, which evaluates left to right, so the parts
  // land in the order they are written.
  auto add = [&](std::string_view part) { s += part; };
  if (kind == "record-manually-promoted") {
    add(list), add(" "), add(w("was", "were")),
        add(" recorded through the capture act as a PROPOSAL \u2014 a suggestion that informs and does not bind "
            "\u2014 and "),
        add(w("has", "have")),
        add(" since been marked binding by hand: a `Status: locked` or a `Warrant: decided` that this install never "
            "witnessed, and that the capture act never writes without the asserted standing that makes a commitment "
            "bind. The ledger is yours to edit; that is not in question. But a hand-typed marker carries no standing, "
            "so "),
        add(w("it is", "they are")),
        add(" kept and readable and NOT treated as binding, nor shown to any agent as "
            "settled. To make "),
        add(w("it", "them")),
        add(" bind, record the position with `brain:correct \u2026 --standing \"<who holds it>\"` (add "
            "`--supersedes "),
        add(first),
        add("` to retire the proposal) \u2014 a governed admission is the one act that turns a proposal into a "
            "commitment. This is tamper-EVIDENCE, not proof of intent: the witness cannot say who edited the file, "
            "only that the binding marker was not there at capture.");
  } else if (kind == "record-capture-attribution-changed") {
    add(list), add(" "), add(w("was", "were")),
        add(" captured here with a different recorder or a different asserted standing from the one now in the "
            "file. Every agent surface presents these as recorded by a named person who asserted the standing to make "
            "them, and that sentence is not true of the values there now. Restore the attribution from version "
            "control, or record the position afresh under the name of whoever actually holds it.");
  } else if (kind == "record-capture-demoted") {
    // The caller removes promoted and attribution ids from this list, so no record is reported as
    // both promoted and demoted.
    add(list), add(" "), add(w("was", "were")),
        add(" captured as BINDING (a `Status: locked` this install witnessed) and "), add(w("has", "have")),
        add(" since been marked NON-binding by hand \u2014 a downgrade that removes "), add(w("it", "them")),
        add(" from the in-force set, so nothing now holds the organisation to "), add(w("it", "them")),
        add(". The ledger is yours to edit and this is not an accusation: an organisation may stand down a "
            "commitment it holds. It is recorded because it is the mirror of a promotion \u2014 a change to what "
            "BINDS, not a tidy of the prose \u2014 so no reader is told the binding status was unchanged when it was "
            "not. To retire "),
        add(w("it", "them")), add(" on the record instead, use `brain:correct --supersedes "), add(first), add("`.");
  } else if (kind == "record-capture-apparatus-changed") {
    add(list), add(" "), add(w("has", "have")),
        add(" had the Status or Warrant LINE \u2014 or the heading itself \u2014 edited since capture. Those lines are "
            "what this file tells a reader who opens it WITHOUT the tooling, and the product says that reading can be "
            "trusted, so a change to them changes what a person is told even when the machine state is untouched. "
            "Your ledger is yours to edit and this is not an accusation; it is recorded because the cold-read "
            "surface and the witnessed one no longer agree. Re-record it with `brain:correct` if the new wording is "
            "what you hold.");
  } else if (kind == "record-capture-binding-revised") {
    // Says that what binds may have changed through the expiry or supersession fields, which the
    // sentence for an ordinary revision denies. The two kinds must therefore not share an id.
    add(list), add(" "), add(w("has", "have")),
        add(" had an expiry or a supersession edited since capture \u2014 the two fields that change WHAT BINDS "
            "without changing this record's own status word. A `Holds until` date can take this commitment out of "
            "force, and a `Supersedes` line can take ANOTHER one out of force. It is reported separately from an "
            "ordinary revision so that no reader is told the binding status was unchanged when it was not.");
  } else if (kind == "record-capture-revised") {
    // Tells the reader that attribution, status, warrant, expiry and supersession are unchanged.
    // That claim rests on the caller having taken out the ids of the promoted, attribution,
    // demoted, apparatus and binding-revised lists; dropping one of those exclusions would make
    // this sentence contradict another finding.
    add(list), add(" "), add(w("was", "were")), add(" edited after being captured: what "),
        add(w("it holds", "they hold")),
        add(", its end date or what it supersedes is not what was witnessed at capture. Its attribution is unchanged, "
            "and the fields that decide whether it binds \u2014 its status, its warrant, its expiry and what it "
            "supersedes \u2014 are unchanged; each of those is reported separately when it moves, so this really is "
            "the benign case. Editing this file by hand is yours to do and nothing is wrong here \u2014 it is "
            "recorded so that anyone leaning on the capture-act provenance knows the record was revised afterwards. "
            "`brain:correct --supersedes` keeps both versions legible if you would rather the change be on the record "
            "itself.");
  } else if (kind == "record-capture-unevidenced") {
    add(list), add(" "), add(w("says it was", "say they were")),
        add(" recorded through the capture act, and this install holds no witness for "), add(w("it", "them")),
        add(". That is not an accusation: a record captured in another clone, on another machine, or before this "
            "tooling started witnessing looks exactly the same from here as one typed in by hand. The product cannot "
            "tell which, so it no longer says. (The witness is tamper-evidence, not a signature: it lives in "
            "tools/brain/brain-kit.json, in this repository, so anyone who can edit the record can mint one too.)");
  } else if (kind == "record-capture-apparatus-not-covered") {
    // Speaks of an existing witness, which is why the caller restricts this list to witnessed ids.
    // Nothing else is subtracted, so a record can appear here and under another kind as well.
    add(list), add(" "), add(w("was", "were")),
        add(" witnessed by an EARLIER install of this tooling, whose witness covers who recorded "),
        add(w("it", "them")), add(" and what "), add(w("it holds", "they hold")),
        add(" but NOT the Status and Warrant LINES a person reads when the tooling is not there. So the reading "
            "instructions beside "),
        add(w("that record", "those records")),
        add(" \u2014 the sentence telling you whether it is still in force \u2014 carry no tamper-evidence at all, and "
            "this report cannot tell you whether "),
        add(w("it has", "they have")),
        add(" been edited. Re-record with `brain:correct` to witness them under the current scheme. Nothing here says "
            "anything is wrong; it says what is not being checked.");
  } else if (kind == "record-capture-revised-unclassified") {
    // Kept apart from the ordinary revision because the text withholds the assurance given there
    // that the binding fields did not move.
    add(list), add(" "), add(w("has", "have")),
        add(" been edited since capture, and the witness held here is too old to say WHETHER the edit changed what "
            "binds. An ordinary revision and an edit that takes "),
        add(w("this commitment", "these commitments")),
        add(" \u2014 or another one \u2014 out of force look identical from here. That is why this is not reported as "
            "the benign case: the benign sentence would be an assertion this install cannot support. Compare the "
            "record against version control, then re-record with `brain:correct` so the next edit can be "
            "classified.");
  } else if (kind == "record-binds-unwitnessed") {
    // Meant for records that do not claim the capture act, whereas the unevidenced kind is worded
    // for those that do.
    add(list), add(" "), add(w("carries", "carry")),
        add(" the full apparatus that makes a commitment bind \u2014 a locked status, a decided warrant, a named "
            "recorder and an asserted standing \u2014 and this install holds no witness for "),
        add(w("it", "them")), add(" and "), add(w("it does", "they do")),
        add(" not claim the capture act either. This install witnesses its own captures, so a record it wrote would "
            "have one. That is not an accusation: a record written in another clone, or typed in deliberately, looks "
            "exactly the same from here. It is said because the alternative is silence \u2014 "),
        add(w("this record binds", "these records bind")),
        add(" and reaches every agent surface, and nothing else would tell you it has no provenance behind it. "
            "Re-record with `brain:correct` if you want it evidenced.");
  } else {  // record-witnessed-but-absent
    // This is the fallback as well as the last kind: a kind added to the caller's table without a
    // branch of its own would be described as a vanished record. It is also the one branch that
    // uses `ledger`.
    add(list), add(" "), add(w("was", "were")),
        add(" captured here through the capture act \u2014 this install holds a witness for "), add(w("it", "them")),
        add(" \u2014 but "), add(w("it is", "they are")), add(" no longer present in "), add(ledger),
        add(" at all. A record edited or masked in place still leaves a heading; "),
        add(w("this one has", "these have")),
        add(" vanished, which is why only the witness noticed. That is not an accusation \u2014 a bad merge, a revert, "
            "or a hand prune is the likeliest cause, and the ledger is yours \u2014 but a witnessed commitment should "
            "not silently disappear. Restore it from version control if the deletion was unintended, or, if it was "
            "meant, retire it on the record with `brain:correct --supersedes "),
        add(first),
        add("` so the history stays legible. (The witness is tamper-evidence, not a signature: anyone who can delete "
            "the record can delete its witness too.)");
  }
  return s;
}

}  // namespace

// Convenience overload: checks the stamp's witnesses against the records and hands the result on,
// so both entry points apply the same precedence and wording.
std::vector<IntegrityIssue> capture_provenance_findings(const JsValue* stamp, const std::vector<RecordFields>& records,
                                                        std::string_view ledger_label) {
  return capture_provenance_findings(check_capture_witnesses(stamp, records), records, ledger_label);
}

std::vector<IntegrityIssue> capture_provenance_findings(const CaptureProvenance& p,
                                                        const std::vector<RecordFields>& records,
                                                        std::string_view ledger_label) {
  // Records whose own fields show the problem, whatever the witness check found: locked and marked
  // as captured, but without a decided warrant, a stated recorder and a stated standing together.
  // For instance, a locked, captured record with a decided warrant and a blank standing lands
  // here.
  Ids structural;
  for (const RecordFields& r : records) {
    if (r.status != "locked" || !r.captured) continue;
    const bool apparatus = r.warrant == "decided" && states_something(r.by) && states_something(r.standing);
    // A record whose position is still a placeholder is passed over, even when its apparatus is
    // incomplete.
    if (apparatus || is_placeholder_position(r.position)) continue;
    structural.emplace_back(r.id);
  }

  // Joins the two sources of promotion and keeps an id once when both name it. The order they are
  // met in does not matter, because the list is sorted below.
  Ids promoted;
  for (const Ids* source : std::initializer_list<const Ids*>{&structural, &p.manually_promoted})
    for (const std::string& id : *source)
      if (std::find(promoted.begin(), promoted.end(), id) == promoted.end()) promoted.push_back(id);
  // A changed attribution takes precedence: an id in both lists is reported under attribution
  // alone of the two. This has to come before the lists below, which subtract the reduced
  // `promoted`.
  promoted = leave_out(promoted, {&p.attribution_changed});
  sort_ids(promoted);
  Ids attribution = p.attribution_changed;
  sort_ids(attribution);
  // From here on, each exclusion names lists that are already final, so moving a step up would
  // subtract something incomplete.
  Ids demoted = leave_out(p.demoted, {&promoted, &attribution});
  sort_ids(demoted);
  // Not reduced by the stronger lists, so an edited Status line is reported beside a promotion. An
  // id in manually_promoted, apparatus_changed and revised, and not in attribution_changed, yields
  // the first two findings and no ordinary revision.
  Ids apparatus = p.apparatus_changed;
  sort_ids(apparatus);
  Ids binding_revised = leave_out(p.binding_revised, {&promoted, &attribution, &demoted, &apparatus});
  sort_ids(binding_revised);

  // The order of this table is the order of the issues returned. The lists prepared above are
  // sorted, while those built here keep the order of the provenance result. The ordinary revision
  // subtracts the unreduced p.binding_revised; the reduced list would give the same answer, since
  // the ids missing from it are in the other excluded lists.
  const std::pair<std::string_view, Ids> lists[] = {
      {"record-manually-promoted", promoted},
      {"record-capture-attribution-changed", attribution},
      {"record-capture-demoted", demoted},
      {"record-capture-apparatus-changed", apparatus},
      {"record-capture-binding-revised", binding_revised},
      {"record-capture-revised",
       leave_out(p.revised, {&promoted, &attribution, &demoted, &apparatus, &p.binding_revised})},
      {"record-capture-unevidenced", leave_out(p.unevidenced, {&promoted, &attribution})},
      {"record-capture-apparatus-not-covered", witnessed_only(p.apparatus_not_covered, p.witnessed)},
      {"record-capture-revised-unclassified",
       leave_out(p.revised_unclassified, {&promoted, &attribution, &demoted, &apparatus})},
      {"record-binds-unwitnessed", leave_out(p.unwitnessed_binding, {&promoted, &attribution})},
      {"record-witnessed-but-absent", p.absent},
  };
  std::vector<IntegrityIssue> out;
  for (const auto& [kind, ids] : lists) {
    // Besides avoiding issues with no ids, this upholds the precondition of sentence().
    if (ids.empty()) continue;
    // Two kinds are errors and the rest are warnings. The comparison is by string, so renaming a
    // kind in the table alone would quietly lower its severity.
    const bool error = kind == "record-manually-promoted" || kind == "record-capture-attribution-changed";
    // A separate flag from severity: both kinds that set it are still warnings. It depends on the
    // same exact spelling of the kind.
    const bool authored = kind == "record-capture-apparatus-changed" || kind == "record-capture-binding-revised";
    out.push_back({.kind = std::string(kind),
                   .severity = error ? "error" : "warning",
                   .ids = ids,
                   .detail = sentence(kind, ids, ledger_label),
                   .authored = authored});
  }
  return out;
}

}  // namespace morvik::engine::ledger
