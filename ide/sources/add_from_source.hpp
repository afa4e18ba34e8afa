#pragma once
// Adding a repository to a project from what the person typed: the text is read again, cloned when
// it names a repository elsewhere, added, given a private history when asked, and the person's act
// is marked in the event log.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/projects/project_start.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/repository_states.hpp"
#include "ide/sources/clone.hpp"
#include "ide/sources/source_read.hpp"

namespace morvik::ide {

struct AddFromSource {
  std::string project;
  std::string input;
  std::optional<std::string> into;     // where to clone; blank: the destination the reading proposes
  std::optional<std::string> account;  // the GitHub account to clone with
  std::optional<KeepChoice> keep;      // for a folder that keeps no history
};

// Reads the source (its refusal is the answer). An address to clone is cloned into `into` or the
// proposed destination under the project's GitHub account (a clone of the same address there is
// reused) and added; a folder, or a repository already on this computer, is added unless the
// reading found a problem. Then, for a folder with no history and a keep choice, a private history
// is started when asked (not inside a work tree) and the folder examined again. The act is marked
// done by hand. Answers the projects answer and the arrival. What is done before a failure stays:
// a clone whose addition failed, a repository whose history failed to start. Blocks while git
// runs, a whole clone included.
std::expected<ProjectsAndArrival, std::string> add_repository_from_source(
    ProjectsContext& ctx, const AddFromSource& request, const CloneProgress& progress = {},
    const SourceSurroundings& surroundings = SourceSurroundings::of_process());

}  // namespace morvik::ide
