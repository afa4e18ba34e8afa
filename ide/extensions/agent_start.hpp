#pragma once
// Starting an agent an extension contributes: a program of this computer, with the arguments its
// manifest names, started as a terminal session in one of the person's repositories once the
// person granted the extension running exactly that. Morvik never signs in for such an agent.

#include <expected>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/extensions/library_start.hpp"

namespace morvik::ide {

class ProjectsStore;
struct SessionsContext;

// Whether `repository` is one of a project's repositories (same path key); no when the projects
// cannot be had.
bool is_project_repository(const ProjectsStore* projects, std::string_view repository);

// Starts the agent `agent` of the installed extension `id` in `repository` and answers the new
// session. Refuses, with nothing started: "{id} is not installed.", "{name} is off; turn it on
// first.", "{name} adds no agent called {agent}.", "{name} was not granted running {program}.",
// "{repository} is not in one of your projects.", "{agent name} is not installed on this computer
// (no `{program}` on your path). Install it from its maker and sign in there; Morvik never signs in
// for it.", "{repository} is not a folder on this computer." or the launch's sentence.
std::expected<Session, std::string> start_extension_agent(const ExtensionsStore& store, SessionsContext& sessions,
                                                          const ProjectsStore* projects, std::string_view id,
                                                          std::string_view agent, std::string_view repository);

}  // namespace morvik::ide
