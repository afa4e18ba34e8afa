/*
 * Links the host functions a program may import, builds its store, instantiates it and then serves
 * its requests one at a time. Linking chooses for each function between a working form and a
 * refusal, by the grants held at that moment. create_program_store has to come before
 * instantiate_program, which fills in the instance and the exports that run_program calls. The
 * steps share one ProgramState, which the linked functions hold by reference, so it must stay in
 * place as long as they can be called. Calls into the guest's exports go through call_guest, which
 * renews the deadline and the fuel and turns a failure into a HostError.
 */
#include "extensions-host/guest_calls.hpp"

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-host/actions_functions.hpp"
#include "extensions-host/brain_panels_functions.hpp"
#include "extensions-host/events_functions.hpp"
#include "extensions-host/extension_log.hpp"
#include "extensions-host/files_functions.hpp"
#include "extensions-host/network_functions.hpp"
#include "extensions-host/process_functions.hpp"
#include "extensions-host/project_functions.hpp"
#include "extensions-host/world.hpp"

namespace morvik::extensions {
namespace {

using wasm::component::ExternType;
using wasm::component::HostFunc;
using wasm::component::Linker;
using wasm::component::Value;
using Answer = HostAnswer;

// The first `limit` characters of `text`.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  // One round takes a first byte and the continuation bytes after it, so the cut never splits a
  // UTF-8 character: with a limit of 1, "é" followed by "a" ends at byte 2. A shorter text comes
  // back whole.
  for (std::size_t n = 0; n < limit && end < text.size(); ++n) {
    ++end;
    while (end < text.size() && morvik::text::is_utf8_continuation(text[end])) ++end;
  }
  return std::string(text.substr(0, end));
}

// An answer of nullopt means that the function returns nothing to the guest, not that it failed.
HostFunc note(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> Answer {
    append_extension_log(state.folder, args.at(0).as_text(), *state.clock);
    return std::nullopt;
  };
}

HostFunc ask(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> Answer {
    // Trimming comes before the cut, so white space at the front does not use up the 2000
    // characters, and a question of white space alone becomes empty and is refused below.
    const std::string question = first_characters(text::trim_white_space(args.at(0).as_text()), 2000);
    std::optional<std::string> detail;
    // Case 1 is the option that holds a value; for case 0 the detail stays empty.
    if (args.at(1).as_case().index == 1) detail = args.at(1).as_case().payload.at(0).as_text();
    // Tested before the host is looked up, so an empty question gets this answer even when the
    // host is gone.
    if (question.empty()) return fail_with({ErrorCause::failed, "A question needs words."});
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    auto answer = (*host)->services().inbox_ask(state.id, state.name, question, detail);
    if (!answer) return fail_with({ErrorCause::failed, answer.error()});
    // Logged once the inbox has accepted the question, so a refused one leaves no such line. The
    // same text goes back to the guest.
    append_extension_log(state.folder, "asked the person (" + *answer + "): " + question, *state.clock);
    return Value::ok(Value::text(*answer));
  };
}

// A function whose permission is missing: its arguments were lifted (malformed ones trap first),
// and it refuses at once without asking the desktop program.
HostFunc refuse(ProgramState& state, std::string permission) {
  // The state is held by reference but the permission by copy, because the parameter is gone by
  // the time the guest calls.
  return [&state, permission](std::vector<Value>&) -> Answer { return fail_with(not_granted(state, permission)); };
}

HostFunc nothing() {
  return [](std::vector<Value>&) -> Answer { return std::nullopt; };
}

// Which permission each function needs, and whether it is held. The file interface is granted when
// either file permission is, and its functions then test the one each needs.
struct Guard {
  // The name used in the refusal when `granted` is false.
  std::string permission;
  bool granted;
};

Guard guard_of(const ProgramState& state, const std::string& interface, const std::string& function) {
  const Permissions& g = state.grants;
  if (interface == "morvik:extension/actions") return {"actions:register", g.actions_register.has_value()};
  if (interface == "morvik:extension/events") return {"events:subscribe", g.events_subscribe.has_value()};
  // `read` and `entries` need fs:read. The name can be that of a permission that is missing
  // although `granted` is true: with fs:write alone, `read` gets its working form and refuses
  // there.
  if (interface == "morvik:extension/files")
    return {function == "write" ? "fs:write" : "fs:read", g.fs_read.has_value() || g.fs_write.has_value()};
  if (interface == "morvik:extension/network") return {"network:connect", g.network_connect.has_value()};
  if (interface == "morvik:extension/process") return {"process:spawn", g.process_spawn.has_value()};
  if (interface == "morvik:extension/project") return {"project:read", g.project_read.has_value()};
  if (interface == "morvik:extension/panels") return {"ui:panel", g.ui_panel.has_value()};
  // Whatever is not named above ends here, so a new interface needs a line of its own or it would
  // be held to brain:read.
  return {"brain:read", g.brain_read.has_value()};
}

// The granted form of one function.
HostFunc granted_function(ProgramState& state, const std::string& interface, const std::string& function) {
  if (interface == "morvik:extension/project") return projects_function(state);
  if (interface == "morvik:extension/files") {
    // Two names are tested and the rest falls to entries, so a further file function has to be
    // added before that return.
    if (function == "read") return files_read_function(state);
    if (function == "write") return files_write_function(state);
    return files_entries_function(state);
  }
  if (interface == "morvik:extension/events")
    return function == "subscribe" ? subscribe_function(state) : unsubscribe_function(state);
  if (interface == "morvik:extension/actions")
    return function == "register" ? register_action_function(state) : remove_action_function(state);
  if (interface == "morvik:extension/process") return run_process_function(state);
  if (interface == "morvik:extension/brain") return read_brain_function(state);
  if (interface == "morvik:extension/panels") return post_to_panel_function(state);
  // Meant for the network interface, but reached by any name not listed above. This fallback
  // differs from the one in guard_of, so a new interface needs a line in both.
  return fetch_function(state);
}

HostFunc host_function(ProgramState& state, const std::string& interface, const std::string& function) {
  // The log and the inbox are linked without a permission, so they must be handled before
  // guard_of, which has no line for them.
  if (interface == "morvik:extension/log") return note(state);
  if (interface == "morvik:extension/inbox") return ask(state);
  // Decided once, when the function is linked, and not at each call: a grant that changes later
  // does not swap a refusal for the working form.
  const Guard guard = guard_of(state, interface, function);
  if (guard.granted) return granted_function(state, interface, function);
  // Without the permission `subscribe` is refused, so there is no subscription to end;
  // `unsubscribe` then quietly does nothing.
  if (function == "unsubscribe") return nothing();
  return refuse(state, guard.permission);
}

// The members of a record are told apart by position, so their order here must be that of the
// interface's event record.
Value guest_event_value(const GuestEvent& e) {
  const auto optional = [](const std::optional<std::string>& s) {
    return s ? Value::some(Value::text(*s)) : Value::none();
  };
  return Value::members({Value::integer(e.at), Value::text(e.kind), optional(e.project), optional(e.repository),
                         optional(e.session), optional(e.label), optional(e.by), Value::text(e.summary),
                         optional(e.facts)});
}

// The failure a call ended with: the guest's own, or the words for why the engine stopped it.
using Called = std::expected<std::optional<Value>, HostError>;

}  // namespace

