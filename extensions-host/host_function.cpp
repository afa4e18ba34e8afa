/*
 * Converts host errors to and from component values and builds the answers of host functions. A
 * refusal built here is an err value inside the answer, not the error string of the expected.
 */
#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

using wasm::component::Value;

Value host_error_value(const HostError& e) {
  // Members go by position, and the cause travels as its enum number: not_found is case 2.
  // host_error_of reads the same positions back.
  return Value::members({Value::case_of(static_cast<std::uint32_t>(e.cause)), Value::text(e.says)});
}

HostError host_error_of(const Value& v) {
  const auto& members = v.as_members();
  return {static_cast<ErrorCause>(members.at(0).as_case().index), members.at(1).as_text()};
}

HostAnswer fail_with(const HostError& e) { return Value::err(host_error_value(e)); }

HostAnswer succeed() { return Value::ok(); }

HostAnswer succeed(Value value) { return Value::ok(std::move(value)); }

HostError not_granted(const ProgramState& state, std::string_view permission) {
  return {ErrorCause::not_granted, state.name + " was not granted " + std::string(permission) +
                                       "; it would have to ask for it, and the person grant it."};
}

std::expected<std::shared_ptr<ExtensionHost>, HostError> host_services(const ProgramState& state) {
  auto host = state.host.lock();
  if (!host) return std::unexpected(HostError{ErrorCause::failed, "The host is closing."});
  return host;
}

}  // namespace morvik::extensions
