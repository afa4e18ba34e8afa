#pragma once
// The interface `morvik:extension/process`: a program an extension asks to have run in one of the
// person's repositories. The host function starts nothing itself: it holds the request against the
// "process:spawn" rules, finds the repository's folder and hands the request to the desktop
// program's `run_process`, then notes the outcome in the program's log.

#include <span>
#include <string>
#include <string_view>

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

// Whether a program and its arguments keep to the rules that hold whatever was granted: a program
// is a bare file name (no "/", "\" or ":", not ".."); an argument, "\" read as "/", begins with
// neither "/" nor "~", has no ":" as its second byte and no ".." piece between "/" and "=".
bool is_plain_program(std::string_view program);
bool is_plain_argument(std::string_view argument);

wasm::component::HostFunc run_process_function(ProgramState& state);

}  // namespace morvik::extensions