// An item with a type is defined as a type, any other as a function with the signature the world
// gives it. The first failure ends the walk, and the half-filled linker is dropped.
std::expected<Linker, std::string> link_program_interfaces(ProgramState& state) {
  Linker linker;
  for (const auto& interface : world_imports()) {
    linker.instance(interface.name);
    for (const auto& item : interface.items) {
      auto defined = item.type ? linker.define_type(interface.name, item.name, item.type)
                               : linker.define_func(interface.name, item.name, item.sig,
                                                    host_function(state, interface.name, item.name));
      if (!defined) return std::unexpected("The program host could not link its interface (" + defined.error() + ").");
    }
  }
  return linker;
}

void create_program_store(std::shared_ptr<const wasm::Engine> engine, ProgramStore& program, const HostLimits& limits) {
  ProgramState& state = program.state;
  state.limits = limits;
  // This deadline covers the instantiation; call_guest sets a new one for each later call.
  state.call_deadline = state.clock->steady_now() + limits.call_time;
  state.stop_reason = StopReason::none;
  // The store made below has no memory yet, so the count starts again from zero. emplace destroys
  // any store that was there before.
  state.memory_in_use = 0;
  program.store.emplace(std::move(engine), program.limiter);
  program.store->set_fuel(limits.fuel_per_call);
  // One epoch ahead: at the next tick the store reaches its deadline, and whether the guest may go
  // on is decided there, not at a moment fixed in advance.
  program.store->set_epoch_deadline(1);
}

