/*
 * Checks the decisions record of one repository and reduces what it finds to an exit code, with a
 * JSON report when asked. Arguments are parsed first, then the repository is settled, and a
 * refusal at either stage returns before the ledger is read. After that the ledger, the surface
 * scan and the readings around it feed one collector, which counts each finding and makes its JSON
 * only if the report will be handed back. The scan has to come before the projection, presence and
 * coverage readings, which take its result.
 */
#include "engine/core/checks/record_check.hpp"

#include "common/text/utf8.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/checks/guard_results.hpp"
#include "engine/core/checks/surface_coverage.hpp"
#include "engine/core/checks/surface_scan.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/setup/kit_readings.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view k_command = "brain:check:record";
constexpr RefusalWording k_refusal{
    .stray_before = "check:record takes no path argument (got '",
    .stray_after =
        "'). It checks the repository at the current directory; to check another, pass `--root <repo>` (the "
        "repository root, not its brain folder). Run it from your repository root, or with `--root`.",
    .value_before = "check:record \u2014 ",
    .value_after = " Pass a repository path after --root (e.g. --root ../my-repo), or run from the repository root.",
    .other_before = "check:record \u2014 ",
    .flags = "--json, --root, -h, --help"};

// Tells a typed --root from a defaulted one, which the parsed value cannot do: "." may be either.
// A bare --root= counts as given too, so that an empty value can be refused rather than taken for
// the current folder.
bool root_given(const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (w == "--root" || (w.size() > 6 && w.starts_with("--root="))) return true;
  return false;
}

// File names need not be valid UTF-8, and nlohmann::json by default throws when it dumps a string
// that is not.
std::string path_text(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

// The findings of one run, split as the report lists them: those that block and all the others.
// For the check, which keeps only the verdict, each is counted and none made.
class RecordFindings {
 public:
  explicit RecordFindings(bool made) : made_(made) {}
  template <class Make>
  void add(const std::string& severity, const Make& make) {
    // Exactly "blocking" blocks; an unknown or misspelt severity falls among the others, which
    // still keeps the exit code from being 0.
    const bool blocks = severity == "blocking";
    (blocks ? blocking_ : others_) += 1;
    // `make` runs at once or not at all, so callers may capture locals by reference and leave the
    // costly building of text inside it.
    if (made_) (blocks ? blocking : attention).push_back(make());
  }
  bool any_blocking() const { return blocking_ > 0; }
  bool any_other() const { return others_ > 0; }

  json blocking = json::array(), attention = json::array();

 private:
  bool made_;
  std::size_t blocking_ = 0, others_ = 0;
};

void add_surface_findings(RecordFindings& out, const std::vector<SurfaceReaderFinding>& findings) {
  for (const SurfaceReaderFinding& f : findings)
    out.add(f.severity, [&] {
      std::optional<std::pair<std::string, json>> extra;
      if (f.capped_by) extra = std::pair{std::string("cappedBy"), json(*f.capped_by)};
      return record_finding_json(f.kind, f.severity, escape_human_text(f.detail, profiles::prose, 1000), extra);
    });
}

std::string root_not_found_detail(const BrainLocation& location) {
  // The count picks the word's ending: 1 reads "1 directory examined" and 3 reads "3 directories
  // examined". A missing repository root is written as null.
  const std::size_t n = location.checked.size();
  const std::string repository =
      location.repository_root ? refusal_path_label(path_text(*location.repository_root)) : "null";
  return "no " + location.root_name + "/ exists between " + refusal_path_label(path_text(location.from)) +
         " and the repository root " + repository + " (" + std::to_string(n) + " director" + (n == 1 ? "y" : "ies") +
         " examined). This check looked and did not find a brain \u2014 which is not the same as having nothing to "
         "check. Run it from the repository that holds your brain, or pass `--root <repo>`.";
}

}  // namespace

json record_finding_json(const std::string& kind, const std::string& severity, const std::string& detail,
                         const std::optional<std::pair<std::string, json>>& extra) {
  json finding{{"kind", kind}, {"severity", severity}};
  // `detail` is written last, so it wins over an extra member of that name, whereas an extra
  // `kind` or `severity` would replace the value set above.
  if (extra) finding[extra->first] = extra->second;
  finding["detail"] = detail;
  return finding;
}

