/*
 * Carries a call from its JSON text to its answer. CommandList::call finds the handler, parses the
 * arguments into CommandArgs and hands over a Responder that stores the answer; an adapted handler
 * then runs its function through run_command_body, which turns a throw into a rejection. The codec
 * at the end lets a channel be named in the arguments as text.
 */
#include "ide/command/command.hpp"

#include "common/runtime/runtime.hpp"
#include "ide/command/registry.hpp"
#include "ide/shell/bridge.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {

std::expected<CommandArgs, std::string> CommandArgs::parse(std::string command, std::string_view json_text) {
  // Refers to command by reference, so it may be used only before command is moved into the
  // result.
  auto refused = [&](std::string_view reason) {
    return std::unexpected("invalid args `args` for command `" + command + "`: " + std::string(reason));
  };
  auto document = json::parse(json_text, json::Keys::last_wins);
  if (!document) return refused(document.error());
  if (document->root().kind != json::Kind::object) {
    // A Reader is made just to word this refusal as a mistyped field would be: "invalid type:
    // sequence, expected a map".
    json::Reader r(json::Road::value);
    r.invalid_type(document->root(), "a map");
    return refused(r.reason());
  }
  return CommandArgs(std::move(command), std::make_shared<const json::Document>(std::move(*document)));
}

const json::Value& CommandArgs::tree() const { return document_->root(); }

void EventChannel::send_json(std::string payload_json) const {
  // Calling an empty std::function would throw, so a context built without a channel sender drops
  // its messages here.
  if (send_) send_(id_, std::move(payload_json));
}

// Null states or emitter are replaced by empty ones, because states() and events() dereference
// them unchecked. The runtime may stay null.
CommandContext::CommandContext(std::string window, std::shared_ptr<StateRegistry> states,
                               std::shared_ptr<Emitter> emitter, runtime::Runtime* runtime,
                               EventChannel::Send channel_sender)
    : window_(std::move(window)),
      states_(states ? std::move(states) : std::make_shared<StateRegistry>()),
      emitter_(emitter ? std::move(emitter) : std::make_shared<Emitter>()),
      runtime_(runtime),
      channel_sender_(std::move(channel_sender)) {}

void run_command_body(const CommandContext& ctx, const CommandOptions& options, const std::string& command,
                      const Responder& responder, std::function<void()> body) {
  // Everything is captured by value because the body may run after this function has returned.
  // stopped is only a view, so its text must outlive the body, as a literal does.
  auto guarded = [body = std::move(body), responder, command, stopped = options.stopped] {
    try {
      body();
    } catch (...) {
      const std::string what = runtime::current_panic_text();
      runtime::on_task_panic(what);
      const std::string who = stopped.empty() ? "the command " + command : std::string(stopped);
      responder.reject(who + " stopped unexpectedly: " + what);
    }
  };
  if (options.work == Work::blocking && ctx.runtime() != nullptr)
    ctx.runtime()->spawn_blocking(std::move(guarded));
  else
    guarded();
}

// Registering a name again replaces its earlier handler.
void CommandList::set(std::string_view name, CommandHandler handler, Work) {
  commands_.insert_or_assign(std::string(name), std::move(handler));
}

const CommandHandler* CommandList::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::expected<std::string, std::string> CommandList::call(std::string_view name, std::string_view args_json,
                                                          const CommandContext& ctx) const {
  const CommandHandler* handler = find(name);
  if (!handler) return std::unexpected("Command " + std::string(name) + " not found");
  // Shared with the responder, which a command may keep after this call has returned; a late
  // answer then still has somewhere to go.
  auto answer = std::make_shared<std::optional<std::expected<std::string, std::string>>>();
  Responder responder(std::string(name), [answer](bool ok, std::string text) {
    if (ok)
      answer->emplace(std::move(text));
    else
      answer->emplace(std::unexpected(std::move(text)));
  });
  auto args = CommandArgs::parse(std::string(name), args_json);
  if (!args) return std::unexpected(std::move(args.error()));
  (*handler)(std::move(*args), ctx, responder);
  if (!*answer) return std::unexpected("the command " + std::string(name) + " did not answer at once");
  return std::move(**answer);
}

}  // namespace morvik::ide

namespace morvik::json {

bool Codec<ide::ChannelRef>::read(const Value& v, Reader& r, ide::ChannelRef& out) {
  if (v.kind != Kind::string) return r.invalid_type(v, "a string");
  auto id = ide::shell::parse_channel_ref(std::string_view(v.string_data, v.size));
  if (!id) return r.invalid_value(v, "a channel");
  out.id = *id;
  return true;
}

void Codec<ide::ChannelRef>::write(Writer& w, const ide::ChannelRef& x) {
  w.string("__CHANNEL__:" + std::to_string(x.id));
}

}  // namespace morvik::json