std::expected<void, HostError> instantiate_program(ProgramStore& program, const wasm::component::Component& component,
                                                   const Linker& linker) {
  ProgramState& state = program.state;
  // Puts a misfit into the form of an engine error, so that it is worded by describe_program_stop
  // like a failure of the guest's code.
  const auto failed = [&](const std::string& text) {
    wasm::CallError error;
    error.kind = wasm::CallError::Kind::error;
    error.message = text;
    return std::unexpected(describe_program_stop(state, error));
  };
  const std::string guest_name = k_guest_interface;
  // Imports and exports are compared by the component's type before anything is instantiated, so a
  // component without the needed names is refused before any of its code runs.
  if (auto linked = linker.check_imports(component); !linked) return failed(linked.error());
  const auto exported = component.type().exports.find(k_guest_interface);
  if (exported == component.type().exports.end() || exported->second.kind != ExternType::Kind::instance)
    return failed("no exported instance named `" + guest_name + "`");
  const WorldInterface& guest = world_guest();
  const auto& guest_exports = exported->second.instance->exports;
  for (const auto& item : guest.items) {
    if (item.type) continue;
    // A type (or anything else) of the function's name is no function to call.
    const auto found = guest_exports.find(item.name);
    if (found == guest_exports.end() || found->second.kind != ExternType::Kind::func)
      return failed("instance export `" + guest_name + "` does not have export `" + item.name + "`");
  }
  auto instance = wasm::component::Instance::instantiate(*program.store, component, linker);
  if (!instance) return std::unexpected(describe_program_stop(state, instance.error()));
  // Stored before the lookups below, which go through `program.instance`.
  program.instance = std::move(*instance);
  for (const auto& item : guest.items) {
    if (item.type) continue;
    // The loop above found a function under this name, which is why the result is used without a
    // test.
    auto f = program.instance->func(k_guest_interface, item.name);
    // The first loop looked at names and kinds only. A function with other parameters or another
    // result is refused here, before it is ever called with values it does not take.
    if (!wasm::component::same_sig(wasm::component::Instance::signature(*f), item.sig))
      return failed("the export `" + item.name + "` of `" + guest_name + "` has the type " +
                    describe(wasm::component::Instance::signature(*f)) + " where " + describe(item.sig) +
                    " is expected");
    // run_program dereferences these without testing them, so the world's guest interface has to
    // name all five.
    if (item.name == "start") program.exports.start = f;
    if (item.name == "stop") program.exports.stop = f;
    if (item.name == "run-action") program.exports.run_action = f;
    if (item.name == "on-event") program.exports.on_event = f;
    if (item.name == "on-panel-message") program.exports.on_panel_message = f;
  }
  return {};
}

namespace {

// One call under a fresh deadline and allowance: its lifted result, or the words for its failure.
Called call_guest(ProgramStore& program, wasm::component::Func& f, const std::vector<Value>& args,
                  std::chrono::nanoseconds time) {
  ProgramState& state = program.state;
  // Counted from now, so time the program spent waiting for a request is not charged to the call.
  state.call_deadline = state.clock->steady_now() + time;
  // Cleared so that a reason left by an earlier call does not end up in the words for this one.
  state.stop_reason = StopReason::none;
  // Sets the fuel and does not add to it, so what an earlier call left over is not carried along.
  program.store->set_fuel(state.limits.fuel_per_call);
  program.store->set_epoch_deadline(1);
  // Starts as a failure because it needs some value; the call or the handler below replaces it.
  std::expected<std::optional<Value>, wasm::CallError> result = std::unexpected(wasm::CallError{});
  // An exception is turned into an ordinary call error, so the loop in run_program can still
  // answer the requester and report the failure.
  try {
    result = program.instance->call(f, args);
  } catch (const std::exception& e) {
    result = std::unexpected(wasm::CallError{wasm::CallError::Kind::error, e.what()});
  }
  if (!result) return std::unexpected(describe_program_stop(state, result.error()));
  return std::move(*result);
}

// The guest's own result<T, host-error>: its ok payload (when it has one) or its failure.
std::expected<std::optional<Value>, HostError> guest_result(const std::optional<Value>& v) {
  // Must be given the value of a function that returns a result; the signature check in
  // instantiate_program ensures there is one. on-event's value is not passed through here.
  const auto& c = v->as_case();
  if (c.index == 1) return std::unexpected(host_error_of(c.payload.at(0)));
  // An ok case without a payload gives an empty optional, which is enough for `start`. The
  // run-action and on-panel-message branches dereference theirs and rely on a payload being there.
  if (c.payload.empty()) return std::nullopt;
  return c.payload[0];
}

template <class T>
void answer(sync::Sender<std::expected<T, HostError>>& reply, std::expected<T, HostError> value) {
  (void)reply.try_send(std::move(value));  // a requester that stopped waiting is not an error
}

}  // namespace

