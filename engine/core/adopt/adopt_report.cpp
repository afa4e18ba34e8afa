/*
 * Turns a finished or previewed adoption run into the text a person reads, appending to strings
 * the caller passes in and writing nothing to disk. The main report walks the plan entries in
 * order, looks up each one's ledger row by path, and lets the row's verdict decide the mark and
 * wording before the planned action does. Counts in the closing sentence come from the outcome's
 * sets, not from the table. Three further reports fill an error string for incomplete runs,
 * records that could not be projected, and refused requests. Apart from the settings files read
 * for the hook section, everything comes from the arguments.
 */
#include "engine/core/adopt/adopt_report.hpp"

#include <algorithm>
#include <array>

#include "common/text/join.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/adopt/tool_selectors.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "engine/core/writes/governed_file_write.hpp"
#include "engine/core/writes/write_outcomes.hpp"

namespace morvik::engine {
namespace {
namespace fs = std::filesystem;

// Only shown in the table; the record's ledger row is found by its kind, not by this path.
constexpr std::string_view k_stamp = "tools/brain/brain-kit.json";
// Start of the commands the report tells the reader to type; the flags are appended with their own
// leading space.
constexpr std::string_view k_adopt = "node tools/brain/brain-adopt.mjs";

// Names and sets are matched by position: the set at index i belongs to the name at index i, so
// both must keep the same order. The loop stops at the shorter of the two, and a name that is not
// listed counts as 0, so a misspelt name shows up as a missing count and not as an error.
std::size_t set_size(const governed::OperationOutcome& outcome, std::string_view name) {
  for (std::size_t i = 0; i < std::size(governed::k_set_names) && i < outcome.sets.size(); ++i)
    if (governed::k_set_names[i] == name) return outcome.sets[i].size();
  return 0;
}

std::string count(const governed::OperationOutcome& outcome, std::string_view name) {
  return std::to_string(set_size(outcome, name));
}

// Words for a planned action, used when neither an opt-out nor a failed verdict supplies the text.
// An action without a case here comes back unchanged, so a newly added one shows its raw name
// instead of an empty column. "skip-excluded" has no case because the table words it itself.
std::string action_label(std::string_view action) {
  if (action == "create-file") return "create instruction file + redirect";
  if (action == "add-block") return "add redirect block";
  if (action == "already-wired") return "already wired and current (no change)";
  if (action == "refresh-block") return "refresh redirect block (it is out of date)";
  if (action == "preserve-yours") return "left alone \u2014 you edited this block, so it is yours";
  if (action == "preserve-unrecorded") return "left alone \u2014 ownership was never recorded, so nothing is claimed";
  if (action == "preserve-damaged")
    return "left alone \u2014 the managed structure no longer governs; brain:check:record names the fact and the "
           "remedy";
  if (action == "canonical-target") return "canon \u2014 the file every redirect points AT";
  return std::string(action);
}

// The first row with this target wins. The pointer leads into the ledger's own rows, so it holds
// only while they are left alone; null means the ledger has no row for the path.
const governed::LedgerRow* row_of(const governed::Ledger& ledger, std::string_view target) {
  for (const governed::LedgerRow& row : ledger.rows)
    if (row.target == target) return &row;
  return nullptr;
}

// Null is an ordinary answer here: callers then turn to stamp_note, or treat the opt-out as not
// remembered.
const governed::LedgerRow* stamp_row(const governed::Ledger& ledger) {
  for (const governed::LedgerRow& row : ledger.rows)
    if (row.kind == "stamp") return &row;
  return nullptr;
}

// The note stands in for a stamp row when there is no install record to write. The is_object test
// must come first, since value() throws on any other kind of JSON.
const nlohmann::json* stamp_note(const governed::Ledger& ledger) {
  for (const nlohmann::json& note : ledger.notes)
    if (note.is_object() && note.value("kind", "") == "stamp") return &note;
  return nullptr;
}

std::string note_text(const nlohmann::json& note) {
  const auto it = note.find("note");
  return it != note.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A refusal that is not an object, or whose reason is absent or not a string, gives an empty text,
// so the report line still prints without its reason. Both tests of is_object are needed: the
// first guards the lookup, the second guards the use of the iterator.
std::string refusal_reason(const nlohmann::json& refusal) {
  const auto it = refusal.is_object() ? refusal.find("reason") : refusal.end();
  return refusal.is_object() && it != refusal.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Folds "no row" and "row without a verdict" into one empty view, so callers can compare words
// without testing for null. The view points into the row's string and must not outlive the ledger.
std::string_view verdict_of(const governed::LedgerRow* row) {
  return row && row->verdict ? std::string_view(*row->verdict) : std::string_view();
}

// The verdicts the table marks with an x and spells in capitals. An empty verdict is not among
// them, so a true answer also proves that the row exists and has a verdict.
bool not_done(std::string_view verdict) {
  return verdict == "refused" || verdict == "failed" || verdict == "unresolved";
}

std::string declared_sentence(std::string_view verdict) {
  const ManagedWriteOutcome* o = lookup_managed_write_outcome(verdict);
  return o ? std::string(o->sentence) : std::string();
}

// A reason recorded on the row is more specific than the sentence declared for its verdict, so it
// goes first. With no reason and an undeclared verdict the result is empty.
std::string reason_or_sentence(const governed::LedgerRow& row) {
  return row.reason ? *row.reason : declared_sentence(verdict_of(&row));
}

// An apply run goes by what happened to the record: "unchanged" counts as remembered because the
// record already held the choice. A preview has no such verdict yet and goes by stamp_writable,
// where anything but false counts as yes. Without a stamp row the answer is no.
bool stamp_remembers(const AdoptReportContext& c) {
  const governed::LedgerRow* stamp = stamp_row(*c.ledger);
  if (!stamp) return false;
  if (c.apply) return verdict_of(stamp) == "written" || verdict_of(stamp) == "unchanged";
  return c.stamp_writable != false;
}

// Ending for an opted-out row of the table. The note is tested first because it means there is no
// record to remember the choice in. After that the tests match stamp_remembers, so that the row
// and the later "Opted out" line agree; change the two together.
std::string remembered_clause(const AdoptReportContext& c) {
  if (stamp_note(*c.ledger)) return " (this run only \u2014 no install record here to remember it)";
  const governed::LedgerRow* stamp = stamp_row(*c.ledger);
  if (!stamp) return "";
  if (c.apply)
    return verdict_of(stamp) == "written" || verdict_of(stamp) == "unchanged"
               ? ", and that is remembered"
               : " (NOT remembered \u2014 the record could not be written; see below)";
  return c.stamp_writable == false ? " (it could NOT be remembered \u2014 see the record below)"
                                   : ", and that will be remembered";
}

// With a verdict of "written" and a change list, the non-empty groups are joined: refreshed a and
// b plus added c reads "updated (refreshed a, b; added c)", and four empty groups read just
// "updated". Without a change list, "written" falls through to the row's reason or the declared
// sentence like any other verdict.
std::string stamp_row_sentence(const governed::LedgerRow& row, bool apply) {
  if (!row.verdict) return apply ? "not yet decided" : "would be written (" + row.action.value_or("write") + ")";
  if (*row.verdict == "written" && row.changes) {
    std::vector<std::string> parts;
    if (!row.changes->refreshed.empty()) parts.push_back("refreshed " + text::join(row.changes->refreshed, ", "));
    if (!row.changes->populated.empty()) parts.push_back("added " + text::join(row.changes->populated, ", "));
    if (!row.changes->removed.empty()) parts.push_back("removed " + text::join(row.changes->removed, ", "));
    if (!row.changes->preserved.empty()) parts.push_back("kept " + text::join(row.changes->preserved, ", "));
    return parts.empty() ? "updated" : "updated (" + text::join(parts, "; ") + ")";
  }
  return reason_or_sentence(row);
}

// Widths must fit the header line in the report. Here a three-character mark, a space, ten for the
// id and a space put the tool column at offset 15; the header reaches 15 with two spaces, twelve
// for "id" and one more. The file column then starts at 42 and the wording at 77 in both. The mark
// is not padded, so each one has to be three characters wide.
std::string columns(std::string_view mark, std::string_view a, std::string_view b, std::string_view c) {
  return std::string(mark) + " " + pad_end_utf16(a, 10) + " " + pad_end_utf16(b, 26) + " " + pad_end_utf16(c, 34) + " ";
}

// A plain substring search, not a reading of the JSON, so a mention anywhere in the file counts. A
// file that is missing or cannot be read counts as not mentioning the name. Invalid UTF-8 is
// converted and does not stop the search.
bool repo_file_mentions(const fs::path& root, std::string_view relative, std::string_view name) {
  const RegularFileRead read = read_regular_file(root, fs::path(relative));
  if (read.state != RegularFileRead::State::read) return false;
  return text::lossy_utf8(read.bytes).find(name) != std::string::npos;
}

// Prints one of three messages, tested in order: a current registration in either settings file,
// then a registration of the retired file, then the advice for no hook at all. The first match
// returns, so a repository that names both files is told only about the current one. Nothing is
// printed when the plan has no claude entry or that entry was opted out.
void hook_section(const AdoptReportContext& c, std::string& out) {
  const bool claude = std::any_of(c.entries->begin(), c.entries->end(), [](const SurfacePlanEntry& e) {
    return e.row && e.row->tool == "claude" && e.action != "skip-excluded";
  });
  if (!claude) return;
  constexpr std::array<std::string_view, 2> settings = {".claude/settings.json", ".claude/settings.local.json"};
  std::vector<std::string> registered, retired;
  // The two searches cannot match each other's name: "skills-router.cjs" does not contain
  // "skills-router.js", since the letter after the dot differs.
  for (std::string_view file : settings)
    if (repo_file_mentions(c.root, file, "skills-router.cjs")) registered.emplace_back(file);
  if (!registered.empty()) {
    push_line(out, "Claude Code skills hook: registered in " + text::join(registered, ", ") + ".");
    push_line(out, "Skill routing on Claude Code costs zero bytes on an unrelated turn.\n");
    return;
  }
  for (std::string_view file : settings)
    if (repo_file_mentions(c.root, file, "skills-router.js")) retired.emplace_back(file);
  if (!retired.empty()) {
    // The verb follows the number of files: one file "still registers", two "still register".
    push_line(out, "Claude Code skills hook: " + text::join(retired, ", ") + " still register" +
                       (retired.size() == 1 ? "s" : "") + " the retired hook file skills-router.js.");
    push_line(out,
              "  This kit replaced that entry point with skills-router.cjs: the Claude Code hook now fixes its own "
              "CommonJS module kind by extension, so the repository's package.json \"type\" can no longer decide how "
              "a copied hook is parsed.");
    push_line(out, "  A hooks copy of the old file keeps running only where your package.json happens to say");
    push_line(out, "  CommonJS, and crashes before its own first statement where it says \"type\": \"module\".");
    push_line(out, "  Your settings and your hooks copy are yours \u2014 this product never edits them. To migrate:");
    push_line(out, "  copy tools/brain/skills-router.cjs into .claude/hooks/, point the registration at that");
    push_line(out, "  copy, and remove the old one. See docs/SKILLS-ROUTING.md \u00a7'Claude Code hook install'.\n");
    return;
  }
  for (std::string_view line : {
           "Claude Code skills hook: NOT INSTALLED (and not required) in this repository.",
           "  The block above says skills self-route via a rule and that nothing here installs a hook \u2014",
           "  and that rule works on every tool, Claude Code included. The kit ALSO ships an OPTIONAL",
           "  hook (tools/brain/skills-router.cjs) that, on Claude Code only, routes skills at zero",
           "  byte-cost on unrelated turns. It deliberately does not register it for you: registering a",
           "  hook means editing your Claude Code settings, which is yours to do. To install it, see",
           "  docs/SKILLS-ROUTING.md \u00a7'Claude Code hook install': copy tools/brain/skills-router.cjs into",
           "  .claude/hooks/ and register it on SessionStart and UserPromptSubmit in",
           "  .claude/settings.json \u2014 MERGE those settings, never overwrite them.\n",
       })
    push_line(out, line);
}

// Adds a clause only for sets that are not empty, each with its own leading comma, so the result
// can follow any sentence opening. With 3 written, 2 unchanged and 1 preserved, the applied
// sentence reads "Done: 3 target(s) written and read back, 2 already current, 1 left as yours."
// The flag is false where the opening has already given the unchanged count.
std::string total_clauses(const governed::OperationOutcome& o, bool with_unchanged) {
  std::string out;
  const auto clause = [&](std::string_view set, std::string_view words) {
    if (set_size(o, set) != 0) out += ", " + count(o, set) + std::string(words);
  };
  if (with_unchanged) clause("unchanged", " already current");
  clause("preserved", " left as yours");
  clause("skipped", " opted out");
  return out;
}

// Lower ranks are listed first. A verdict missing from the outcome table ranks 0, ahead of even
// the blocking ones, so it cannot sink to the bottom of the list.
int consequence_rank(std::string_view verdict) {
  const ManagedWriteOutcome* o = lookup_managed_write_outcome(verdict);
  if (!o) return 0;
  if (o->severity == "blocking") return 1;
  if (o->severity == "attention") return 2;
  return 3;
}

// Lists the rows that need a person's attention, one line each, worst first. It takes in "invalid"
// and "unknown" as well as the three verdicts of not_done.
std::vector<std::string> adopt_problem_lines(const std::vector<governed::LedgerRow>& rows) {
  std::vector<const governed::LedgerRow*> bad;
  for (const governed::LedgerRow& row : rows) {
    const std::string_view v = verdict_of(&row);
    if (v == "refused" || v == "failed" || v == "unresolved" || v == "invalid" || v == "unknown") bad.push_back(&row);
  }
  // The sort is stable so that rows of equal rank keep the ledger's order. Reading the verdict
  // without a test is sound because the filter above let in only rows that have one.
  std::stable_sort(bad.begin(), bad.end(), [](const auto* a, const auto* b) {
    return consequence_rank(*a->verdict) < consequence_rank(*b->verdict);
  });
  std::vector<std::string> out;
  for (const governed::LedgerRow* row : bad) out.push_back(row->target + " \u2014 " + reason_or_sentence(*row));
  return out;
}

}  // namespace

// Counts UTF-16 code units, as JavaScript's padEnd does, and not bytes: the middle dot is two
// bytes but takes one place. "claude" padded to 10 gains four spaces. Text already at or over the
// width is returned whole, never cut, so a long path pushes the wording after it to the right.
std::string pad_end_utf16(std::string_view text, std::size_t width) {
  std::string out(text);
  for (std::size_t n = utf16_length(text); n < width; ++n) out += ' ';
  return out;
}

// One closing sentence for each outcome state. The order matters for "refused": the whole-request
// case is tested first, because it has no targets to count and would otherwise report a number. A
// state without a branch reaches the last line, which says so openly instead of passing for a
// success.
std::string adopt_total_sentence(const governed::OperationOutcome& o) {
  const std::string& s = o.state;
  if (s == "planned") return "Preview: " + count(o, "planned") + " target(s) would be written; nothing was written.";
  if (s == "applied")
    return "Done: " + count(o, "written") + " target(s) written and read back" + total_clauses(o, true) + ".";
  if (s == "unchanged")
    return "Nothing to write: " + count(o, "unchanged") + " target(s) already current" + total_clauses(o, false) + ".";
  if (s == "partial") {
    // Only non-empty sets are named in the brackets, while the total adds up all three. With 4
    // written, 1 refused and 2 failed the text is "4 target(s) were written and 3 were not (1
    // refused, 2 failed)".
    std::vector<std::string> parts;
    for (std::string_view set : {"refused", "failed", "unresolved"})
      if (set_size(o, set) != 0) parts.push_back(count(o, set) + " " + std::string(set));
    const std::size_t not_written = set_size(o, "refused") + set_size(o, "failed") + set_size(o, "unresolved");
    return "NOT COMPLETE: " + count(o, "written") + " target(s) were written and " + std::to_string(not_written) +
           " were not (" + text::join(parts, ", ") + "). What was written stays written; the rest is named above.";
  }
  if (s == "refused" && o.request_refused) return "REFUSED before anything was planned or written.";
  if (s == "refused")
    return "REFUSED: nothing was written \u2014 " +
           std::to_string(set_size(o, "refused") + set_size(o, "invalid") + set_size(o, "unknown")) +
           " target(s) refused" + (set_size(o, "failed") != 0 ? ", " + count(o, "failed") + " failed" : "") + ".";
  if (s == "failed")
    return "FAILED: nothing landed \u2014 " + count(o, "failed") +
           " write(s) were attempted and did not hold; no target changed.";
  return "Morvik reached an outcome it does not declare. This is a fault in Morvik.";
}

// The ledger, outcome and entries pointers of the context must all be set, as they are read
// without a test. Sections are appended in a fixed order and some wording relies on it: "see the
// record line above" under the opt-outs points back to the install-record line, and "the 'id'
// column above" to the table.
void adopt_text_report(const AdoptReportContext& c, std::string& out) {
  const governed::Ledger& ledger = *c.ledger;
  const governed::OperationOutcome& outcome = *c.outcome;
  const std::vector<SurfacePlanEntry>& entries = *c.entries;
  // A. Header.
  push_line(out, "Morvik \u00b7 Agent adoption \u2014 connect your brain to every AI tool you use\n");
  push_line(out, "What this does: each AI coding tool reads its own instruction file. This adds a small, clearly");
  push_line(out, "marked redirect to those files so they all point at the same `" + c.brain_root + "/` brain.\n");
  push_line(out, "Reassurance:");
  push_line(out, "  \u2022 It does NOT rewrite or remove anything you wrote \u2014 it only adds a block between");
  push_line(out, "    `brain:adapter` markers (or a dedicated brain.* file). Delete the block any time.");
  push_line(out, "  \u2022 It keeps each tool's context window SMALL (index-first routing instead of bulk reads).");
  push_line(out, "  \u2022 It keeps the planning brain ACTUALLY USED and up to date across every tool.\n");
  // all_of is true for an empty list too, so a plan without entries gets the same message as one
  // that holds only the canonical file. The report then carries on with the heading and table.
  if (std::all_of(entries.begin(), entries.end(),
                  [](const SurfacePlanEntry& e) { return e.action == "canonical-target"; })) {
    push_line(out, "No agent surfaces detected yet. Add your tool's instruction file (or use the tool once),");
    push_line(out, "then re-run this \u2014 it will pick the new tool up automatically.\n");
  }
  // B. Heading.
  std::string heading = "Planned";
  if (c.apply) {
    // Only an apply run picks its heading by outcome. Any state besides the three tested here,
    // "partial" included, reads "Applied", and the total sentence at the foot gives the exact
    // counts.
    heading = outcome.state == "failed"      ? "Failed \u2014 nothing landed"
              : outcome.state == "refused"   ? "Refused \u2014 nothing was written"
              : outcome.state == "unchanged" ? "Checked \u2014 nothing to apply"
                                             : "Applied";
  }
  push_line(out, heading + " for " + c.repo_root + ":\n");
  // C. Table.
  push_line(out, "  " + pad_end_utf16("id", 12) + " " + pad_end_utf16("tool", 26) + " " + pad_end_utf16("file", 34) +
                     " what happens");
  for (const SurfacePlanEntry& e : entries) {
    const governed::LedgerRow* row = row_of(ledger, e.path);
    const std::string_view v = verdict_of(row);
    // The dot is the default and stays when no test below matches, as for an "add-block" entry in
    // a preview, which has no verdict yet. Once written, the same entry shows a plus. Failure is
    // tested first so that an x wins over whatever the plan intended.
    std::string_view mark = "  \u00b7";
    if (not_done(v))
      mark = "  x";
    else if (e.action == "skip-excluded")
      mark = "  -";
    else if (v == "written")
      mark = "  +";
    else if (v == "preserved" || v == "unchanged" || e.action == "already-wired" || e.action == "canonical-target")
      mark = "  =";
    std::string words;
    if (e.action == "skip-excluded") {
      words = "skipped \u2014 you opted out" + remembered_clause(c);
    } else if (not_done(v)) {
      // The row is used without a null test because not_done is false for the empty verdict that a
      // missing row gives.
      std::string upper(v);
      // This shift works only for the letters a to z. The three verdicts that reach it consist of
      // nothing else, so "failed" becomes "FAILED"; a verdict with a hyphen or a space would come
      // out garbled.
      for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
      words = upper + " \u2014 " + row->reason.value_or("");
    } else {
      words = action_label(e.action);
    }
    // An entry may have no table row behind it; its tool and label columns are then blank, which
    // keeps the path in its place.
    const std::string_view tool = e.row ? e.row->tool : std::string_view();
    const std::string_view label = e.row ? e.row->label : std::string_view();
    push_line(out, columns(mark, tool, label, e.path) + words);
  }
  // D. Install-record line.
  if (const governed::LedgerRow* stamp = stamp_row(ledger)) {
    const std::string_view v = verdict_of(stamp);
    // Stricter than the marks for surfaces: any verdict other than "written" or "unchanged" gets
    // an x, since the record then does not hold this run's choices.
    const std::string_view mark = v.empty() ? "  \u00b7" : v == "written" ? "  +" : v == "unchanged" ? "  =" : "  x";
    push_line(out, columns(mark, "record", "install record", k_stamp) + stamp_row_sentence(*stamp, c.apply));
  } else if (const nlohmann::json* note = stamp_note(ledger)) {
    push_line(out, columns("  \u00b7", "record", "install record", k_stamp) + "absent \u2014 " + note_text(*note));
  }
  // E. Whole-request refusals.
  for (const nlohmann::json& refusal : ledger.request_refusals)
    push_line(out, columns("  x", "operation", "whole request", "") + "REFUSED \u2014 " + refusal_reason(refusal));
  // F.
  push_line(out, "");
  // G. Claude Code skills hook.
  hook_section(c, out);
  // H. Opt-outs.
  std::vector<std::string> opted;
  // Entries without a table row have no tool id to print, so they are left out. This also means
  // the list can be empty even when something was skipped, which is why the list itself is tested
  // before front() is used.
  for (const SurfacePlanEntry& e : entries)
    if (e.action == "skip-excluded" && e.row) opted.emplace_back(e.row->tool);
  if (!opted.empty()) {
    const bool remembered = stamp_remembers(c);
    push_line(out,
              "Opted out" +
                  std::string(remembered ? " (remembered)" : " (NOT remembered \u2014 see the record line above)") +
                  ": " + text::join(opted, ", "));
    // Offers a command for the first opted-out tool only, as a pattern to copy; the line before
    // names them all.
    push_line(out, "To wire one again:      " + std::string(k_adopt) + " --apply --include " + opted.front());
    if (remembered)
      push_line(out,
                "Re-running --apply on its own will NOT undo an opt-out \u2014 that is the point of remembering it.\n");
    else
      push_line(out, "");
  }
  // I. Preview footer.
  if (!c.apply) {
    // With nothing to write, the commands are dropped but the closing advice still prints.
    if (!c.will_write.empty()) {
      push_line(out, "To wire these " + std::to_string(c.will_write.size()) + " surface(s):  " + std::string(k_adopt) +
                         " --apply");
      push_line(out, "To leave one out:            add  --exclude <id[,id...]>   (the 'id' column above)");
      push_line(out, "To take an opt-out back:     add  --include <id[,id...]>\n");
    }
    push_line(out, "Want to leave any tool out? That is fine \u2014 and it is remembered, so you will not be asked");
    push_line(out, "again. But until a tool is wired, agents you run in it WON'T use the planning brain, so its");
    push_line(out, "context can drift out of sync. Wiring everything is what keeps the brain reliable.");
    // A preview ends here, so the total sentence and the re-run advice below belong to apply runs
    // alone.
    return;
  }
  // J. Apply footer.
  push_line(out, adopt_total_sentence(outcome));
  // The re-run advice describes a sound state, so partial, refused and failed runs end with the
  // total sentence.
  if (outcome.state == "applied" || outcome.state == "unchanged") {
    push_line(out,
              "Re-run any time \u2014 a surface that is already wired and current is left untouched; one whose block");
    push_line(out, "had drifted out of date is refreshed to match your record (shown above); and any tool you add");
    push_line(out, "later gets picked up automatically. Every option: --help.");
  }
}

// Meant for runs that did not complete: called with no problem rows and no refusals, it would
// still announce 0 targets.
void adopt_not_complete(const AdoptReportContext& c, std::string& err) {
  const governed::Ledger& ledger = *c.ledger;
  const std::vector<std::string> problems = adopt_problem_lines(ledger.rows);
  // Only when no row explains the failure is the refusal of the whole request given as the cause,
  // and then just the first one. If any row has a problem, the rows are listed instead.
  if (problems.empty() && !ledger.request_refusals.empty()) {
    push_line(err, "");
    push_line(err, "NOT COMPLETE \u2014 the request was refused before any target was planned: " +
                       refusal_reason(ledger.request_refusals.front()) + "\n");
    return;
  }
  push_line(err, "");
  push_line(err, "NOT COMPLETE \u2014 " + std::to_string(problems.size()) + " target(s) were not written:\n");
  for (const std::string& line : problems) push_line(err, "  x " + line);
  // Unresolved targets are already in the list above, but they get a warning of their own because
  // the files were changed and not restored, so running again without looking is not enough.
  if (const std::size_t unresolved = set_size(*c.outcome, "unresolved"); unresolved != 0) {
    push_line(err, "");
    push_line(err, "  " + std::to_string(unresolved) +
                       " of those changed and could not be put back. Please open the file(s) named");
    push_line(err, "  above before re-running; a person needs to look at them.");
  }
  // The hint about links appears when a surface row records that its "contained" precondition did
  // not hold. Other failed preconditions, and rows of other kinds, do not trigger it.
  const bool link_outside = std::any_of(ledger.rows.begin(), ledger.rows.end(), [](const governed::LedgerRow& row) {
    return row.kind == "surface" && std::any_of(row.preconditions.begin(), row.preconditions.end(),
                                                [](const auto& p) { return p.name == "contained" && !p.held; });
  });
  if (link_outside) {
    push_line(err, "");
    push_line(err, "  A surface file that is a symlink, or a surface directory that is a junction, pointing OUTSIDE");
    push_line(err, "  this repository is not adopted \u2014 remove the link (or point it inside the repo) and re-run.");
  }
  if (c.outcome->state == "partial")
    push_line(err, "  What was written stays written; the ledger above names it. Fix the cause and re-run.");
}

// The count is the size of the list and is printed even at 0, so there should be at least one
// record. Each finding supplies its own detail line.
void adopt_not_fully_present(const std::vector<SurfaceReaderFinding>& records, std::string& err) {
  push_line(err, "");
  push_line(err, "NOT FULLY PRESENT \u2014 " + std::to_string(records.size()) +
                     " record(s) in force could not be safely projected.\n");
  for (const SurfaceReaderFinding& record : records) push_line(err, "  x " + record.detail);
  push_line(err, "");
  push_line(err, "  Every wired surface NAMES them and withholds only their content, so no agent is left");
  push_line(err, "  believing the record is empty. Your ledger was not touched.");
}

// Each refusal has to be a JSON object here, because value() throws on anything else; missing
// members fall back to empty text. A state other than "unknown" or "malformed" is described as
// "contradictory". The value and the problem are escaped before they enter the line.
void adopt_request_refusal_report(const std::vector<nlohmann::json>& refusals, std::string& err) {
  push_line(err, "Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was changed.\n");
  for (const nlohmann::json& r : refusals) {
    const std::string state = r.value("state", "");
    const std::string words = state == "unknown"     ? "not a tool id this product knows"
                              : state == "malformed" ? "not a tool id"
                                                     : "contradictory";
    std::string line = "  " + r.value("flag", "") + " " + escape_human_text(r.value("value", ""), profiles::label, 80) +
                       ": " + words + " \u2014 " + escape_human_text(r.value("problem", ""), profiles::label, 300);
    // The suggestion is optional, and one that is absent or not a string simply leaves the
    // question off.
    if (const auto s = r.find("suggestion"); s != r.end() && s->is_string())
      line += " \u2014 did you mean " + s->get<std::string>() + "?";
    push_line(err, line);
  }
  push_line(err, "");
  push_line(err,
            "  " + std::string(k_tool_id_teaching) + ". Run without flags to see the ids this repository detects.");
}

}  // namespace morvik::engine
