/*
 * Answers a status request by reading a repository and changing nothing in it. pick_checks fills
 * twelve rows at fixed positions, running the document and kit readings beside the ledger and
 * surface work. run_brain_status folds the rows into one headline, derives state and outcome from
 * it, and adds the findings and a JSON report. The work queue is parsed separately, on code
 * points, and feeds the planning counts without touching the headline.
 */
#include "engine/core/status/brain_status.hpp"

#include <nlohmann/json.hpp>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/derivation_corpus.hpp"
#include "engine/core/checks/surface_report.hpp"
#include "engine/core/checks/surface_scan.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/core/status/document_rows.hpp"
#include "engine/core/status/headline.hpp"
#include "engine/core/status/make_check.hpp"
#include "engine/core/status/record_rows.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view k_vouch_error =
    "brain:status could not vouch for its own answer: a required check did not run, or a certification was withheld.";

std::string present_refusal_path(std::string_view text) { return neutral(text, 400); }

using U32 = std::u32string;

bool ws(char32_t c) { return is_js_whitespace(c); }

// Works on the half-open range from..to and gives an empty string when it holds only white space.
std::string trimmed(const U32& text, std::size_t from, std::size_t to) {
  while (from < to && ws(text[from])) ++from;
  while (to > from && ws(text[to - 1])) --to;
  return ledger::to_utf8(std::u32string_view(text).substr(from, to - from));
}

// `begin` counts as a line start whatever stands before it, so a search can open in the middle of
// the text. Elsewhere only a line feed starts a line.
bool at_line_start(const U32& text, std::size_t at, std::size_t begin) { return at == begin || text[at - 1] == U'\n'; }

bool matches(const U32& text, std::size_t at, std::u32string_view word) {
  // A word running past the end of the text compares unequal. `at` may equal the text's size but
  // not exceed it, or compare throws.
  return text.compare(at, word.size(), word) == 0;
}

// The positions where item headers start and where their ids begin.
std::vector<std::pair<std::size_t, std::size_t>> item_headers(const U32& text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Written as a sum because size() - 3 would wrap round for a text shorter than three characters.
  for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
    if (!at_line_start(text, at, 0) || !matches(text, at, U"###")) continue;
    std::size_t p = at + 3;
    const std::size_t gap = p;
    while (p < text.size() && ws(text[p])) ++p;
    // At least one white space must follow the three signs, so "####" and "###ID:" are no headers.
    // "### ID: A-1" at the start of the text gives the pair 0 and 8.
    if (p == gap || !matches(text, p, U"ID:")) continue;
    p += 3;
    while (p < text.size() && ws(text[p])) ++p;
    out.emplace_back(at, p);
  }
  return out;
}

// The four line terminators of JavaScript. Any of them ends a label's value, although only a line
// feed begins a line.
bool terminator(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

// Finds the first line of the form "- **Label**: value" in the range and returns the value
// trimmed: "- **Status**: Done" gives "Done". The label's case must match. A label that is absent
// and one with nothing after it both give an empty string.
std::string label_value(const U32& text, std::size_t begin, std::size_t end, std::u32string_view label) {
  for (std::size_t at = begin; at < end; ++at) {
    if (!at_line_start(text, at, begin) || text[at] != U'-') continue;
    std::size_t p = at + 1;
    while (p < end && ws(text[p])) ++p;
    if (!matches(text, p, U"**")) continue;
    p += 2;
    // The length test comes first so that a label cannot be matched partly in the next item.
    if (p + label.size() > end || !matches(text, p, label)) continue;
    p += label.size();
    if (!matches(text, p, U"**:")) continue;
    p += 3;
    while (p < end && ws(text[p])) ++p;
    if (p >= end) return {};
    std::size_t q = p;
    while (q < end && !terminator(text[q])) ++q;
    return trimmed(text, p, q);
  }
  return {};
}

std::string lower(const std::string& text) { return ledger::to_utf8(ledger::to_lower(ledger::to_text(text))); }

BrainState state_of(HealthState s) {
  switch (s) {
    case HealthState::violated:
      return BrainState::Violated;
    case HealthState::healthy:
      return BrainState::Clean;
    case HealthState::attention:
      return BrainState::Attention;
    case HealthState::unchecked:
      return BrainState::Unchecked;
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // point out a state added later.
  return BrainState::Unchecked;
}

}  // namespace

EngineFinding status_envelope_finding(const std::string& code, const std::string& severity, const std::string& message,
                                      bool safe, const std::string& source) {
  // An empty code becomes "unknown", and any severity other than "blocking" counts as attention. A
  // message not marked safe passes through neutral with a limit of 1000. `path` is left unset.
  return EngineFinding{
      .code = code.empty() ? "unknown" : code,
      .severity = severity == "blocking" ? FindingSeverity::Blocking : FindingSeverity::Attention,
      .message = safe ? message : neutral(message, 1000),
      .path = std::nullopt,
      .source = source,
  };
}

std::optional<Planning> read_planning(const fs::path& repository) {
  const fs::path file = repository / resolve_brain_root(repository) / "EXECUTION-QUEUE.md";
  const auto bytes = morvik::fs::read_file(file, std::uint64_t{64} << 20);
  // A queue that could not be read gives no planning at all, while a readable one without items
  // gives counts of zero.
  if (!bytes) return std::nullopt;
  const U32 text = ledger::to_text(*bytes);
  Planning planning;
  const auto headers = item_headers(text);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::size_t begin = headers[i].second;
    // An item runs to the start of the next header, and the last one to the end of the text, so a
    // label is never taken from a neighbour.
    const std::size_t end = i + 1 < headers.size() ? headers[i + 1].first : text.size();
    std::size_t line_end = begin;
    while (line_end < end && text[line_end] != U'\n') ++line_end;
    const std::string id = trimmed(text, begin, line_end);
    // Lowered so that "Done" and "done" count alike. An item with any other status, or with none,
    // enters no count.
    const std::string status = lower(label_value(text, begin, end, U"Status"));
    const std::string ready = lower(label_value(text, begin, end, U"Ready"));
    if (status == "done") {
      ++planning.done;
    } else if (status == "in-progress") {
      ++planning.in_progress;
    } else if (status == "pending") {
      ++planning.pending;
      // The first ready item in file order is kept; later pending ones only add to the count.
      if (!planning.next_eligible && ready == "true")
        planning.next_eligible = PlanItemRef{neutral(id, 80), neutral(label_value(text, begin, end, U"Title"), 80)};
    }
  }
  return planning;
}

