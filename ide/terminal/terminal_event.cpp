/*
 * Builds the JSON by hand, so key order and spacing are fixed and output_event_data can cut the
 * data back out by length alone.
 */
#include "ide/terminal/terminal_event.hpp"

#include "common/json/write.hpp"

namespace morvik::ide {
namespace {

std::string data_event_json(std::string_view kind, std::string_view data) {
  std::string out;
  out += "{\"kind\":\"";
  out += kind;
  out += "\",\"data\":\"";
  json::append_escaped(out, data);
  out += "\"}";
  return out;
}

}  // namespace

std::string output_event_json(std::string_view data) { return data_event_json("output", data); }

// Takes only text made by output_event_json, as head and tail are cut off by length without a look
// at them. The result is still escaped and points into the event's own storage, so it must not
// outlive it.
std::string_view output_event_data(std::string_view event) {
  return event.substr(k_output_event_head.size(),
                      event.size() - k_output_event_head.size() - k_output_event_tail.size());
}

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
