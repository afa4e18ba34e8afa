#include "ide/terminal/terminal_event.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/json/chunk_scan.hpp"

namespace morvik::ide {
namespace {

// How a byte that JSON does not take as it is gets written: two characters for the ones with a
// short escape, \u00xx for the other controls. Eight bytes each, so one is copied in one move.
struct Escape {
  char text[8];
  std::uint8_t length;
};

constexpr Escape escape_of_control(unsigned c) {
  constexpr char hex[] = "0123456789abcdef";
  const char short_form = c == '\b' ? 'b' : c == '\f' ? 'f' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : 0;
  if (short_form != 0) return Escape{{'\\', short_form}, 2};
  return Escape{{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
}

constexpr auto k_control_escapes = [] {
  std::array<Escape, 0x20> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = escape_of_control(c);
  return table;
}();
constexpr Escape k_quote_escape{{'\\', '"'}, 2};
constexpr Escape k_backslash_escape{{'\\', '\\'}, 2};

const Escape& escape_of(unsigned char c) {
  return c < 0x20 ? k_control_escapes[c] : c == '"' ? k_quote_escape : k_backslash_escape;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// How many of the 16 bytes at `at` go out as they are before the first one that needs an escape
// (16 when none does). Bytes of 0x80 and above pass: the decoder has made the text valid UTF-8.
unsigned plain_bytes(const char* at) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  const auto flagged = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
  return flagged == 0 ? 16 : static_cast<unsigned>(std::countr_zero(flagged));
#else
  return json::detail::plain_bytes_of_chunk<false>(at);
#endif
}

// Room left at the end of the text for one step of the writer: sixteen bytes copied, then at most
// eight of an escape.
constexpr std::size_t k_step_room = 32;

// Appends `text` escaped as JSON.stringify escapes it (quote, backslash and controls; every other
// byte as it is), writing straight into the text's own room: sixteen bytes are copied at once and
// then the writer moves on past the ones that needed no escape, so a run of plain text costs one
// look and one copy a sixteen, and an escape one copy of its eight bytes.
void append_escaped_text(std::string& out, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t room = out.size() + n + n / 8 + k_step_room * 2;
  for (;;) {
    const std::size_t written = out.size();
    out.resize_and_overwrite(room, [&](char* start, std::size_t size) {
      char* to = start + written;
      char* const last = start + size - k_step_room;
      while (i + 16 <= n && to <= last) {
        std::memcpy(to, from + i, 16);
        const unsigned plain = plain_bytes(from + i);
        to += plain;
        i += plain;
        if (plain == 16) continue;
        const Escape& e = escape_of(static_cast<unsigned char>(from[i++]));
        std::memcpy(to, e.text, sizeof e.text);
        to += e.length;
      }
      for (; i < n && i + 16 > n && to <= last; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        if (!needs_escape(c)) {
          *to++ = static_cast<char>(c);
          continue;
        }
        const Escape& e = escape_of(c);
        std::memcpy(to, e.text, sizeof e.text);
        to += e.length;
      }
      return static_cast<std::size_t>(to - start);
    });
    if (i == n) return;
    room = out.size() * 2 + k_step_room * 2;
  }
}

std::string data_event_json(std::string_view kind, std::string_view data) {
  std::string out;
  out += "{\"kind\":\"";
  out += kind;
  out += "\",\"data\":\"";
  append_escaped_text(out, data);
  out += "\"}";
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
