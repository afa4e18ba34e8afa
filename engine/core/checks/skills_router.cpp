/*
 * Runs the skills-router guard in one pass: the argument words are parsed, then help, refusals and
 * missing named roots return early, and only after that are the skills scanned. The scan's errors,
 * warnings and boundaries become either an exit code with at most one line of text or, under
 * --json, findings composed into a report. Both ways out use the same test for boundaries whose
 * coverage is lost.
 */
#include "engine/core/checks/skills_router.hpp"

#include <system_error>

#include "engine/core/base/output.hpp"
#include "engine/core/checks/guard_results.hpp"
#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/checks/skills_scan.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

// Names both the argument contract and the composed report. The contract looked up is dereferenced
// directly, so this must stay a declared command.
constexpr std::string_view k_command = "brain:check:skills-router";

constexpr RefusalWording k_refusal{
    .stray_before = "check:skills-router takes no path argument (got '",
    .stray_after = "'). It reads this repository's skills; scope roots with `--roots a,b`.",
    .value_before = "check:skills-router FAILED \u2014 ",
    .value_after = " Point it with `--roots a,b`.",
    .other_before = "",
    .flags = "--json, --roots, --repo-only, -h, --help"};

// A code with no declared kind counts as lost, so an unknown boundary lowers the verdict instead
// of passing as covered ground.
bool is_lost(const ScanBoundary& b) {
  const BoundaryKind* kind = lookup_boundary_kind(b.code);
  return !kind || kind->coverage == CoverageClass::lost;
}

}  // namespace

std::vector<std::string> split_roots(std::string_view value) {
  std::vector<std::string> out;
  // The last piece ends at size(), which puts `start` at size() + 1 and stops the loop. " skills ,
  // ,absent" gives "skills" and "absent".
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view piece = js_trim(value.substr(start, comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

GuardRun check_skills_router(const stdfs::path& folder, const std::vector<std::string>& words, const std::string& now,
                             GuardAnswer answer) {
  const ParsedCommandArgs parsed = parse_flags(*command_contract(k_command), words);
  // Help is answered before refusals, so "-h --nope docs" exits 0.
  if (parsed.help) return GuardRun{.lines = {}, .report = std::nullopt, .exit = 0};
  if (parsed.refused())
    return GuardRun{.lines = refused_command_lines(parsed, k_refusal), .report = std::nullopt, .exit = 1};
  const bool as_json = parsed.boolean("--json");
  const bool repo_only = parsed.boolean("--repo-only");
  // Stays unset when --roots is absent or holds only commas and spaces; the scan is then given no
  // named roots.
  std::optional<std::vector<std::string>> roots;
  if (auto value = parsed.value("--roots"))
    if (auto pieces = split_roots(*value); !pieces.empty()) roots = std::move(pieces);

  // The missing roots are gathered before refusing, so one run names them all. A root whose
  // existence cannot be determined counts as missing too.
  if (roots) {
    std::vector<std::string> missing;
    for (const std::string& root : *roots) {
      std::error_code ec;
      if (!stdfs::exists(normalize_path(folder / root), ec))
        missing.push_back(escape_human_text(root, profiles::label, 200));
    }
    if (!missing.empty()) {
      std::string named;
      for (const std::string& m : missing) named += (named.empty() ? "" : ", ") + m;
      return GuardRun{.lines = {"check:skills-router \u2014 " + std::to_string(missing.size()) +
                                " named --roots path(s) do not exist and were NOT scanned (" + named +
                                "). A named root that scanned nothing is not a pass; fix the path(s). (A root that "
                                "EXISTS with 0 skills is a normal clean state.)"},
                      .report = std::nullopt,
                      .exit = 1};
    }
  }

  // Named roots are taken from the folder the guard runs in, as in the existence test above;
  // without them the base is the brain root found for that folder.
  const stdfs::path base = roots ? normalize_path(folder) : brain_root_origin(folder);
  const SkillScan scan = check_skill_front_matter(base, folder, roots, repo_only, now);
  std::uint64_t lost = 0;
  for (const ScanBoundary& b : scan.boundaries) lost += is_lost(b);

  if (!as_json) {
    if (!scan.errors.empty())
      return GuardRun{.lines = {"check:skills-router FAILED \u2014 " + std::to_string(scan.errors.size()) +
                                " error(s), " + std::to_string(scan.warnings.size()) + " warning(s) across " +
                                std::to_string(scan.found) + " skill(s) (" + std::to_string(scan.enrolled) +
                                " enrolled)" + (lost > 0 ? ", with " + std::to_string(lost) + " NOT read" : "") + "."},
                      .report = std::nullopt,
                      .exit = 1};
    // Errors have returned already, so only warnings or lost ground can turn the verdict from
    // clean to attention.
    const std::string_view verdict = scan.warnings.empty() && lost == 0 ? "clean" : "attention";
    return GuardRun{
        .lines = {}, .report = std::nullopt, .exit = static_cast<std::uint32_t>(*parse_review_severity(verdict))};
  }

  GuardFindings findings(answer);
  for (const SkillIssue& e : scan.errors)
    findings.add("blocking", [&] { return json{{"name", e.skill}, {"detail", e.detail}}; });
  for (const SkillIssue& w : scan.warnings)
    findings.add("attention", [&] { return json{{"name", w.skill}, {"detail", w.detail}}; });
  for (const ScanBoundary& b : scan.boundaries) {
    findings.add(is_lost(b) ? "attention" : "coverage", [&] {
      const BoundaryKind* kind = lookup_boundary_kind(b.code);
      // Evidence may be something other than an object, and only an object can be searched by key.
      // The path serves as the name when no skill is given there as a string.
      const auto skill = b.evidence.is_object() ? b.evidence.find("skill") : b.evidence.end();
      const bool named = b.evidence.is_object() && skill != b.evidence.end() && skill->is_string();
      return json{{"name", named ? *skill : json(b.path)},
                  {"rule", b.code},
                  {"detail", std::string(boundary_explanation(kind))}};
    });
  }
  // `skipped` counts all boundaries, `coverage_lost` only the lost ones among them.
  GuardReport report{.skipped = scan.boundaries.size(),
                     .coverage_lost = lost,
                     .enrolled = scan.enrolled,
                     .findings = std::move(findings),
                     .unit = "skills",
                     .count = scan.found};
  json result = compose_guard_result(std::string(k_command), std::move(report));
  // Read before `result` is moved into the run below.
  const auto exit = static_cast<std::uint32_t>(result["exit"].get<int>());
  return GuardRun{.lines = {}, .report = std::move(result), .exit = exit};
}

}  // namespace morvik::engine
