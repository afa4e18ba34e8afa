#include "ide/command/command.hpp"

#include <cstdint>

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "ide/shell/bridge.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

// How a value is named in a refusal ("invalid type: integer `5`, expected a string").
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

CommandArgs::CommandArgs(std::string command, Json object)
    : command_(std::move(command)),
      object_(std::make_shared<const Json>(object.is_object() ? std::move(object) : Json::object())),
      document_(std::make_shared<const json::Document>(json::from_ordered(*object_))) {}

std::expected<CommandArgs, std::string> CommandArgs::parse(std::string command, std::string_view json_text) {
  CommandArgs args(command, Json::object());
  auto document = json::parse(json_text, json::Keys::last_wins);
  if (!document) return std::unexpected(args.invalid("args", document.error()));
  Json value = json::to_ordered(document->root());
  if (!value.is_object())
    return std::unexpected(args.invalid("args", "invalid type: " + describe(value) + ", expected a map"));
  args.object_ = std::make_shared<const Json>(std::move(value));
  args.document_ = std::make_shared<const json::Document>(std::move(*document));
  return args;
}

const json::Value& CommandArgs::tree() const { return document_->root(); }

bool CommandArgs::has(std::string_view key) const { return find(*object_, key) != nullptr; }

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

#define MORVIK_MISSING(key) \
  std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)))

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v) return MORVIK_MISSING(key);
  if (!v->is_string()) return std::unexpected(invalid(key, "invalid type: " + describe(*v) + ", expected a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(invalid(key, "invalid type: " + describe(*v) + ", expected a string"));
  return v->get<std::string>();
}

std::expected<bool, std::string> CommandArgs::flag(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v) return MORVIK_MISSING(key);
  if (!v->is_boolean()) return std::unexpected(invalid(key, "invalid type: " + describe(*v) + ", expected a boolean"));
  return v->get<bool>();
}

std::expected<std::optional<bool>, std::string> CommandArgs::optional_flag(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return std::unexpected(invalid(key, "invalid type: " + describe(*v) + ", expected a boolean"));
  return v->get<bool>();
}

std::expected<std::int64_t, std::string> CommandArgs::integer(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v) return MORVIK_MISSING(key);
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) return v->get<std::int64_t>();
    return std::unexpected(invalid(key, "invalid value: " + describe(*v) + ", expected i64"));
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::unexpected(invalid(key, "invalid type: " + describe(*v) + ", expected i64"));
}

std::expected<std::optional<std::int64_t>, std::string> CommandArgs::optional_integer(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v || v->is_null()) return std::optional<std::int64_t>();
  auto r = integer(key);
  if (!r) return std::unexpected(r.error());
  return *r;
}

std::expected<std::uint64_t, std::string> CommandArgs::unsigned_integer(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v) return MORVIK_MISSING(key);
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) return std::unexpected(invalid(key, "invalid value: " + describe(*v) + ", expected u64"));
  return std::unexpected(invalid(key, "invalid type: " + describe(*v) + ", expected u64"));
}

std::expected<Json, std::string> CommandArgs::value(std::string_view key) const {
  const Json* v = find(*object_, key);
  if (!v) return MORVIK_MISSING(key);
  return *v;
}

std::expected<std::uint64_t, std::string> CommandArgs::channel_id(std::string_view key) const {
  auto t = text(key);
  if (!t) return std::unexpected(t.error());
  auto id = shell::parse_channel_ref(*t);
  if (!id) return std::unexpected(invalid(key, "invalid value: string " + Json(*t).dump() + ", expected a channel"));
  return *id;
}

#undef MORVIK_MISSING

void EventChannel::send(const Json& message) const { send_json(message.dump()); }

void EventChannel::send_json(std::string payload_json) const {
  if (send_) send_(id_, std::move(payload_json));
}

CommandContext::CommandContext(std::string window, std::shared_ptr<StateRegistry> states,
                               std::shared_ptr<Emitter> emitter, runtime::Runtime* runtime,
                               EventChannel::Send channel_sender)
    : window_(std::move(window)),
      states_(states ? std::move(states) : std::make_shared<StateRegistry>()),
      emitter_(emitter ? std::move(emitter) : std::make_shared<Emitter>()),
      runtime_(runtime),
      channel_sender_(std::move(channel_sender)) {}

std::expected<EventChannel, std::string> CommandContext::channel(const CommandArgs& args, std::string_view key) const {
  auto id = args.channel_id(key);
  if (!id) return std::unexpected(id.error());
  return EventChannel(*id, channel_sender_);
}

}  // namespace morvik::ide
