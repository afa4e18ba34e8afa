#pragma once
// The command surface: what a command receives besides its typed arguments, and the forms in which
// it answers. Commands are registered with their argument record and answer type (registry.hpp);
// the adapter there reads the arguments and writes the answer, so a command never sees JSON text.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/json/read.hpp"
#include "ide/shell/responder.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::runtime {
class Runtime;
}

namespace morvik::ide {

using shell::Responder;
class Emitter;

// The arguments of one call as the page sent them: a JSON object with camelCase keys, parsed
// strictly (a key given twice: the last one counts).
class CommandArgs {
 public:
  // Text that is not a JSON object fails with "invalid args `args` for command `NAME`: REASON".
  static std::expected<CommandArgs, std::string> parse(std::string command, std::string_view json_text);

  const std::string& command() const { return command_; }
  // The arguments object, for `json::read_args`.
  const json::Value& tree() const;

 private:
  CommandArgs(std::string command, std::shared_ptr<const json::Document> document)
      : command_(std::move(command)), document_(std::move(document)) {}
  std::string command_;
  std::shared_ptr<const json::Document> document_;
};

// A page-made channel named in the arguments ("__CHANNEL__:<id>"). As a field of an argument record
// it refuses other text with "invalid value: string \"…\", expected a channel".
struct ChannelRef {
  std::uint64_t id = 0;
  bool operator==(const ChannelRef&) const = default;
};

// Sends messages on one page-made channel, in order, to the window that made it. Copyable; safe
// from any thread; sending after the window has gone is dropped.
class EventChannel {
 public:
  using Send = std::function<void(std::uint64_t id, std::string payload_json)>;
  EventChannel(std::uint64_t id, Send send) : id_(id), send_(std::move(send)) {}
  // One message, written by its codec.
  template <class T>
  void send(const T& message) const {
    send_json(json::write_text(message));
  }
  // One message that is already JSON text.
  void send_json(std::string payload_json) const;
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
  Send send_;
};

// What a command may reach besides its arguments. Copyable: a command that works on after it
// returns keeps a copy.
class CommandContext {
 public:
  CommandContext(std::string window, std::shared_ptr<StateRegistry> states, std::shared_ptr<Emitter> emitter,
                 runtime::Runtime* runtime, EventChannel::Send channel_sender = {});

  // The label of the calling window ("main", "viewer-3"); empty outside a window.
  const std::string& window() const { return window_; }
  // A managed state object by type, or nullptr when none is registered.
  template <class T>
  std::shared_ptr<T> state() const {
    return states_->get<T>();
  }
  StateRegistry& states() const { return *states_; }
  Emitter& events() const { return *emitter_; }
  // The runtime's pools, for blocking work; null in tests that build no runtime.
  runtime::Runtime* runtime() const { return runtime_; }
  // The channel the arguments named, bound to the calling window.
  EventChannel channel(ChannelRef ref) const { return EventChannel(ref.id, channel_sender_); }

 private:
  std::string window_;
  std::shared_ptr<StateRegistry> states_;
  std::shared_ptr<Emitter> emitter_;
  runtime::Runtime* runtime_;
  EventChannel::Send channel_sender_;
};

// The answer of a command as the page receives it: JSON text written by `T`'s codec (`null` for
// void), or the error sentence.
template <class T>
void answer_with(const Responder& responder, const std::expected<T, std::string>& answer) {
  if (!answer)
    responder.reject(answer.error());
  else if constexpr (std::is_void_v<T>)
    responder.resolve_json("null");
  else
    responder.resolve_json(json::write_text(*answer));
}

// Answers a command that answers later, from any thread, exactly once (later answers are
// dropped; one never given answers "the command NAME ended without an answer").
template <class T>
class Reply {
 public:
  explicit Reply(Responder responder) : responder_(std::move(responder)) {}
  void operator()(const std::expected<T, std::string>& answer) const { answer_with(responder_, answer); }

 private:
  Responder responder_;
};

// The answer of a command whose part of the program is not built yet.
inline constexpr std::string_view k_not_built_yet = "This part of Morvik is not built yet.";
inline std::unexpected<std::string> not_built_yet() { return std::unexpected(std::string(k_not_built_yet)); }

}  // namespace morvik::ide

namespace morvik::json {
template <>
struct Codec<ide::ChannelRef> {
  static bool read(const Value& v, Reader& r, ide::ChannelRef& out);
  static void write(Writer& w, const ide::ChannelRef& x);
  static bool empty(const ide::ChannelRef&) { return false; }
};
}  // namespace morvik::json
