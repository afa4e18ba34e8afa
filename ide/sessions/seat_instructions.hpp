#pragma once
// The instructions the tool server gives a session in its `initialize` answer: who the agent is,
// how it works with the person and the other agents, and where it sits. Pure.

#include <span>
#include <string>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

enum class InstructionTier { main, project };

// The paragraph telling an orchestrator tier what it may do in a project's repositories (ends with
// a space). The orchestrator briefs use it too.
std::string role_instructions_text(InstructionTier tier);

// The whole instructions for `session`. `projects_in_scope` are the names of the projects the
// session may see, in list order; they are read only when the session has no project of its own.
std::string seat_instructions(const Session& session, std::span<const std::string> projects_in_scope);

}  // namespace morvik::ide
