#pragma once
// The interface `morvik:extension/actions`: actions a program adds to the desktop program's
// actions registry while it runs, and takes away again. An action is known by its full id, the
// extension's id, a dot and its own id; the program's running record remembers the ids it added.

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

wasm::component::HostFunc register_action_function(ProgramState& state);
wasm::component::HostFunc remove_action_function(ProgramState& state);

}  // namespace morvik::extensions
