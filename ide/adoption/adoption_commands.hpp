#pragma once
// The interface's adoption commands: look at a repository and work out the plan, start, follow,
// cancel and check an adoption, preview and connect the agents on their own, and the kit the
// program carries. Every adoption command first checks that the path is a repository of the
// person's projects.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ide/adoption/adoption_run.hpp"

namespace morvik::ide {

class CommandRegistry;

// Scans the repository, asks the engine what adopting would add and which agent files connecting
// would touch, and stores scan.json, plan.json and about.json. Writes nothing into the repository.
std::expected<AdoptionState, std::string> prepare_adoption(const AdoptionReach& reach, std::string_view path);

// Checks the adopted brain again, under an entry of its own in the map of adoptions at work.
std::expected<AdoptionState, std::string> check_adoption(const AdoptionReach& reach, std::string_view path);

// Which agent files connecting would write.
std::expected<std::vector<PlanSurface>, std::string> adopt_preview(const std::filesystem::path& repository,
                                                                   bool need_ledger);

// Connects the agents on the person's tap: the engine's marked block in each agent file it plans,
// then one commit of exactly the files it wrote (and what changed under tools/brain/).
std::expected<Committed, std::string> connect_agents(const AdoptionReach& reach, std::string_view path);

void register_adoption_commands(CommandRegistry& commands);

}  // namespace morvik::ide
