#pragma once
// The stream events a terminal sends to the interface: one compact JSON object per message with
// `kind` first, then `data` (a string) for "output" and "replay", or `code` (an integer or null)
// for "exit".

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// A listener of a terminal's stream (the interface's `onEvent` channel): takes one JSON message;
// an error means the receiver has gone. It is called with the screen's lock held, so it must only
// hand the message on, never call back into the terminal.
using TerminalChannel = std::function<std::expected<void, std::string>(const std::string& json)>;

struct TerminalEvent {
  enum class Kind { output, replay, exit };
  Kind kind = Kind::output;
  std::string data;         // output and replay
  std::optional<int> code;  // exit; none when the end was seen without a code
};

// The event's JSON text, as sent.
std::string terminal_event_json(const TerminalEvent& event);
// {"kind":"output","data":…} without building an event first.
std::string output_event_json(std::string_view data);
// What an output event's JSON has before and after its escaped data.
inline constexpr std::string_view k_output_event_head = R"({"kind":"output","data":")";
inline constexpr std::string_view k_output_event_tail = R"("})";
// The escaped data of an output event (what stands between its quotes).
std::string_view output_event_data(std::string_view event);

// Writes the event as JSON and hands it to the channel; gives the channel's result back.
std::expected<void, std::string> send_terminal_event(const TerminalChannel& channel, const TerminalEvent& event);

}  // namespace morvik::ide
