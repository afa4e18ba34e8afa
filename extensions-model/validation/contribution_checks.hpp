#pragma once
// The checks of a manifest's `contributes`: the contribution point names, then each point's entries
// (actions with their doors, tools and what they run; themes, skills, agent profiles, panels,
// settings sections, layouts; keybindings, event handlers, agent adapters, editor contributions),
// judged against the dialect's names and against what the permissions asked for.

#include "extensions-model/validation/dialect.hpp"
#include "extensions-model/validation/manifest_problem.hpp"
#include "extensions-model/validation/permission_checks.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::extensions {

// Adds every problem of `contributes` (none when it is absent) to `problems`.
void manifest_check(const json::Value* contributes, bool is_program, const PermissionScopes& scopes, Problems& problems,
                    const Dialect& dialect);

}  // namespace morvik::extensions
