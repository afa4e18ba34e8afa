#pragma once
// The command surface: what a command function receives and returns.
//
// A command is a function in a table (see command_table.hpp). Its shape:
//
//   std::expected<Json, std::string> keys_get(const CommandArgs& args, CommandContext& ctx);
//
// It reads its camelCase arguments through `CommandArgs` (which words refusals the way the
// interface expects), finds the managed state it needs with `ctx.state<T>()`, sends events with
// `ctx.events()`, and answers with a JSON value or one whole plain sentence. A command that streams
// while it works opens the page's channel with `ctx.channel(args)` and sends on it; a command that
// answers later from another thread is registered as an `AsyncCommandFn` and keeps the `Responder`.
// Tests call command functions directly with a `CommandContext` they build themselves.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ide/shell/responder.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::runtime {
class Runtime;
}
namespace morvik::json {
struct Value;
class Document;
}  // namespace morvik::json

namespace morvik::ide {

using Json = nlohmann::ordered_json;
using shell::Responder;
class Emitter;

// The arguments of one call: a JSON object with camelCase keys, parsed strictly (a key given twice:
// the last one counts). Each reader names the key and fails with
// "invalid args `KEY` for command `NAME`: REASON"; a missing required key gives the reason
// "command NAME missing required key KEY". A key given as null counts as missing for the optional
// readers. Commands with a record of arguments read them with the JSON toolkit instead:
//
//   auto args = json::read_args(k_keys_set_args, a.tree(), a.command());  // common/json/read.hpp
class CommandArgs {
 public:
  // `object` that is not a JSON object is treated as an empty one.
  CommandArgs(std::string command, Json object);
  // Parses the page's argument text; text that is not a JSON object fails with the invalid-args
  // sentence for the key "args".
  static std::expected<CommandArgs, std::string> parse(std::string command, std::string_view json_text);

  const std::string& command() const { return command_; }
  const Json& raw() const { return *object_; }
  // The arguments as the JSON toolkit's value (an object), for `json::read_args`.
  const json::Value& tree() const;
  bool has(std::string_view key) const;

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<bool, std::string> flag(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_flag(std::string_view key) const;
  std::expected<std::int64_t, std::string> integer(std::string_view key) const;
  std::expected<std::optional<std::int64_t>, std::string> optional_integer(std::string_view key) const;
  std::expected<std::uint64_t, std::string> unsigned_integer(std::string_view key) const;
  // Any JSON value under the key (required).
  std::expected<Json, std::string> value(std::string_view key) const;
  // The id of a page-made channel ("__CHANNEL__:<id>") under the key.
  std::expected<std::uint64_t, std::string> channel_id(std::string_view key = "onEvent") const;

  // The sentence for a key whose value is unusable, for readers of richer types.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  std::string command_;
  std::shared_ptr<const Json> object_;
  std::shared_ptr<const json::Document> document_;
};

// Sends messages on one page-made channel, in order, to the window that made it. Copyable; safe
// from any thread; sending after the window has gone is dropped.
class EventChannel {
 public:
  using Send = std::function<void(std::uint64_t id, std::string payload_json)>;
  EventChannel(std::uint64_t id, Send send) : id_(id), send_(std::move(send)) {}
  void send(const Json& message) const;
  void send_json(std::string payload_json) const;
  std::uint64_t id() const { return id_; }

 private:
  std::uint64_t id_;
  Send send_;
};

// What a command may reach besides its arguments.
class CommandContext {
 public:
  CommandContext(std::string window, std::shared_ptr<StateRegistry> states, std::shared_ptr<Emitter> emitter,
                 runtime::Runtime* runtime, EventChannel::Send channel_sender = {});

  // The label of the calling window ("main", "viewer-3"); empty outside a window.
  const std::string& window() const { return window_; }
  // A managed state object by type, or nullptr when none is registered.
  template <class T>
  std::shared_ptr<T> state() const {
    return states_ ? states_->get<T>() : nullptr;
  }
  StateRegistry& states() const { return *states_; }
  Emitter& events() const { return *emitter_; }
  // The runtime's pools, for blocking work; null in tests that build no runtime.
  runtime::Runtime* runtime() const { return runtime_; }
  // The channel named by `key` in the arguments, bound to the calling window.
  std::expected<EventChannel, std::string> channel(const CommandArgs& args, std::string_view key = "onEvent") const;

 private:
  std::string window_;
  std::shared_ptr<StateRegistry> states_;
  std::shared_ptr<Emitter> emitter_;
  runtime::Runtime* runtime_;
  EventChannel::Send channel_sender_;
};

using CommandResult = std::expected<Json, std::string>;
using CommandFn = std::function<CommandResult(const CommandArgs&, CommandContext&)>;
// Answers through the responder, now or later, exactly once.
using AsyncCommandFn = std::function<void(CommandArgs, CommandContext, Responder)>;

// The answer of a command whose part of the program is not built yet.
inline constexpr std::string_view k_not_built_yet = "This part of Morvik is not built yet.";

}  // namespace morvik::ide
