/*
 * Takes a page's call from its window to its command. handle_invoke turns away viewer windows
 * first, dispatch_command looks up the name and picks the thread, and run checks the slot, parses
 * the arguments and starts the handler with a context built for the calling window. Refusals go
 * out through the call's own responder; an unknown name is left to the caller as false.
 */
#include "ide/app/dispatcher.hpp"

#include "common/runtime/runtime.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

bool is_viewer_label(std::string_view label) { return label.starts_with("viewer-"); }

bool viewer_may_call(std::string_view name) {
  return name == "viewer_file" || name == "viewer_markdown" || name == "diagnostics_note" ||
         name == "viewer_preview_url" || name.starts_with("plugin:");
}

std::string not_found_sentence(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(std::shared_ptr<const CommandTable> table, Services services)
    : table_(std::move(table)), services_(std::move(services)) {
  if (!services_.states) services_.states = std::make_shared<StateRegistry>();
  if (!services_.emitter) services_.emitter = std::make_shared<Emitter>();
}

bool Dispatcher::handle_invoke(Call& call) {
  // The gate comes before the lookup, so a viewer asking for an unknown name gets the refusal, not
  // the not-found sentence.
  if (is_viewer_label(call.window) && !viewer_may_call(call.name)) {
    call.responder.reject(std::string(k_viewer_refusal));
    return true;
  }
  return dispatch_command(call);
}

bool Dispatcher::dispatch_command(Call& call) {
  const auto* slot = table_->find(call.name);
  if (!slot) return false;
  if (slot->work != Work::at_once && services_.runtime) {
    // The table outlives every task: it is kept alive by the shared pointer captured here.
    services_.runtime->spawn(
        [self = *this, slot, call = std::move(call)]() mutable { self.run(*slot, std::move(call)); });
  } else {
    run(*slot, std::move(call));
  }
  return true;
}

void Dispatcher::run(const CommandTable::Slot& slot, Call call) const {
  const Responder responder = call.responder;
  try {
    if (!slot.built()) {
      responder.reject(std::string(k_not_built_yet));
      return;
    }
    auto args = CommandArgs::parse(call.name, call.args_json);
    if (!args) {
      responder.reject(args.error());
      return;
    }
    CommandContext context(call.window, services_.states, services_.emitter, services_.runtime,
                           services_.channels ? services_.channels(call.window) : EventChannel::Send{});
    slot.handler(std::move(*args), std::move(context), responder);
  } catch (...) {
    const std::string what = runtime::current_panic_text();
    // The catch keeps the exception from the runtime, so the panic is reported by hand. This comes
    // before the reject, so the panic is recorded by the time the page hears of it.
    runtime::on_task_panic(what);
    responder.reject("the command " + call.name + " stopped unexpectedly: " + what);
  }
}

}  // namespace morvik::ide
