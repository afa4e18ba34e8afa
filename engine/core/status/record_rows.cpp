/*
 * Turns the answers of other readers into status rows on the record, the agent surfaces, the
 * commands, upgrades and the installed files. Where a reader's answer is optional, an absent one
 * gives an unavailable row with zero counts, which stays distinct from an answer that found
 * nothing. Otherwise each function grades its input into failing and flagged counts, picks a
 * headline clause and passes everything to make_check. The surface report feeds two rows: coverage
 * findings are left out of the surface row, and one class of them is taken up by the projection
 * row. surface_against_record needs the finished record and surface rows, so it has to run after
 * both.
 */
#include "engine/core/status/record_rows.hpp"

#include "engine/core/base/output.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/setup/kit_files.hpp"
#include "engine/core/status/make_check.hpp"

namespace morvik::engine {
namespace {

constexpr std::string_view k_records_label = "Your record of decisions is readable and consistent";
// Used by surface_check and by surface_against_record, so the row keeps its label when the second
// replaces the first.
constexpr std::string_view k_surfaces_label = "What your agents read still matches your record";
constexpr std::string_view k_projection_label = "Your commitments reach the files your agents read";
constexpr std::string_view k_projection_concern = "commitments in force that no file your agents read carries";
constexpr std::string_view k_install_label = "The Morvik files in this repository are the ones that were installed";
constexpr std::string_view k_install_concern = "kit files that do not match what was installed";

// Rank 0 puts blocking findings ahead of the others when make_check sorts them.
RowFinding entry_finding(const SurfaceEntry& e) {
  return {.detail = e.message, .rank = e.severity == "blocking" ? 0 : 1, .authority = e.authority};
}

// A string is returned without JSON quotes, so a version reads as v1.2 and not as v"1.2" in the
// upgrade sentences. An absent value and JSON null both give an empty text.
std::string json_value_text(const std::optional<JsValue>& value) {
  if (!value || value->kind() == JsValue::Kind::null) return {};
  if (const std::string* s = value->string()) return *s;
  return json_stringify(*value);
}

// Works on decoded text and not on bytes, so a first letter that takes several bytes in UTF-8 is
// changed as a whole. Empty text comes back unchanged.
std::string upper_first(const std::string& text) {
  ledger::Text t = ledger::to_text(text);
  if (t.empty()) return text;
  const ledger::Text head = ledger::to_upper(t.substr(0, 1));
  return ledger::to_utf8(head + t.substr(1));
}

}  // namespace

// Any severity other than "blocking" becomes "attention" here, so the callers that count entries
// need only one comparison and an unexpected word is counted as flagged.
SurfaceEntry surface_entry(const SurfaceFinding& f) {
  return {.code = f.kind.empty() ? "unknown" : f.kind,
          .severity = f.severity == "blocking" ? "blocking" : "attention",
          .message = f.authority ? f.detail : neutral(f.detail, 1000),
          .authority = f.authority};
}

IntelCheck integrity_check(const std::optional<std::vector<LedgerFinding>>& findings, bool ledger_exists) {
  RowDefinition def{.id = "records-consistent",
                    .label = std::string(k_records_label),
                    .concern = "a decisions record that cannot be trusted",
                    .severity = "blocking"};
  if (!findings) {
    def.concern = "a decisions record that could not be checked at all";
    def.unavailable = true;
    return make_check(def, 0, 0, 0, {});
  }
  // Both conditions are needed. A missing ledger that did produce findings, such as
  // "ledger-missing", must go on to be counted, and an existing ledger without findings must go on
  // to be reported as clear.
  if (findings->empty() && !ledger_exists) {
    def.empty_note = "there is no decisions record in this brain yet";
    return make_check(def, 0, 0, 0, {});
  }
  std::uint64_t failing = 0, flagged = 0;
  std::vector<RowFinding> rows;
  for (const LedgerFinding& f : *findings) {
    const bool blocking = f.severity == "blocking";
    // The conditional yields a reference to one of the two counters, so each finding is counted
    // exactly once.
    ++(blocking ? failing : flagged);
    rows.push_back({.detail = f.detail, .rank = blocking ? 0 : 1, .authority = f.authority});
  }
  // The order of this table is the priority of the headline. If the findings hold both
  // "duplicate-record-id" and "ledger-unreadable", the unreadable clause wins, whichever finding
  // came first. A kind that is not listed sets no clause but is still counted and shown.
  static constexpr std::pair<std::string_view, std::string_view> k_clauses[] = {
      {"ledger-missing",
       "Your decisions record has been moved or deleted, so nothing recorded in it can be shown to anyone."},
      {"ledger-unreadable",
       "Your decisions record is there but cannot be read, so nothing recorded in it can be shown to anyone."},
      {"ledger-emptied",
       "Your decisions record has been emptied, so nothing recorded in it can be shown to anyone and a new correction "
       "would restart the id series."},
      {"record-manually-promoted",
       "A record was marked binding by hand without the standing that makes a commitment bind, so your record no "
       "longer matches what was captured; it is not being treated as settled."},
      {"duplicate-record-id",
       "Two records answer to one identity, so that id is ambiguous \u2014 it names neither; nothing under it binds "
       "until you resolve which record it is."},
  };
  for (const auto& [kind, clause] : k_clauses) {
    if (std::any_of(findings->begin(), findings->end(), [&](const LedgerFinding& f) { return f.kind == kind; })) {
      def.headline_clause = std::string(clause);
      break;
    }
  }
  // The record counts as one examined thing however many findings it has, and the extent of one
  // out of one lets a record without findings be certified.
  return make_check(def, 1, failing, flagged, std::move(rows), CheckExtent{1, 1});
}

IntelCheck surface_check(const std::optional<SurfaceReport>& report) {
  RowDefinition def{.id = "surfaces-match-record",
                    .label = std::string(k_surfaces_label),
                    .concern = "agent surfaces that disagree with your record",
                    .severity = "blocking"};
  if (!report) {
    def.concern = "agent surfaces that could not be checked at all";
    def.unavailable = true;
    return make_check(def, 0, 0, 0, {});
  }
  std::vector<SurfaceEntry> entries;
  for (const SurfaceFinding& f : report->findings) {
    const SurfaceFindingClass c = lookup_surface_finding(f.kind);
    // Findings about coverage are not counted in this row. Those of class coverage_of_row are
    // counted by projection_check instead, so dropping this test would report them twice.
    if (c == SurfaceFindingClass::coverage_of_verdict || c == SurfaceFindingClass::coverage_of_row) continue;
    entries.push_back(surface_entry(f));
  }
  std::uint64_t failing = 0, flagged = 0;
  std::vector<RowFinding> findings;
  for (const SurfaceEntry& e : entries) {
    ++(e.severity == "blocking" ? failing : flagged);
    findings.push_back(entry_finding(e));
  }
  def.empty_note = "no agent surface is wired to this brain yet";
  def.headline_clause = surface_findings_summary(entries);
  // Unreadable surfaces raise only the expected number. With 3 wired, 1 unreadable and no
  // findings, the extent is 4 expected and 3 observed, so the row is "clear" but its certification
  // is withheld.
  return make_check(def, report->wired, failing, flagged, std::move(findings),
                    CheckExtent{report->wired + report->surfaces_unreadable, report->wired});
}

// Rebuilds the surface row when the record it is compared with has failing findings, because
// agreement with an unreliable record proves nothing. The row is returned untouched when the
// record has no failing findings or when no surface was examined, which includes an unavailable
// surface row.
IntelCheck surface_against_record(const IntelCheck& records, IntelCheck surfaces) {
  if (records.failing == 0 || surfaces.examined == 0) return surfaces;
  // Rank -1 keeps this explanation first. The findings carried over from the old row all take the
  // default rank 0 and are sorted by their text below it.
  std::vector<RowFinding> findings{
      {.detail = "Your agent surfaces are a projection of your decisions record, and that record cannot be trusted "
                 "right now (see the record check above), so what your agents are reading cannot be relied on as "
                 "matching it. Restore or repair the record, then re-run `brain:adopt` to refresh the surfaces from "
                 "it.",
       .rank = -1}};
  for (const CheckFinding& f : surfaces.findings) findings.push_back({.detail = f.detail, .file = f.file});
  // The added finding is counted too, so even a surface row that was clear now has one failing
  // finding and the result "failing". No extent is needed, because failing findings decide the
  // certification word before the extent is looked at.
  return make_check(
      {.id = "surfaces-match-record",
       .label = std::string(k_surfaces_label),
       .concern = "agent surfaces derived from a record that cannot be trusted",
       .severity = "blocking",
       .empty_note = surfaces.empty_note,
       .headline_clause = "What your agents read is a projection of a decisions record that cannot be trusted right "
                          "now, so it cannot be relied on as matching your record until the record is restored."},
      surfaces.examined, surfaces.failing + 1, surfaces.flagged, std::move(findings));
}

// Combines the coverage verdict with the coverage findings that surface_check leaves out. The
// verdict adds at most one to the counts and each owned finding adds one more. An absent surface
// report only means that there are no owned findings.
IntelCheck projection_check(const std::optional<CoverageVerdict>& verdict, const std::optional<SurfaceReport>& report) {
  RowDefinition def{.id = "projections-carry-record",
                    .label = std::string(k_projection_label),
                    .concern = std::string(k_projection_concern),
                    .severity = "blocking"};
  if (!verdict) {
    def.concern = "whether anything carries your record, which could not be checked at all";
    def.unavailable = true;
    return make_check(def, 0, 0, 0, {});
  }
  const std::string& s = verdict->state;
  // In these three states there are no commitments to look for, so the verdict adds nothing to the
  // counts and the row is not applicable unless an owned finding makes it so.
  const bool asks = !(s == "no-record" || s == "record-unavailable" || s == "no-commitments");
  // Only "covered" is clear and only "unknown" is flagged among the states that ask. Every other
  // state counts as failing, so a state added to the reader later will block until it is handled
  // here.
  const std::string grade = !asks || s == "covered" ? "clear" : s == "unknown" ? "flagged" : "failing";
  std::vector<SurfaceEntry> owned;
  if (report) {
    for (const SurfaceFinding& f : report->findings)
      if (lookup_surface_finding(f.kind) == SurfaceFindingClass::coverage_of_row) owned.push_back(surface_entry(f));
  }
  std::uint64_t failing = grade == "failing" ? 1 : 0;
  std::uint64_t flagged = grade == "flagged" ? 1 : 0;
  for (const SurfaceEntry& e : owned) ++(e.severity == "blocking" ? failing : flagged);
  // The certification is held back although nothing was found, when the verdict says that it does
  // not certify or its certified word is "no". An absent certifies value does not withhold, and
  // neither does a partial-projections reading with a missing count of exactly zero.
  const bool withheld =
      asks && failing == 0 && flagged == 0 && verdict->certifies &&
      !(*verdict->certifies && verdict->certified != "no") &&
      !(verdict->reading == "coverage-partial-projections" && verdict->missing && *verdict->missing == 0);
  std::vector<RowFinding> findings;
  // A withheld row shows the verdict's detail as a finding without counting it. Its result
  // therefore stays "clear" while the reader still sees why it is not certified.
  if (grade != "clear" || withheld) findings.push_back({.detail = verdict->detail, .authority = verdict->authority});
  for (const SurfaceEntry& e : owned) findings.push_back(entry_finding(e));
  std::vector<std::string> clause;
  if (verdict->means && !verdict->means->empty() && (verdict->coverage_severity != "clean" || withheld))
    clause.push_back(upper_first(*verdict->means) + ".");
  if (auto summary = surface_findings_summary(owned)) clause.push_back(*summary);
  // At most two parts can have been collected, the verdict's meaning and the summary of the owned
  // findings, so one space is enough to join them.
  if (!clause.empty()) def.headline_clause = clause.size() == 1 ? clause[0] : clause[0] + " " + clause[1];
  def.empty_note = verdict->line && !verdict->line->empty()
                       ? *verdict->line
                       : "this brain's coverage reader did not supply a sentence for its own state, so nothing is "
                         "claimed here";
  IntelCheck row = make_check(def, asks ? 1 : 0, failing, flagged, std::move(findings),
                              CheckExtent{verdict->in_force, verdict->presented});
  row.evidence_withheld = withheld;
  if (withheld && verdict->line && !verdict->line->empty()) row.certification_reason = verdict->line;
  // make_check sees only the numbers. With 3 commitments in force and 3 presented it would certify
  // the row, so the withheld verdict has to overwrite that word afterwards.
  if (row.applicable && row.failing == 0 && row.flagged == 0 && withheld) row.certification = "withheld";
  return row;
}

// Counts the commands that are verified or broken and ignores the rest. A broken "brain:correct"
// is failing, while any other broken command is only flagged. With "brain:correct" broken, 2
// others broken and 1 verified, the row has 4 examined, 1 failing and 2 flagged, and the headline
// speaks of 3 broken commands in total.
IntelCheck tooling_check(const std::optional<std::vector<WiringCapability>>& capabilities) {
  RowDefinition def{.id = "tooling-wired",
                    .label = "Every wired Morvik command has the files it needs",
                    .concern = "Morvik commands that are wired but broken",
                    .severity = "blocking"};
  if (!capabilities) {
    def.unavailable = true;
    return make_check(def, 0, 0, 0, {});
  }
  def.empty_note = "no Morvik command is wired here yet";
  std::uint64_t ours = 0, core = 0, others = 0;
  std::vector<RowFinding> findings;
  for (const WiringCapability& c : *capabilities) {
    const bool broken = c.state == "broken-target" || c.state == "broken-import" || c.state == "degraded";
    // A capability that is neither verified nor broken is not treated as wired, so it raises no
    // count. If all of them are like that, the row falls back to its empty note.
    if (!c.verified && !broken) continue;
    ++ours;
    if (!broken) continue;
    const bool is_core = c.key == "brain:correct";
    ++(is_core ? core : others);
    findings.push_back({.detail = c.detail, .rank = is_core ? 0 : 1});
  }
  const std::uint64_t n = core + others;
  if (n > 0 && core > 0)
    def.headline_clause = fill_in(
        "Recording a correction is wired but broken, so a correction recorded here reaches no agent surface \u2014 "
        "that is the one thing this brain exists to do{}.",
        n == 1 ? std::string() : fill_in(", and {} Morvik commands are wired but broken in total", std::to_string(n)));
  else if (n > 0)
    def.headline_clause = fill_in("{} Morvik command{} wired but broken.", std::to_string(n), n == 1 ? " is" : "s are");
  // The two numbers of the extent are the same, so a row with at least one command and none broken
  // is certified.
  return make_check(def, ours, core, others, std::move(findings), CheckExtent{ours, ours});
}

// Reports each unfinished kit operation as a failing finding and adds one more for a pending
// upgrade. Two unfinished runs and a pending upgrade give 3 examined and 3 failing.
IntelCheck upgrade_state_check(const PendingUpgrade& upgrade, const std::vector<KitOperationRun>& unfinished) {
  RowDefinition def{.id = "upgrade-resolved",
                    .label = "No upgrade was left unfinished",
                    .concern = "an upgrade that did not finish",
                    .severity = "blocking"};
  std::vector<RowFinding> findings;
  if (!unfinished.empty()) {
    def.label = "No kit operation was left unfinished";
    def.concern = "a kit operation that did not finish";
    // The first run in the list supplies the clause. A pending upgrade replaces it further down,
    // while the widened label and concern stay.
    def.headline_clause = unfinished_kit_operation_clause(unfinished.front().operation);
    for (const KitOperationRun& run : unfinished)
      findings.push_back({.detail = unfinished_kit_operation_detail(run),
                          .file = "tools/brain/" + kit_journal_name(run.operation),
                          .authority = true});
  }
  if (!upgrade.pending) {
    if (!findings.empty()) {
      // The size is read before the call because the order in which arguments are evaluated is not
      // fixed. Inside the call, the vector could already have been moved from and the count would
      // be 0.
      const auto n = static_cast<std::uint64_t>(findings.size());
      return make_check(def, n, n, 0, std::move(findings));
    }
    def.empty_note = "no upgrade is in progress or unresolved";
    return make_check(def, 0, 0, 0, {});
  }
  // The versions come from the journal and are put into sentences marked as authority text, which
  // make_check does not pass through neutral. They have to be neutralised here, before they are
  // filled in.
  const std::string from = neutral(json_value_text(upgrade.from), 1000);
  const std::string to = neutral(json_value_text(upgrade.to), 1000);
  RowFinding f{.file = "tools/brain/.upgrade-journal.json", .authority = true};
  if (upgrade.kind == "unreadable-journal") {
    f.detail =
        "An upgrade did not finish and its operation record cannot be read. Restore tools/brain/ from version control, "
        "then re-run `brain:upgrade --apply`. Until then this brain must not be treated as current.";
    f.authority = false;
  } else if (upgrade.kind == "ambiguous") {
    f.detail = fill_in(
        "An interrupted upgrade (v{} \u2192 v{}) left file(s) whose provenance cannot be proven. Run `brain:upgrade "
        "--apply` to see them; nothing is attributed to you.",
        from, to);
  } else {
    f.detail = fill_in(
        "An upgrade (v{} \u2192 v{}) was interrupted before it finished. Run `brain:upgrade --apply` to complete or "
        "roll it back.",
        from, to);
  }
  def.headline_clause =
      "An upgrade was interrupted and has not been resolved, so this brain is not at a settled version.";
  findings.push_back(std::move(f));
  const auto n = static_cast<std::uint64_t>(findings.size());
  return make_check(def, n, n, 0, std::move(findings));
}

// Sorts the kit files into failing and flagged findings and words the row by the worst group
// present. Every path with a known health attaches the install evidence, including the early
// returns, so a row that is not applicable can still tell an absent install from one that could
// not be verified.
IntelCheck install_integrity_check(const std::optional<InstallHealth>& health) {
  RowDefinition def{.id = "install-integrity",
                    .label = std::string(k_install_label),
                    .concern = std::string(k_install_concern),
                    .severity = "clean"};
  if (!health) {
    def.unavailable = true;
    return make_check(def, 0, 0, 0, {});
  }
  const InstallHealth& h = *health;
  auto evidence = [&](IntelCheck row) {
    row.install_integrity = InstallIntegrityEvidence{h.state, h.grade, h.severity, h.reason};
    return row;
  };
  if (!h.present) {
    def.empty_note = "there are no Morvik tool files in this repository, so there is no install to check";
    return evidence(make_check(def, 0, 0, 0, {}));
  }
  const ManifestVerdict& verdict = install_manifest_verdict(h.state);
  std::vector<RowFinding> failing_findings, flagged_findings;
  // The name and suffix are neutralised one by one because the finished detail is marked as
  // authority text. The file path is added raw, since make_check neutralises that field itself.
  auto add = [](std::vector<RowFinding>& out, const std::vector<std::string>& names, const std::string& suffix) {
    for (const std::string& name : names)
      out.push_back({.detail = "tools/brain/" + neutral(name, 1000) + " " + neutral(suffix, 1000),
                     .file = "tools/brain/" + name,
                     .authority = true});
  };
  const FileCustody& declared = file_class_description("customer-declared");
  const FileCustody& retired = file_class_description("retired");
  add(failing_findings, h.corrupt, "does not match the digest recorded when it was installed.");
  add(failing_findings, h.missing, "is recorded in the install manifest but is not here.");
  add(failing_findings, h.unverifiable,
      "is here, but the install manifest no longer records a digest for it \u2014 its integrity coverage was "
      "stripped.");
  add(failing_findings, h.customer_declared, fill_in("is {}. {}", declared.means, declared.remedy.value_or("")));
  add(flagged_findings, h.customer_data,
      fill_in("differs from what this install recorded. It is {}. Nothing needs restoring.",
              file_class_description("customer-data").means));
  add(flagged_findings, h.undeclared, fill_in("is {}.", file_class_description("customer-file").means));
  add(flagged_findings, h.retired, fill_in("is {}. {}", retired.means, retired.remedy.value_or("")));
  // A broken manifest may come without any damaged file. This finding keeps the failing count
  // above zero, without which the row would end as if everything matched.
  if (verdict.grade == "broken" && failing_findings.empty())
    failing_findings.push_back(
        {.detail = neutral(verdict.means, 1000) + ". " + neutral(verdict.remedy.value_or(""), 1000),
         .file = "tools/brain/brain-kit.json",
         .authority = true});
  // This return comes before the counts are taken, so a presence-only install never shows failing
  // or flagged findings. It gives a row that is not applicable, with a note that nothing was
  // verified.
  if (verdict.grade == "presence-only") {
    def.concern = "an install whose files could not be checked against what was installed";
    def.empty_note = fill_in("integrity was NOT verified \u2014 {}. That is normal for a source checkout; {}",
                             verdict.means, verdict.remedy.value_or(""));
    return evidence(make_check(def, 0, 0, 0, {}));
  }
  // The counts must be taken before the flagged findings are moved into the failing list below,
  // because after that the two groups can no longer be told apart.
  const std::uint64_t failing = failing_findings.size(), flagged = flagged_findings.size();
  def.severity = failing > 0 ? "blocking" : flagged > 0 ? "attention" : "clean";
  // The first matching branch wins, so the order runs from the gravest cause to the mildest. With
  // one corrupt and one unverifiable file the headline says that files are not the installed ones,
  // and the lost coverage appears only among the findings.
  if (failing > 0 && verdict.grade == "broken" && verdict.clause)
    def.headline_clause = std::string(*verdict.clause);
  else if (failing > 0 && (!h.corrupt.empty() || !h.missing.empty()))
    def.headline_clause =
        "Some of the Morvik files in this repository are not the ones that were installed, so no verdict above can be "
        "relied on until they are restored.";
  else if (failing > 0 && !h.unverifiable.empty())
    def.headline_clause =
        "Some of the Morvik files in this repository are no longer covered by the install manifest, so they cannot be "
        "verified against what was installed.";
  else if (failing > 0)
    def.headline_clause =
        "Some of the Morvik command files here are copies you keep changed \u2014 recorded as yours and preserved; "
        "this stays reported until the kit copies are restored, by design.";
  else if (flagged > 0 && !h.customer_data.empty())
    def.headline_clause =
        "A data file you own differs from what this install recorded \u2014 it is yours to edit, and this note only "
        "makes the change visible.";
  else if (flagged > 0)
    def.headline_clause =
        "A file of your own sits in the kit's directory \u2014 it is yours, and it is noted only so it is not "
        "invisible.";
  for (auto& f : flagged_findings) failing_findings.push_back(std::move(f));
  // With findings, at least 1 is examined even if the manifest covers no file. Without findings it
  // is 0, so 120 covered files that all match give the result "not-applicable", and the verified
  // note below carries the good news.
  const std::uint64_t examined = failing > 0 || flagged > 0 ? std::max<std::uint64_t>(h.covered, 1) : 0;
  IntelCheck row = evidence(make_check(def, examined, failing, flagged, std::move(failing_findings)));
  if (failing == 0 && flagged == 0)
    row.verified_note =
        fill_in("{} Morvik file(s) match the digests recorded when they were installed", std::to_string(h.covered));
  return row;
}

}  // namespace morvik::engine