namespace {

// The rows read from the brain's documents alone, and how many documents were read.
struct DocumentRows {
  std::array<IntelCheck, 4> brain;
  IntelCheck coverage;
  IntelCheck authorities;
  std::uint64_t read = 0;
};

DocumentRows read_document_rows(const fs::path& repository, const std::string& brain_root) {
  // One scan serves the four brain rows, the coverage row and the count of documents read.
  const CorpusIndex index = scan_derivation_corpus(repository, {brain_root});
  const fs::path brain = repository / brain_root;
  return {.brain = brain_checks(index),
          .coverage = corpus_coverage_check(index, brain),
          .authorities = required_authority_check(brain),
          .read = index.read};
}

// The rows read from the kit's own files: the wiring of the brain commands, an unfinished upgrade
// and the installed files against their digests.
std::array<IntelCheck, 3> read_kit_rows(const fs::path& repository) {
  // The order matters: pick_checks copies these three to positions 9, 10 and 11 as they stand.
  return {tooling_check(package_scripts_wiring(repository)),
          upgrade_state_check(interrupted_upgrade_status(repository), unfinished_kit_operations(repository)),
          install_integrity_check(check_install_health(repository))};
}

}  // namespace

PickedChecks pick_checks(const fs::path& repository, const std::string& brain_root, const std::string& now) {
  PickedChecks out;
  // The documents' rows, the kit's rows and the walk that finds the surface files share nothing
  // with the record's reading and the surfaces' examination, which read the ledger, so each runs
  // beside them (or where its answer is asked for, when it gets no thread of its own). The scan
  // takes the walk once there is a record to compare the surfaces with.
  auto documents_read = side_work(read_document_rows, std::cref(repository), std::cref(brain_root));
  // The side work holds references to this function's parameters, so its result is collected
  // before the function returns.
  auto kit_read = side_work(read_kit_rows, std::cref(repository));
  SurfaceWalkAhead surface_walk(repository);
  const fs::path brain = repository / brain_root;

  const auto ledger = check_decisions_ledger(repository, now);
  std::error_code ec;
  // The error_code form keeps a failed lookup from throwing. Existence is passed on beside the
  // reading, because an empty `ledger` alone does not say whether the file is there.
  const bool ledger_exists = fs::exists(fs::status(brain / "DECISIONS-LEDGER.md", ec));
  out.rows[6] = integrity_check(ledger, ledger_exists);
  if (ledger) {
    for (const LedgerFinding& f : *ledger) {
      out.integrity.push_back(status_envelope_finding(f.kind, f.severity, f.detail, f.authority, "integrity"));
      // The envelope has no parameter for the position, so it is added to the finding just stored.
      out.integrity.back().detail = f.position;
    }
  }

  const SurfaceScanAnswer scan = scan_surfaces(repository, now, [&] { return surface_walk.take(); });
  const auto surfaces = read_surface_adapter_blocks(repository, now, scan);
  // Uses row 6, so the integrity row has to be filled before this one.
  out.rows[7] = surface_against_record(out.rows[6], surface_check(surfaces));
  if (surfaces) {
    for (const SurfaceFinding& f : surfaces->findings) {
      const SurfaceFindingClass c = lookup_surface_finding(f.kind);
      // Findings of these two coverage classes are not listed one by one; surface_check above was
      // still given the full reading.
      if (c == SurfaceFindingClass::coverage_of_verdict || c == SurfaceFindingClass::coverage_of_row) continue;
      out.surfaces.push_back(status_envelope_finding(f.kind, f.severity, f.detail, f.authority, "surfaces"));
    }
  }
  out.rows[8] = projection_check(surface_coverage_summary(repository, now, scan), surfaces);
  // Collected only now, so that the ledger and surface work could go on meanwhile.
  const std::array<IntelCheck, 3> kit = kit_read.get();
  std::copy(kit.begin(), kit.end(), out.rows.begin() + 9);

  DocumentRows documents = documents_read.get();
  // The four brain rows take positions 0 to 3, ahead of coverage at 4 and authorities at 5.
  std::copy(documents.brain.begin(), documents.brain.end(), out.rows.begin());
  out.rows[4] = std::move(documents.coverage);
  out.rows[5] = std::move(documents.authorities);
  out.documents_scanned = documents.read;
  return out;
}

