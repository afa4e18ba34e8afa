#pragma once
// Linking one extension program to the host's interfaces by what the person granted it, making its
// store under its limits, instantiating it and taking its five guest exports, and the loop its own
// thread runs: one request at a time, each call under a fresh deadline and a fresh allowance of
// fuel.

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "common/sync/channel.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-host/host_error.hpp"
#include "extensions-host/host_function.hpp"
#include "extensions-host/program_state.hpp"
#include "extensions-host/wasm/component.hpp"
#include "extensions-host/wasm/component_instance.hpp"

namespace morvik::extensions {

struct GuestExports {
  std::shared_ptr<wasm::component::Func> start;
  std::shared_ptr<wasm::component::Func> stop;
  std::shared_ptr<wasm::component::Func> run_action;
  std::shared_ptr<wasm::component::Func> on_event;
  std::shared_ptr<wasm::component::Func> on_panel_message;
};

// Everything a program's thread owns: its state, the store made for it, the instance and its
// exports. Dropped with all the program's memory when the thread ends.
struct ProgramStore {
  explicit ProgramStore(ProgramState s) : state(std::move(s)) {}
  ProgramState state;
  ProgramLimiter limiter{state};
  std::optional<wasm::Store> store;
  std::unique_ptr<wasm::component::Instance> instance;
  GuestExports exports;
};

// Defines the world's eleven imported interfaces, in order, each in the form the grants of
// `state` decide; the host functions read and write `state`, which must outlive the linker.
// "The program host could not link its interface ({error})." when a definition fails.
std::expected<wasm::component::Linker, std::string> link_program_interfaces(ProgramState& state);

// Makes the program's store: copies `limits`, sets the first deadline, installs the limiter and the
// deadline callback, gives it its fuel and an epoch deadline one tick ahead.
void create_program_store(std::shared_ptr<const wasm::Engine> engine, ProgramStore& program, const HostLimits& limits);

// Checks the component's imports against the linker, finds the exported instance
// `morvik:extension/guest` and its five functions, instantiates (its start-up code runs under the
// store's limits) and checks the five functions' types. A failure is put into words by
// `describe_program_stop`.
std::expected<void, HostError> instantiate_program(ProgramStore& program, const wasm::component::Component& component,
                                                   const wasm::component::Linker& linker);

// The body of the program's thread: serves requests until a stop has been served, a call has
// failed, or every sender is gone. A failure that is not a turn-off ends the program: its log gets
// "failed: {display}", it is reported (when the host and its record still exist), the requester is
// answered. An exception escaping a call is such a failure too.
void run_program(ProgramStore& program, sync::Receiver<ProgramRequest> requests, std::weak_ptr<RunningExtension> record,
                 std::shared_ptr<std::atomic<bool>> busy);

}  // namespace morvik::extensions
