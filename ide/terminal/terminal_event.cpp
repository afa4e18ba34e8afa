#include "ide/terminal/terminal_event.hpp"

#include <cstdint>
#include <cstring>

namespace morvik::ide {
namespace {

// Whether any of the 8 bytes in `word` needs escaping: a control character, '"' or '\\'.
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [&](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  const bool below_space = ((word - ones * 0x20) & ~word & highs) != 0;
  return below_space || has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\'));
}

// Appends `text` (valid UTF-8) as a JSON string, escaped the way JSON.stringify does.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!needs_escape(word)) {
        i += 7;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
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
    case TerminalEvent::Kind::output: return data_event_json("output", event.data);
    case TerminalEvent::Kind::replay: return data_event_json("replay", event.data);
    case TerminalEvent::Kind::exit: break;
  }
  return "{\"kind\":\"exit\",\"code\":" + (event.code ? std::to_string(*event.code) : std::string("null")) + "}";
}

std::expected<void, std::string> send_terminal_event(const TerminalChannel& channel, const TerminalEvent& event) {
  if (!channel) return std::unexpected(std::string("the channel is closed"));
  return channel(terminal_event_json(event));
}

}  // namespace morvik::ide
