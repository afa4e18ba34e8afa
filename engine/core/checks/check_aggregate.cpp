/*
 * Turns guard exits and install facts into one JSON report in two stages. guard_facts reduces a
 * guard's run to a grade, two optional counts and the findings about coverage. aggregate_check
 * then tallies errors, warnings and notes over all guards and the install, derives a provisional
 * severity, and lets that choose which claim, if any, to put to the claims code. The claim's
 * consequence can only raise the severity to blocking, so the exit code and the ok flag are
 * computed after it.
 */
#include "engine/core/checks/check_aggregate.hpp"

#include "engine/core/claims/claims.hpp"

namespace morvik::engine {
namespace {

using json = nlohmann::json;

// A non-negative whole number written without fraction or exponent; anything else is absent.
std::optional<std::uint64_t> whole_count(const json& report, const char* key) {
  auto it = report.find(key);
  if (it == report.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A count built in C++ from a plain int is stored as signed even when it is positive, while the
  // parser stores it as unsigned; both forms must pass. A value such as 2.0 is a float and is
  // refused.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

// An empty list becomes an empty array, not null.
json texts(const std::vector<std::string>& list) { return json(list); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

GuardFacts guard_facts(const std::string& command, const GuardRun& run) {
  GuardFacts g;
  g.command = command;
  g.status = run.exit;
  // A crash code such as 139 lands in the last case and blocks. The grade is set before the report
  // is looked at, so a run without a report still has one.
  g.severity = run.exit == 0 ? "clean" : run.exit == 2 ? "attention" : "blocking";
  if (!run.report || !run.report->is_object()) return g;
  const json& report = *run.report;
  g.skipped = whole_count(report, "skipped");
  g.coverage_lost = whole_count(report, "coverageLost");
  auto findings = report.find("findings");
  if (findings == report.end() || !findings->is_array()) return g;
  for (const json& f : *findings) {
    if (!f.is_object()) continue;
    const json severity = f.value("severity", json());
    const json coverage = f.value("coverage", json());
    // Any one of the three marks is enough: a finding of severity "note" is kept when its coverage
    // is "deliberate-boundary", while a blocking finding without a coverage mark is dropped here
    // and shows only through the exit code.
    const bool kept = severity == "coverage" || coverage == "deliberate-boundary" || coverage == "coverage-loss";
    if (!kept) continue;
    const json path = f.value("path", json());
    // The reason keeps whatever JSON type it came in, so a number stays a number; the rule stands
    // in when the code is absent or null. Path and detail must be strings, or they become null and
    // an empty string.
    json reason = f.value("reasonCode", json());
    if (reason.is_null()) reason = f.value("rule", json());
    const json detail = f.value("detail", json());
    g.not_covered.push_back({{"guard", command},
                             {"path", path.is_string() ? path : json()},
                             {"reason", reason},
                             {"detail", detail.is_string() ? detail : json("")}});
  }
  return g;
}

json aggregate_check(const std::vector<GuardFacts>& guards, const InstallFacts& install) {
  std::uint64_t errors = 0, warnings = 0, notes = 0;
  std::vector<std::string> ran, blocking, attention, needing_eyes;
  bool every_guard_clean = true;
  for (const GuardFacts& g : guards) {
    ran.push_back(g.command);
    if (g.severity == "blocking") ++errors, blocking.push_back(g.command);
    if (g.severity == "attention") ++warnings, attention.push_back(g.command);
    if (g.severity != "clean" && g.severity != "note") every_guard_clean = false, needing_eyes.push_back(g.command);
  }
  if (!install.ok) ++errors;
  // Each entry adds one error but no name to the blocking list, so a report can be blocking with
  // that list empty. Unfinished operations, below, add both.
  errors += install.authority_unwired.size() + install.managed_blocks_missing.size();
  if (install.upgrade_unresolved.value("pending", false)) ++errors;
  for (const std::string& unfinished : install.operations_unfinished) ++errors, blocking.push_back(unfinished);
  if (install.release == InstallRelease::OtherRelease) ++warnings;
  // An install that is not ok has already been counted as an error. One without Node engines is
  // not warned about for being unverified.
  if (install.ok && !install.verified && install.release != InstallRelease::NoNodeEngines) ++warnings;
  if (!install.declared_files_absent.empty()) ++warnings;
  // Each term is a bool, so this counts kinds and not files: two retired files and one edited
  // configuration give 2, and the most is 3.
  notes = !install.unrecognised_files_present.empty() + !install.retired_files_present.empty() +
          !install.configuration_edited.empty();

  const auto by_counts = [&]() -> std::string {
    return errors > 0 ? "blocking" : warnings > 0 ? "attention" : notes > 0 ? "note" : "clean";
  };
  const std::string provisional = by_counts();

  std::optional<std::string> claim;
  json arguments;
  std::string offered;
  if (install.release != InstallRelease::NoNodeEngines) {
    // Reaching this branch implies a verified install: with Node engines in play, an unverified
    // one has added an error or a warning above. That is what lets the text speak of matching
    // digests.
    if ((provisional == "clean" || provisional == "note") && every_guard_clean) {
      claim = "aggregate.verdict.clean";
      arguments = {{"guardsRan", ran}, {"installVerified", install.verified}};
      offered =
          "brain:check OK — all " + std::to_string(ran.size()) +
          " guards clean, and every kit file matches the digest recorded at install (tools/brain/brain-kit.json). "
          "That file is local and unsigned: it evidences drift, it is not a signature.";
    } else if (provisional == "attention" && !install.verified) {
      // The literal "0 blocking" below holds because attention means no errors. The warnings
      // include the install's own, so one guard at attention on an unverified install reads "2 to
      // look at" but "1 guard(s) need your eyes".
      claim = "aggregate.verdict.unverified";
      arguments = {{"guardsRan", ran}, {"manifestState", install.manifest}};
      const std::string middle =
          every_guard_clean
              ? "Every guard is clean and the runtime floor is present and live, but INTEGRITY WAS NOT VERIFIED: "
              : std::to_string(needing_eyes.size()) + " guard(s) need your eyes (" + joined(needing_eyes) +
                    "), named below, and INTEGRITY WAS NOT VERIFIED: ";
      offered = "brain:check — 0 blocking, " + std::to_string(warnings) + " to look at, across " +
                std::to_string(ran.size()) + " guards. " + middle +
                "there is no install manifest (tools/brain/brain-kit.json) to check the files against, so an altered "
                "file cannot be detected here. That is normal for a source checkout. If this is an installed kit, the "
                "manifest has been removed — restore it, or re-run the scaffolder, because \"we could not look\" is "
                "not the same answer as \"nothing is wrong\".";
    }
  }

  // This is the answer for a run that makes no claim, or whose claim is not enrolled; the keys are
  // there in either case.
  json certification = {
      {"claim", nullptr}, {"class", nullptr}, {"withheld", false}, {"blocking", false}, {"reason", nullptr}};
  std::string severity = provisional;
  if (claim) {
    const std::string rendered = render_catalogue_message(*claim, arguments, offered);
    const ClaimConsequence c = claim_consequence(*claim, rendered);
    if (c.enrolled) {
      certification = {{"claim", *claim},
                       {"class", c.certification ? json(*c.certification) : json()},
                       {"withheld", c.withheld},
                       {"blocking", c.blocking},
                       {"reason", c.reason ? json(*c.reason) : json()}};
      if (c.blocking) severity = "blocking";
    }
  }
  // A note exits 0 like a clean run, so it also reports ok as true.
  const int exit = severity == "blocking" ? 1 : severity == "attention" ? 2 : 0;

  json guard_rows = json::array(), not_covered = json::array();
  std::uint64_t skipped = 0, coverage_lost = 0;
  for (const GuardFacts& g : guards) {
    json row = {{"command", g.command}, {"status", g.status}, {"severity", g.severity}};
    // An unknown count leaves its key out of the row but adds nothing to the total, so a total of
    // 0 does not show that every guard reported one.
    if (g.skipped) row["skipped"] = *g.skipped, skipped += *g.skipped;
    if (g.coverage_lost) row["coverageLost"] = *g.coverage_lost, coverage_lost += *g.coverage_lost;
    guard_rows.push_back(std::move(row));
    for (const json& r : g.not_covered) not_covered.push_back(r);
  }
  json trusted_boot = install.trusted_boot;
  trusted_boot["managedBlocksMissing"] = install.managed_blocks_missing;

  json report = {
      {"ok", exit == 0},
      {"severity", severity},
      {"exit", exit},
      {"certification", certification},
      {"blocking", blocking},
      {"attention", attention},
      {"guards", guard_rows},
      {"installIntegrity",
       {{"ok", install.ok},
        {"verified", install.verified},
        {"missing", texts(install.missing)},
        {"corrupt", texts(install.corrupt)},
        {"configurationEdited", texts(install.configuration_edited)},
        {"customerDeclared", texts(install.customer_declared)},
        {"unverifiable", texts(install.unverifiable)},
        {"hollow", texts(install.hollow)},
        {"hollowGuards", texts(install.hollow_guards)},
        {"manifest", install.manifest}}},
      {"upgradeUnresolved", install.upgrade_unresolved},
      {"authorityUnwired", install.authority_unwired},
      {"declaredFilesAbsent", texts(install.declared_files_absent)},
      {"notes", notes},
      {"unrecognisedFilesPresent", texts(install.unrecognised_files_present)},
      {"retiredFilesPresent", texts(install.retired_files_present)},
      {"coverage", {{"skipped", skipped}, {"coverageLost", coverage_lost}, {"notCovered", not_covered}}},
      {"trustedBoot", trusted_boot},
  };
  if (!install.install_release.is_null()) report["installRelease"] = install.install_release;
  return report;
}

}  // namespace morvik::engine
