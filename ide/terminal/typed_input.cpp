/*
 * Passes bytes to a session's terminal and keeps the screen's record of who is typing. Writing and
 * tracking are separate steps: write_to_terminal only queues the bytes, and the caller hands the
 * same bytes to track_typed_input. That function relies on holds_typed_input, which walks the
 * escape sequences one by one and stops at the first thing a terminal would not send by itself.
 * The terminal table and the screen each have their own lock, and both can fail to be taken.
 */
#include "ide/terminal/typed_input.hpp"

#include <charconv>

namespace morvik::ide {
namespace {

constexpr char k_esc = '\x1b';
constexpr char k_bel = '\x07';
constexpr std::string_view k_paste_start = "\x1b[200~";
constexpr std::string_view k_paste_end = "\x1b[201~";

// Bytes from 0x80 up fail this test whether char is signed or unsigned.
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

// Where an operating-system command or device control string that begins at `from` (just after its
// introducer) ends: just after its BEL or ST, or at the end of the bytes.
std::size_t after_string_terminator(std::string_view bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == k_bel) return i + 1;
    if (bytes[i] == k_esc && i + 1 < bytes.size() && bytes[i + 1] == '\\') return i + 2;
  }
  return bytes.size();
}

// A mouse report in SGR form, ESC "[" "<" b ";" … "M"/"m", is motion when bit 32 of b is set.
bool is_mouse_motion(std::string_view params) {
  // Expects params to begin with "<", which is_report has checked. For "<35;10;5" the number is
  // 35, and 35 & 32 is 32, so it is motion; a button press with 0 is not.
  std::string_view number = params.substr(1);
  number = number.substr(0, number.find(';'));
  // std::from_chars does not accept a leading plus sign.
  if (number.starts_with('+')) number.remove_prefix(1);
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return false;
  return (value & 32) != 0;
}

// Whether the control sequence with these parameter bytes and this final byte is a report.
bool is_report(std::string_view params, char final) {
  if (params.empty() && (final == 'I' || final == 'O')) return true;
  if (params.starts_with('<') && (final == 'M' || final == 'm')) return is_mouse_motion(params);
  if (final == 'R' || final == 'n') return true;
  if (final == 'c' && (params.starts_with('>') || params.starts_with('?'))) return true;
  return final == 'y' && params.ends_with('$');
}

}  // namespace

std::expected<void, std::string> write_to_terminal(TerminalRegistry& registry, std::string_view session_id,
                                                   std::string bytes) {
  auto terminals = registry.terminals.lock();
  if (!terminals) return std::unexpected(std::string("the terminal list is unavailable"));
  const auto it = (*terminals)->find(session_id);
  if (it == (*terminals)->end()) return std::unexpected("session " + std::string(session_id) + " has ended");
  if (!it->second.input.send(std::move(bytes))) {
    return std::unexpected("session " + std::string(session_id) + " is no longer reading input");
  }
  return {};
}

std::optional<std::size_t> unread_terminal_input(TerminalRegistry& registry, std::string_view session_id) {
  // The shared pointer is copied out under the table's lock and keeps the master alive, so the
  // count is read after that lock is released.
  std::shared_ptr<platform::PtyMaster> master;
  if (auto terminals = registry.terminals.lock()) {
    const auto it = (*terminals)->find(session_id);
    if (it != (*terminals)->end()) master = it->second.master;
  }
  if (!master) return std::nullopt;
  auto unread = master->unread_input();
  if (!unread) return std::nullopt;
  return *unread;
}

bool holds_typed_input(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A lone ESC at the end has no sequence to judge, so it counts as the Escape key.
    if (bytes[i] != k_esc || i + 1 == bytes.size()) return true;
    const char kind = bytes[i + 1];
    if (kind == ']' || kind == 'P') {
      // An unterminated string takes up the rest of the bytes, so the loop then ends with nothing
      // typed.
      i = after_string_terminator(bytes, i + 2);
      continue;
    }
    if (kind != '[') return true;
    std::size_t final = i + 2;
    while (final < bytes.size() && !is_final_byte(bytes[final])) ++final;
    if (final == bytes.size()) return true;
    if (!is_report(bytes.substr(i + 2, final - (i + 2)), bytes[final])) return true;
    i = final + 1;
  }
  return false;
}

void track_typed_input(LockedScreen& screen, std::uint8_t typist, std::string_view bytes, const Clock& clock) {
  auto guard = screen.lock();
  if (!guard) return;
  TerminalScreen& s = **guard;
  // Done before the paste and Enter branches, which may return early: even an empty paste by the
  // system settles the watch.
  if ((typist == k_typing_system || holds_typed_input(bytes)) && s.startup_watch &&
      s.startup_watch->phase == StartupWatch::Phase::starting) {
    s.startup_watch->phase = StartupWatch::Phase::settled;
    s.startup_watch->settled_at_change = s.change_count;
  }
  const auto start_typing = [&] {
    s.typing_by = typist;
    s.typing_since = unix_seconds(clock.wall_now());
    if (typist == k_typing_person) s.pending_send.reset();
  };
  // A whole paste is handled before the search for a carriage return, so line breaks inside it do
  // not count as Enter.
  if (bytes.size() >= k_paste_start.size() + k_paste_end.size() && bytes.starts_with(k_paste_start) &&
      bytes.ends_with(k_paste_end)) {
    if (bytes.size() != k_paste_start.size() + k_paste_end.size()) start_typing();
    return;
  }
  // Whatever came before Enter belongs to a finished line, so only the bytes after it matter:
  // "\rnext" ends one line and starts another.
  if (const std::size_t enter = bytes.find('\r'); enter != std::string_view::npos) {
    s.typing_by = k_typing_nobody;
    s.typing_since = 0;
    s.pending_send.reset();
    bytes.remove_prefix(enter + 1);
  }
  // Arrow keys and reports begin with ESC and leave the record of who types as it is.
  if (bytes.empty() || bytes.front() == k_esc) return;
  start_typing();
}

}  // namespace morvik::ide
