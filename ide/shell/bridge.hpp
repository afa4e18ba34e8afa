#pragma once
// The parts of the invoke bridge that do not depend on the toolkit: the invoke key, the script
// each page gets before its own, the wire form of a call and of an answer, and the event name rule.

#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide::shell {

// A fresh invoke key: 16 bytes from the operating system's random source, written as 20
// characters of the Z85 alphabet (no quote or backslash, so it sits in a script literal as is).
std::string make_invoke_key();
// Compares in time independent of where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

// The script injected at document start into the top frame of every window of the app origin.
// It defines `window.__MORVIK__` with `invoke(name, args)` (a promise of the result; rejected with
// the error sentence as a plain string), `listen(name, fn)`, `Channel` and `label`, and the
// `deliver(batch)` entry through which the shell hands over events and channel messages.
std::string bridge_script(std::string_view invoke_key, std::string_view window_label);

// One call as the page posts it: "<key>\n<name>\n<args JSON>".
struct WireCall {
  std::string_view key;
  std::string_view name;
  std::string_view args_json;
};
std::optional<WireCall> parse_wire_call(std::string_view message);

// The answer as the page reads it: "1" + result JSON, or "0" + error sentence.
std::string wire_answer(bool ok, std::string_view text);

// Event names: every character a letter or a digit (any script), or one of '-', '/', ':', '_'.
// The empty name and text that is not UTF-8 are refused.
bool is_valid_event_name(std::string_view name);

// Channels made by the page travel in the arguments as "__CHANNEL__:<id>".
std::optional<unsigned long long> parse_channel_ref(std::string_view text);

}  // namespace morvik::ide::shell
