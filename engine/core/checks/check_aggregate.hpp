#pragma once
// The fold of one check run into its report: every guard has run and the install has been
// examined before a single verdict is derived, so an attention never hides a blocking; an install
// whose Node engines could not be verified is at least attention; and a clean verdict whose
// certifying claim is withheld turns the run blocking.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace morvik::engine {

// What one guard implementation returns: the lines for a person (none when it answers in JSON),
// its machine report (absent when it made none) and its exit code (0 clean or with notes, 1
// blocking or a run that could not finish, 2 attention).
struct GuardRun {
  std::vector<std::string> lines;
  std::optional<nlohmann::json> report;
  std::uint32_t exit = 1;
};

// What a guard's answer is for: the guard's own report, which holds every finding, or the check's
// aggregate, which keeps of a guard only its verdict, its coverage counts and the findings that say
// what it did not cover (those of severity "coverage"): the others need only be counted for it.
enum class GuardAnswer { whole, for_the_check };

// What the check keeps of one guard run.
struct GuardFacts {
  std::string command;
  std::int64_t status = 1;
  std::string severity;  // "clean" for exit 0, "attention" for 2, "blocking" for every other code
  std::optional<std::uint64_t> skipped;
  std::optional<std::uint64_t> coverage_lost;
  nlohmann::json not_covered = nlohmann::json::array();
};

// The guard's grade and the coverage facts of its report; a report that is missing or not an
// object leaves the coverage unknown, never re-derived.
GuardFacts guard_facts(const std::string& command, const GuardRun& run);

enum class InstallRelease { NoNodeEngines, OtherRelease, Neither };

// What the examination of the install under tools/brain/ found.
struct InstallFacts {
  bool ok = false;
  bool verified = false;
  std::string manifest = "absent";
  std::vector<std::string> missing, corrupt, configuration_edited, customer_declared, unverifiable, hollow,
      hollow_guards, declared_files_absent, unrecognised_files_present, retired_files_present;
  nlohmann::json authority_unwired = nlohmann::json::array();  // {name, module, consumer, reason}
  nlohmann::json upgrade_unresolved = {{"pending", false}};
  // An init or adoption that did not finish, by its blocking name ("interrupted-init", …).
  std::vector<std::string> operations_unfinished;
  nlohmann::json managed_blocks_missing = nlohmann::json::array();  // {path, reason}
  nlohmann::json trusted_boot = nlohmann::json::object();           // without managedBlocksMissing
  InstallRelease release = InstallRelease::Neither;
  nlohmann::json install_release;  // the installRelease object, null when the report has none
};

// The whole check report, with its severity, exit, ok flag and certification.
nlohmann::json aggregate_check(const std::vector<GuardFacts>& guards, const InstallFacts& install);

}  // namespace morvik::engine
