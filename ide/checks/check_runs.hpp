#pragma once
// A repository's checks run at the person's request, kept in the event log as a "checks" event
// whose payload the away brief reads back.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/kit_cli/engine_answer.hpp"

namespace morvik::ide {

class CommandRegistry;
struct Event;
struct ProjectsContext;

// One check run as the event log keeps it.
struct Checks {
  std::string script;
  bool passed = false;
  std::optional<EngineOutcome> outcome;
  friend bool operator==(const Checks&, const Checks&) = default;
};

// What `checks_run` answers.
struct ChecksAnswer {
  std::string repository;
  std::string script;
  bool passed = false;
  std::string output;
};
const json::Record<ChecksAnswer>& json_codec(json::Tag<ChecksAnswer>);

// Runs the checks `repository` (a name, any ASCII case, or its folder) of `project` declares, logs
// a "checks" event and answers how it went. Fails only when the project, the repository or its
// script cannot be found; then nothing runs. The project comes from the context's list, the event
// goes to its log, signed by the person of its data folder. Blocks while the checks run.
std::expected<ChecksAnswer, std::string> checks_run(const ProjectsContext& projects, std::string_view project,
                                                    std::string_view repository);

// The event's payload read as a check run; none when it has none or it does not read as one.
std::optional<Checks> deserialize_checks_from_value(const Event& event);

void register_checks_commands(CommandRegistry& commands);

}  // namespace morvik::ide
