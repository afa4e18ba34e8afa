#pragma once
// The survey: once the kit's files are in place (and, with history, committed), the person's own
// agent maps the repository into the brain, in a worktree of its own when the repository keeps
// history. The start is kept as survey.json; whether the survey is still at work is read from the
// session list each time the state is read.

#include <filesystem>
#include <optional>
#include <string>

#include "ide/adoption/adoption_records.hpp"

namespace morvik::ide {

class CommandRegistry;

// The first-activation steps of the kit's AGENTS.md template in the first kit scaffold found
// (`MORVIK_IDE_KIT_SCAFFOLD`, else `kit-scaffold` beside the kit folder), or the short fallback.
std::string survey_guide(const std::optional<std::filesystem::path>& kit_folder);

// The survey agent's brief, from the scan, the plan and the guide.
std::string survey_brief(const Scan& scan, const AdoptionPlan& plan, const std::string& guide);

void register_survey_command(CommandRegistry& commands);

}  // namespace morvik::ide
