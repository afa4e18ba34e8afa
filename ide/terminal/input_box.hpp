#pragma once
// Reading an agent's input box from its screen: the drawn box of Claude Code and Gemini CLI (box
// lines around a prompt mark), Codex's composer (a line starting with › near the bottom), a shell's
// prompt line. Tells the typist whether a message it typed still stands there, went in, or cannot
// be told yet, and keeps the system's pending-send mark on the screen. Only reads; never writes to
// the terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

// The text's words joined with single spaces, then its last `n` characters.
std::string squeeze_tail(std::string_view text, std::size_t n);
// The text's last `n` characters as they are.
std::string text_tail(std::string_view text, std::size_t n);

// Prompt marks > › ❯; frame marks │ ┃; border characters ─ ━ ═ ╭ ╮ ╰ ╯.
bool is_border_line(std::string_view line);
// The line trimmed, frames removed at both ends, trimmed; then one prompt mark removed and trimmed.
std::string strip_prompt_line(std::string_view line);

struct DrawnBox {
  std::string text;     // the lines inside, the first without its prompt mark, blank ones dropped
  std::size_t top = 0;  // the index of its top border line
};
// The lowest pair of border lines with at most 10 non-blank lines below it whose first inner line
// begins with a prompt mark.
std::optional<DrawnBox> find_drawn_box(std::string_view screen_text);
// The raw lines of the input area that begins at the last prompt-marked line of the last 24.
std::string composer_lines(std::string_view screen_text);
// Codex's composer text (› line and its indented continuation), or none.
std::optional<std::string> codex_composer_text(std::string_view screen_text);
// The cursor's row left of the cursor, trailing white space removed; empty on a poisoned lock.
std::string cursor_line_text(LockedScreen& screen);

// Whether the box still holds `message`: equal once white space is removed, or the box holds
// nothing but one pasted-text placeholder.
bool box_holds_message(std::string_view box_text, std::string_view message);
// How often the start of the message (80 characters, white space removed) stands above the box.
std::size_t message_echo_count(std::string_view screen_text, std::string_view message);
// Lines that report a finished turn (" for " and "s · done").
std::size_t finished_turn_lines(std::string_view screen_text);

enum class Typist : std::uint8_t { person = 0, system = 1, nobody = 255 };
struct InputBox {
  std::string text;
  Typist typist = Typist::nobody;
  std::uint64_t since = 0;  // Unix seconds; meaningful when someone types
};
// What stands in the session's input box where the cursor is, with who typed it; none when the
// cursor line is empty or not part of the box.
std::optional<InputBox> read_input_box(LockedScreen& screen);

// The system's pending message while it still stands in the box and the system typed last; clears
// the mark when the box is seen without it.
std::optional<std::string> pending_text_still_in_box(LockedScreen& screen);
void clear_pending_send(LockedScreen& screen);
void set_pending_send(LockedScreen& screen, std::string bytes);

struct SendGone {};
struct SendStillInBox {
  std::string box_text;
};
struct SendUnknown {
  std::string reason;
};
using SendObservation = std::variant<SendGone, SendStillInBox, SendUnknown>;

// What the typist keeps for its looks after Enter.
struct SendLook {
  LockedScreen* screen = nullptr;  // none when the session has no screen
  AgentKind kind = AgentKind::shell;
  std::string message;
  std::string tail;  // the last 12 characters of the message's last word
  std::size_t echo_count_before = 0;
  std::size_t finished_turns_before = 0;
  std::vector<std::string>* steps = nullptr;
};
// Looks at the screen once and records a "read: …" step when its text differs from the last one.
SendObservation observe_send(SendLook& look);
// The observation as the step list words it.
std::string describe_observation(const SendObservation& observation);

// Waits (up to 11 looks, 100 ms apart) for Codex's composer to hold the message: (shown, the number
// of looks before the good one), or (false, 10).
std::pair<bool, int> wait_for_composer(LockedScreen& screen, std::string_view message);

}  // namespace morvik::ide
