#pragma once
// The interface `morvik:extension/network`: one HTTP or HTTPS request an extension makes. The
// host function checks the address, the host rules of the "network:connect" grant, the method and
// the size of the body before the desktop program is asked, and hands the request on in the
// address's written form; the program's call deadline is given back the time the request took.

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

wasm::component::HostFunc fetch_function(ProgramState& state);

}  // namespace morvik::extensions
