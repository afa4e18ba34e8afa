#pragma once
// The interface `morvik:extension/events`: the event kinds a program wants to be told of, held in
// the subscription set of its running record. A program may subscribe only to the kinds its
// "events:subscribe" grant lists; it may always take any kind back.

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

// `subscribe`: every asked kind is held against the grant (byte for byte) before any is added.
wasm::component::HostFunc subscribe_function(ProgramState& state);
// `unsubscribe`, granted or not: takes the kinds out of the set; never fails.
wasm::component::HostFunc unsubscribe_function(ProgramState& state);

}  // namespace morvik::extensions
