#pragma once
// A repository's own checks: the npm script its package.json declares ("land:check", else
// "brain:check"), run and judged as one outcome with the output to show.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "ide/kit_cli/engine_answer.hpp"

namespace morvik::ide {

struct Event;

// "land:check" when package.json's scripts hold it, else "brain:check"; none when the file, its
// scripts or both names are missing.
std::optional<std::string> landing_check_script(const std::filesystem::path& repository);

struct CheckRun {
  EngineOutcome outcome = EngineOutcome::CouldNotRun;
  std::string output;
};

// Runs `script` as the repository's checks: "brain:check" as the engine's check (its output
// "brain:check: {outcome}", then "blocking: a, b" and "to look at: a, b" for the lists that hold
// something), anything else through npm (exit 0 is clean, 2 attention, any other blocking). Blocks
// until it ends; an npm script that runs longer than `k_check_script_limit` is stopped and could
// not run.
CheckRun run_repository_checks(const std::filesystem::path& repository, const std::string& script);

// Nothing can stop a landing once its checks run, so a check that never ends (a watcher, a server a
// script left in the foreground) would hold the landing, and its card, for good. The limit is far
// past what a repository's checks take.
inline constexpr std::chrono::minutes k_check_script_limit{30};

// How a checks run ended, as the sentences about it say: "passed", "failed", "could not run"…
std::string_view checks_outcome_phrase(EngineOutcome outcome);

// Sets the event's payload to {"script":…,"passed":…,"outcome":…}.
void check_result_value(Event& event, const std::string& script, bool passed, EngineOutcome outcome);

}  // namespace morvik::ide