// Spells the counts out as one word per surface before rendering: 2 owned and 1 shared give
// ["owned","owned","shared"]. `compared` is taken as passed, so the caller must keep it equal to
// the sum. The rendering and the consequence have to use the same claim id.
ClaimConsequence record_surfaces_match_claim(std::size_t owned, std::size_t shared, std::size_t compared) {
  json custody = json::array();
  for (std::size_t i = 0; i < owned; ++i) custody.push_back("owned");
  for (std::size_t i = 0; i < shared; ++i) custody.push_back("shared");
  const json evidence{{"surfacesCompared", compared}, {"custodyResolved", std::move(custody)}};
  const std::string rendered = render_catalogue_message(
      "record.surfaces-match", evidence,
      "check:record OK \u2014 the decisions record is readable, and every wired agent surface matches it as far as "
      "this product governs that file.");
  return claim_consequence("record.surfaces-match", rendered);
}

// An absolute `relative` replaces `folder`, by the rule of std::filesystem's `/`, so --root
// accepts both forms.
stdfs::path resolve_under(const stdfs::path& folder, const stdfs::path& relative) {
  return normalize_path(folder / relative);
}

GuardRun check_record(const stdfs::path& folder, const std::vector<std::string>& words, const std::string& now,
                      GuardAnswer answer) {
  const ParsedCommandArgs parsed = parse_flags(*command_contract(k_command), words);
  // Help is tested first, so a command line that sets it exits with 0 even if it would also be
  // refused.
  if (parsed.help) return GuardRun{.lines = {}, .report = std::nullopt, .exit = 0};
  if (parsed.refused())
    return GuardRun{.lines = refused_command_lines(parsed, k_refusal), .report = std::nullopt, .exit = 1};
  const bool as_json = parsed.boolean("--json");
  const std::string root_value = parsed.value("--root", ".");
  const bool explicit_root = root_given(words);
  if (explicit_root && root_value.empty())
    return GuardRun{.lines = {"check:record \u2014 --root was given with an empty value. Pass a repository path (e.g. "
                              "--root ../my-repo), or omit --root to check the current directory."},
                    .report = std::nullopt,
                    .exit = 1};

  // Where to look: the named repository, or the brain found from the invocation folder upwards.
  stdfs::path repository;
  // `declared` is filled on both roads, for the root's name and a possible refusal. `location` is
  // filled only by the upward search, and later steps read its presence as the sign that --root
  // was not given.
  BrainLocation declared;
  std::optional<BrainLocation> location;
  if (explicit_root) {
    repository = resolve_under(folder, root_value);
    declared = resolve_repository_context(repository, resolve_brain_root(repository));
    declared.refusal = locate_brain(repository);
  } else {
    location = brain_location(folder);
    repository = location->at ? *location->at : normalize_path(folder);
    declared = *location;
  }

  if (declared.refusal) {
    const std::vector<std::string> refusal =
        brain_root_refusal_lines(repository, *declared.refusal, refusal_path_label);
    // The same refusal is kept in two shapes: separate lines with the command's name on the first,
    // and one joined sentence. Lines A and B give "check:record — A" and "B", and joined "A B".
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < refusal.size(); ++i)
      lines.push_back((i == 0 ? "check:record \u2014 " : "") + refusal[i]);
    std::string joined;
    for (const std::string& line : refusal) joined += (joined.empty() ? "" : " ") + line;
    return guard_failure(std::string(k_command), "brain-root-configuration-refused",
                         std::pair{std::string("outcome"), json(declared.refusal->reason)}, joined, as_json,
                         std::move(lines));
  }

  // The walk that finds the surface files reads the repository's folders and nothing of the ledger,
  // so it runs beside the ledger's reading; the scan takes it once there is a record to compare.
  SurfaceWalkAhead surface_walk(repository);
  // Neither a run without --json nor the for_the_check answer returns the findings, so both only
  // count them.
  RecordFindings findings(as_json && answer == GuardAnswer::whole);
  if (const auto ledger = check_decisions_ledger(repository, now))
    for (const LedgerFinding& f : *ledger)
      findings.add(f.severity, [&] {
        std::optional<std::pair<std::string, json>> extra;
        if (f.fatal) extra = std::pair{std::string("fatal"), json(*f.fatal)};
        return record_finding_json(f.kind, f.severity, f.detail, extra);
      });
  const SurfaceScanAnswer scan = scan_surfaces(repository, now, [&] { return surface_walk.take(); });
  if (scan) {
    add_surface_findings(findings, scan->repository);
    for (const SurfaceTargetResult& result : scan->results) add_surface_findings(findings, result.findings);
  }
  add_surface_findings(findings, report_surface_regions(repository));
  add_surface_findings(findings, report_surface_projection(repository, now, scan));
  add_surface_findings(findings, presence_limit_findings(repository, now, scan));
  add_surface_findings(findings, report_unprojectable_records(repository, now));

  // Looks at the entry itself without following it, so a dangling link counts as present. An error
  // goes to `ec` and reads as absent instead of throwing.
  std::error_code ec;
  const bool record_present =
      stdfs::exists(stdfs::symlink_status(repository / declared.root_name / "DECISIONS-LEDGER.md", ec));
  if (location && location->outcome == "absent-below-repository-root")
    findings.add("blocking", [&] {
      return record_finding_json("record-root-not-found", "blocking", root_not_found_detail(*location), {});
    });
  // A named repository without a ledger blocks, while the upward search blocks here only on the
  // outcome tested above. The two findings cannot occur together, since `location` is empty when
  // --root is given.
  if (explicit_root && !record_present)
    findings.add("blocking", [&] {
      return record_finding_json(
          "record-root-missing", "blocking",
          "--root " + refusal_path_label(root_value) + " has no " + declared.root_name +
              "/DECISIONS-LEDGER.md. Is the path right, and is it the repository ROOT (not its .ai/)? Refusing rather "
              "than reporting a clean \"no brain here\" over an unchecked location.",
          {});
    });

  const SurfaceExtent extent = scan_surface_file(repository);
  const std::size_t compared = extent.owned.size() + extent.shared.size();
  // The claim is weighed only when there is both a record and at least one surface to compare;
  // otherwise the short-circuit skips rendering it.
  const bool certification_blocks =
      record_present && compared > 0 &&
      record_surfaces_match_claim(extent.owned.size(), extent.shared.size(), compared).blocking;
  const CoverageAssessment reading = assess_surface_coverage(repository, now, scan);
  const bool reading_withheld = reading.certification && reading.certification->withheld;

  // The order decides: a blocking finding gives 1, any other finding gives 2, and only with no
  // findings at all does a withheld reading or a blocking claim give 1. One attention finding plus
  // a withheld reading thus exits with 2.
  const std::uint32_t exit = findings.any_blocking()                    ? 1
                             : findings.any_other()                     ? 2
                             : reading_withheld || certification_blocks ? 1
                                                                        : 0;
  // The check keeps nothing of this report but its exit.
  if (!as_json || answer == GuardAnswer::for_the_check)
    return GuardRun{.lines = {}, .report = std::nullopt, .exit = exit};

  const json checked_at = explicit_root ? json{{"root", path_text(repository)},
                                               {"invokedFrom", path_text(folder)},
                                               {"ascended", false},
                                               {"outcome", "explicit-root"}}
                                        : json{{"root", path_text(repository)},
                                               {"invokedFrom", path_text(location->from)},
                                               {"ascended", location->ascended},
                                               {"outcome", location->outcome}};
  // Moving the arrays out leaves the exit code intact, because it was settled from the counts.
  // Inner braces made of name and value pairs become JSON objects, and the flat string lists
  // become arrays.
  json report{
      {"blocking", std::move(findings.blocking)},
      {"attention", std::move(findings.attention)},
      {"witnessCoverage",
       {{"covered", {"Status", "Warrant", "Now held", "Supersedes", "Holds until", "Recorded by", "At"}},
        {"notCovered", {"Reason", "Applies when", "Subject", "The product said", "Capture evidence"}}}},
      {"checkedAt", checked_at},
      {"extent", {{"owned", extent.owned}, {"shared", extent.shared}}},
      {"coverage", surface_coverage_json(reading.coverage)},
      {"projectionHealth", report_surface_coverage(reading)},
  };
  return GuardRun{.lines = {}, .report = std::move(report), .exit = exit};
}

}  // namespace morvik::engine
