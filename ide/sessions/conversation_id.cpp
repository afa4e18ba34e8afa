/*
 * Tests the shape of conversation ids and spells random bytes as hexadecimal text. The checks look
 * at length, dashes and digits alone, so an id of another version passes too. Both makers fill a
 * fixed array through one helper and write each byte high half first; no state is kept between
 * calls.
 */
#include "ide/sessions/conversation_id.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace morvik::ide {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_dash_place(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// getrandom may hand over fewer bytes than asked or be interrupted by a signal, so `done` marks
// where the next call goes on.
void fill_random(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source gave nothing");
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool is_conversation_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_dash_place(i) ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

bool resumes_named_conversation(AgentKind kind, std::span<const std::string> args) {
  if (args.size() != 2 || !is_conversation_id(args[1])) return false;
  switch (kind) {
    case AgentKind::claude:
      return args[0] == "--resume";
    case AgentKind::codex:
      return args[0] == "resume";
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  return false;
}

std::string new_conversation_id() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  // Keeps the low four bits: 0xAB becomes 0x4B, so the id's 15th character is 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  constexpr char digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at indexes 8, 13, 18 and 23, which is_dash_place
    // expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(digits[bytes[i] >> 4]);
    id.push_back(digits[bytes[i] & 0x0F]);
  }
  return id;
}

std::string new_session_key() {
  std::array<std::uint8_t, 32> bytes{};
  fill_random(bytes);
  constexpr char digits[] = "0123456789abcdef";
  std::string key;
  key.reserve(64);
  for (const std::uint8_t b : bytes) {
    key.push_back(digits[b >> 4]);
    key.push_back(digits[b & 0x0F]);
  }
  return key;
}

}  // namespace morvik::ide
