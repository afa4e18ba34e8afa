#include "ide/terminal/terminal_event.hpp"

#include "common/json/write.hpp"

namespace morvik::ide {
namespace {

// `text` is valid UTF-8 here (the decoder made it so): quoted and escaped as JSON.stringify does.
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  json::append_escaped(out, text);
  out.push_back('"');
}

std::string data_event_json(std::string_view kind, std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 8 + 32);
  out += "{\"kind\":\"";
  out += kind;
  out += "\",\"data\":";
  append_json_string(out, data);
  out.push_back('}');
  return out;
}

}  // namespace

std::string output_event_json(std::string_view data) { return data_event_json("output", data); }

std::string terminal_event_json(const TerminalEvent& event) {
  switch (event.kind) {
    case TerminalEvent::Kind::output:
      return data_event_json("output", event.data);
    case TerminalEvent::Kind::replay:
      return data_event_json("replay", event.data);
    case TerminalEvent::Kind::exit:
      break;
  }
  return "{\"kind\":\"exit\",\"code\":" + (event.code ? std::to_string(*event.code) : std::string("null")) + "}";
}

std::expected<void, std::string> send_terminal_event(const TerminalChannel& channel, const TerminalEvent& event) {
  if (!channel) return std::unexpected(std::string("the channel is closed"));
  return channel(terminal_event_json(event));
}

}  // namespace morvik::ide