// The record is held weakly, so the running program does not keep its own extension alive. The
// function returns after a stop, after a failure that ends the program, or when no more requests
// can come.
void run_program(ProgramStore& program, sync::Receiver<ProgramRequest> requests, std::weak_ptr<RunningExtension> record,
                 std::shared_ptr<std::atomic<bool>> busy) {
  ProgramState& state = program.state;
  const GuestExports& exports = program.exports;
  // Ends the program after a failure that is not a turn-off; the answer goes out after the report.
  const auto fail = [&](const HostError& failure) {
    // The log needs neither the host nor the record, so the failure is written down even when one
    // of them is gone and the report below is skipped.
    append_extension_log(state.folder, "failed: " + display_host_error(failure), *state.clock);
    auto host = state.host.lock();
    auto self = record.lock();
    if (host && self) report_program_failure(*host, self, failure, *state.clock);
    busy->store(false);
  };
  // Tells the caller whether the loop must end: false when a turn-off cut the call short, true
  // once the failure has been reported.
  const auto stopped = [&](const HostError& failure) {
    // A call cut off by a turn-off is answered and the program waits for its stop; any other failure ends it.
    if (state.turned_off->load()) {
      busy->store(false);
      return false;
    }
    fail(failure);
    return true;
  };
  for (;;) {
    // Waits for a request; none means that the channel is closed, and the program then ends
    // without its `stop` being called.
    auto next = requests.recv();
    if (!next) return;
    ProgramRequest& request = *next;
    if (std::holds_alternative<StopRequest>(request)) {
      busy->store(false);
      // The flag marks calls to be cut off by a turn-off, so it is cleared first to let the
      // guest's `stop` run. That call gets one second, and its outcome is ignored because the
      // program ends either way.
      state.turned_off->store(false);
      (void)call_guest(program, *exports.stop, {}, std::chrono::seconds(1));
      return;
    }
    busy->store(true);
    const auto time = state.limits.call_time;
    if (auto* start = std::get_if<StartRequest>(&request)) {
      // `start` is the strictest request: a failure the guest itself returns ends the program too,
      // where the action and panel branches merely pass such a failure on.
      auto called = call_guest(program, *exports.start, {}, time);
      std::expected<void, HostError> outcome;
      if (!called) {
        outcome = std::unexpected(called.error());
        // The failure has been logged and reported by the time the requester hears of it. After a
        // turn-off `stopped` answers false, and the reply goes out at the end of the branch.
        if (stopped(called.error())) return answer(start->reply, outcome);
      } else if (auto result = guest_result(*called); !result) {
        outcome = std::unexpected(result.error());
        fail(result.error());
        return answer(start->reply, outcome);
      }
      busy->store(false);
      answer(start->reply, outcome);
    } else if (auto* run = std::get_if<RunActionRequest>(&request)) {
      // Case 1 names the session that asked; case 0 says that none did.
      const Value requester = run->session ? Value::case_of(1, Value::text(*run->session)) : Value::case_of(0);
      auto called = call_guest(program, *exports.run_action,
                               {Value::text(run->action), Value::text(run->input), requester}, time);
      // A placeholder that one of the three branches below replaces.
      std::expected<std::string, HostError> outcome = std::unexpected(HostError{});
      if (!called) {
        outcome = std::unexpected(called.error());
        if (stopped(called.error())) return answer(run->reply, outcome);
      } else if (auto result = guest_result(*called); !result) {
        // The guest refused this one action and its code ran to the end, so the program stays up
        // for the next request.
        outcome = std::unexpected(result.error());
      } else {
        outcome = (*result)->as_text();
      }
      busy->store(false);
      answer(run->reply, outcome);
    } else if (auto* panel = std::get_if<PanelMessageRequest>(&request)) {
      auto called = call_guest(program, *exports.on_panel_message,
                               {Value::text(panel->panel), Value::text(panel->message)}, time);
      std::expected<std::optional<std::string>, HostError> outcome;
      if (!called) {
        outcome = std::unexpected(called.error());
        if (stopped(called.error())) return answer(panel->reply, outcome);
      } else if (auto result = guest_result(*called); !result) {
        outcome = std::unexpected(result.error());
      } else {
        const auto& option = (*result)->as_case();
        // The payload is itself an option: case 1 is a reply for the panel, and case 0 is a
        // successful call that has none.
        outcome = option.index == 1 ? std::optional<std::string>(option.payload.at(0).as_text()) : std::nullopt;
      }
      busy->store(false);
      answer(panel->reply, outcome);
    } else if (auto* event = std::get_if<EventRequest>(&request)) {
      auto called = call_guest(program, *exports.on_event, {guest_event_value(event->event)}, time);
      // An event has no requester, so a failure is seen only in the log and the report. A call cut
      // off by a turn-off falls through, and the loop waits for the stop request.
      if (!called && stopped(called.error())) return;
      busy->store(false);
    }
  }
}

}  // namespace morvik::extensions
