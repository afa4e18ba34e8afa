#pragma once
// What every host function shares: the result a refusal lowers to, the success forms, the
// refusal of a permission that was not granted, and the desktop program's services taken for one
// call. A host function runs on its program's own thread, reads the program's state, and answers
// its expected failures as `host-error` values; only a malformed argument traps.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "extensions-host/extension_host.hpp"
#include "extensions-host/host_error.hpp"
#include "extensions-host/program_state.hpp"
#include "extensions-host/wasm/component_instance.hpp"

namespace morvik::extensions {

using HostAnswer = std::expected<std::optional<wasm::component::Value>, std::string>;

wasm::component::Value host_error_value(const HostError& error);
HostError host_error_of(const wasm::component::Value& value);

// The error case of a result<T, host-error>.
HostAnswer fail_with(const HostError& error);
// The ok case of a result<_, host-error>.
HostAnswer succeed();
// The ok case of a result<T, host-error> carrying `value`.
HostAnswer succeed(wasm::component::Value value);

// The refusal of a function whose permission was not granted: "{name} was not granted
// {permission}; it would have to ask for it, and the person grant it." (not-granted).
HostError not_granted(const ProgramState& state, std::string_view permission);

// The program's host for the length of one call, or "The host is closing." (failed) once it is
// gone. The program never keeps the host alive beyond that.
std::expected<std::shared_ptr<ExtensionHost>, HostError> host_services(const ProgramState& state);

}  // namespace morvik::extensions
