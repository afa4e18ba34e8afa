#pragma once
// The interfaces `morvik:extension/brain` (one view of a project's brain, for the views the
// "brain:read" grant names) and `morvik:extension/panels` (a JSON message for one of the
// extension's own panels, in the placements the "ui:panel" grant names). Both check everything
// they can before they ask the desktop program.

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

// The largest brain view a program is given, and the largest message it may post to a panel.
inline constexpr std::size_t k_max_brain_view = 4'194'304;
inline constexpr std::size_t k_max_panel_message = 65'536;

wasm::component::HostFunc read_brain_function(ProgramState& state);
wasm::component::HostFunc post_to_panel_function(ProgramState& state);

}  // namespace morvik::extensions
