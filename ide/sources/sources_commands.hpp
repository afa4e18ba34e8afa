#pragma once
// The interface commands of adding work from a typed source: read the text as it is typed, add a
// repository from it (cloning with progress), and list the person's GitHub repositories. Each is a
// function over JSON arguments and the projects context, as the command table calls them.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ide/projects/projects_context.hpp"
#include "ide/sources/clone.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

// A command over the arguments object (camelCase keys): the answer as JSON text or one plain
// sentence. `progress` hears a clone's progress lines (only `repository_add_from` speaks).
struct SourcesCommand {
  std::string_view name;
  std::function<std::expected<std::string, std::string>(ProjectsContext&, const json::Value& args,
                                                        const CloneProgress& progress)>
      run;
};
std::span<const SourcesCommand> sources_commands();

// Runs the command `name` with the arguments' JSON text (for tests and tools).
std::expected<std::string, std::string> run_sources_command(ProjectsContext& ctx, std::string_view name,
                                                            std::string_view args_json,
                                                            const CloneProgress& progress = {});

}  // namespace morvik::ide