OperationOutcome run_brain_status(const fs::path& folder, const std::string& now) {
  // Status only reads, so every step is handed the one read of each kit file (the stamp above all).
  const KitFileReadings kit_files;
  // Without a brain there are no rows to judge, so the refusal's lines, joined by single spaces,
  // become the error's detail and nothing else is read.
  if (const auto refusal = locate_brain(folder)) {
    std::string detail;
    for (const std::string& line : brain_root_refusal_lines(folder, *refusal, &present_refusal_path))
      detail += (detail.empty() ? "" : " ") + line;
    return could_not_run(EngineErrorKind::BrainNotFound, "brain:status could not examine this repository.",
                         std::move(detail));
  }
  const fs::path repository = brain_root_origin(folder);
  const std::string brain_root = resolve_brain_root(repository);
  // Every step reads the ledger of one request once, the document scan and the required documents'
  // presence included.
  const ledger::LedgerReadings readings(repository / brain_root / "DECISIONS-LEDGER.md");
  PickedChecks picked = pick_checks(repository, brain_root, now);
  const Headline headline = compose_headline(picked.rows);

  // One check that did not run, or one certification withheld, is enough to lose this.
  const bool vouched = headline.unavailable == 0 && headline.certifications_withheld == 0;
  OperationOutcome answer;
  const BrainState state = state_of(headline.state);
  switch (headline.state) {
    case HealthState::violated:
      answer.outcome = EngineOutcome::Blocking;
      break;
    case HealthState::healthy:
      answer.outcome = EngineOutcome::Clean;
      break;
    case HealthState::attention:
      answer.outcome = EngineOutcome::Attention;
      break;
    case HealthState::unchecked:
      answer.outcome = EngineOutcome::Unchecked;
      break;
  }
  // A violation already found stands whatever else is missing, so it stays Blocking. Any other
  // answer gives way: attention with one unavailable check ends as CouldNotRun, while the result
  // below still carries the Attention state and the rows that explain it.
  if (headline.state != HealthState::violated && !vouched) {
    answer.outcome = EngineOutcome::CouldNotRun;
    answer.error = EngineError{
        .kind = EngineErrorKind::EngineFailed, .message = std::string(k_vouch_error), .detail = headline.summary};
  }

  nlohmann::json checks = nlohmann::json::array();
  for (const IntelCheck& row : picked.rows) checks.push_back(check_row_json(row));
  nlohmann::json report = {
      {"schema", "morvik.repository-intelligence"},
      {"engine", "native"},
      {"scope", {{"roots", {brain_root}}, {"brainRoot", brain_root}, {"documentsScanned", picked.documents_scanned}}},
      {"headline", headline_to_json(headline)},
      {"health", {{"checks", std::move(checks)}}},
  };
  StatusResult result{
      .state = state,
      .summary = headline.summary,
      .unavailable = headline.unavailable,
      .certifications_withheld = headline.certifications_withheld,
      .documents_scanned = picked.documents_scanned,
      .brains = {BrainEntry{.root = brain_root, .state = state, .summary = headline.summary}},
      .planning = read_planning(repository),
      .detail = FreeValue(std::move(report)),
  };
  answer.summary = headline.summary;
  // Integrity findings come before surface findings. Both lists are moved from, so `picked` must
  // not be read for them afterwards.
  answer.findings = std::move(picked.integrity);
  for (auto& f : picked.surfaces) answer.findings.push_back(std::move(f));
  answer.result = OperationResult{std::move(result)};
  return answer;
}

}  // namespace morvik::engine
