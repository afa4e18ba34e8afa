#pragma once
// The connectors a starting agent session is given: those of its projects' connections that pass
// the server rule, are not revoked and name a helper that fits its seat.

#include <filesystem>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/connection_records/connections_record.hpp"

namespace morvik::ide {

class ProjectsStore;

// A helper takes the connections of every project that holds its repository; a project's or
// repository's orchestrator those of its own project; the main orchestrator none. A connection is
// kept when the server rule passes, it is not revoked, and one of its helpers fits: role "agent"
// for a helper and "orchestrator" for an orchestrator; without a repository, or (for a helper or a
// repository's orchestrator) with the session's own. Of several with one server name the first
// that fits is kept. In the order of the projects and of each file; never fails.
// Reads the connections kept in `data_folder`; a missing project list gives a helper none.
std::vector<Connection> session_connectors(const ProjectsStore* projects, const std::filesystem::path& data_folder,
                                           const Session& session);

}  // namespace morvik::ide
