/*
 * Parses screen text into what stands in an input area and judges from it whether a typed message
 * was taken. Lines are cleaned of frames and prompt marks, and find_drawn_box, codex_composer_text
 * or composer_lines picks out the area, depending on the program. Messages are compared with white
 * space removed, because a screen wraps them. observe_send combines these pieces with the echo and
 * finished-turn counts in its SendLook, which must date from before the send. The pending-send
 * mark lives on the screen record and is read, set and cleared under its lock.
 */
#include "ide/terminal/input_box.hpp"

#include <algorithm>
#include <thread>

#include "common/text/utf8.hpp"
#include "ide/terminal/line_text.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_look_lines = 200;
constexpr std::size_t k_composer_window = 24;

bool is_prompt_mark(char32_t c) { return c == U'>' || c == U'›' || c == U'❯'; }
bool is_frame_mark(char32_t c) { return c == U'│' || c == U'┃'; }
bool is_border_char(char32_t c) {
  return c == U'─' || c == U'━' || c == U'═' || c == U'╭' || c == U'╮' || c == U'╰' || c == U'╯';
}

std::string_view drop_frames(std::string_view text) {
  while (is_frame_mark(line::first_char(text))) text.remove_prefix(line::first_char_length(text));
  while (!text.empty() && is_frame_mark(line::last_char(text))) {
    // A frame mark takes three bytes in UTF-8, so the cut steps back over continuation bytes to
    // the lead byte; dropping a single byte would leave a broken character.
    std::size_t at = text.size() - 1;
    while (at > 0 && text::is_utf8_continuation(text[at])) --at;
    text = text.substr(0, at);
  }
  return text;
}

// The first trim brings the frames to the ends and the second removes the padding inside them: " │
// > hello │ " becomes "> hello".
std::string stripped_line(std::string_view l) { return std::string(line::trim(drop_frames(line::trim(l)))); }

// Only border characters, frame marks and spaces (a blank line passes).
bool only_box_drawing(std::string_view l) {
  std::string_view t = line::trim(l);
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = text::decode_utf8_at(t, i);
    if (!is_border_char(c.value) && !is_frame_mark(c.value) && c.value != U' ') return false;
    i += c.length;
  }
  return true;
}

std::size_t count_of(std::string_view haystack, std::string_view needle) {
  // An empty needle would match at the same place forever, since the search moves on by the
  // needle's length.
  if (needle.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

bool contains_lowered(std::string_view l, std::string_view part) {
  return line::lower(l).find(part) != std::string::npos;
}

void add_read_step(std::vector<std::string>* steps, std::string text) {
  if (!steps) return;
  std::string step = "read: " + text;
  // Only the last step is compared, so a reading that comes back after a different one is recorded
  // again.
  if (!steps->empty() && steps->back() == step) return;
  steps->push_back(std::move(step));
}

// The composer is the only evidence used for Codex, so the verdict is still-in-box or unknown,
// never gone. A composer that has become empty is unknown too.
SendObservation codex_verdict(std::string_view screen_text, std::string_view message) {
  const auto composer = codex_composer_text(screen_text);
  if (!composer) return SendUnknown{"no composer at the bottom of its screen"};
  if (box_holds_message(*composer, message)) return SendStillInBox{*composer};
  return SendUnknown{"its composer: " + squeeze_tail(*composer, 60)};
}

}  // namespace

std::string squeeze_tail(std::string_view text, std::size_t n) {
  std::string joined;
  for (std::string_view w : line::words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  return std::string(line::last_chars(joined, n));
}

std::string text_tail(std::string_view text, std::size_t n) { return std::string(line::last_chars(text, n)); }

// Unlike only_box_drawing, this needs at least one border character, so a blank line or "│   │" is
// no border.
bool is_border_line(std::string_view l) {
  const std::string_view t = line::trim(l);
  bool border = false;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = text::decode_utf8_at(t, i);
    if (is_border_char(c.value)) {
      border = true;
    } else if (!is_frame_mark(c.value) && c.value != U' ') {
      return false;
    }
    i += c.length;
  }
  return border;
}

// Only one mark is taken off: "> > quoted" becomes "> quoted".
std::string strip_prompt_line(std::string_view l) {
  std::string s = stripped_line(l);
  if (is_prompt_mark(line::first_char(s)))
    s = std::string(line::trim(std::string_view(s).substr(line::first_char_length(s))));
  return s;
}

std::optional<DrawnBox> find_drawn_box(std::string_view screen_text) {
  const auto lines = line::split_lines(screen_text);
  std::vector<std::size_t> borders;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_border_line(lines[i])) borders.push_back(i);
  }
  // Walks neighbouring borders from the bottom up, so the lowest fitting pair wins. With fewer
  // than two borders the loop does not run.
  for (std::size_t k = borders.size(); k-- > 1;) {
    const std::size_t top = borders[k - 1];
    const std::size_t bottom = borders[k];
    std::size_t below = 0;
    for (std::size_t i = bottom + 1; i < lines.size(); ++i) below += !line::is_blank(lines[i]);
    if (below > 10 || bottom == top + 1) continue;
    std::size_t first = top + 1;
    while (first < bottom && line::is_blank(lines[first])) ++first;
    if (first == bottom) continue;
    const std::string s = stripped_line(lines[first]);
    // Requiring a prompt mark on the first non-blank inner line keeps other framed output from
    // being taken for the input box.
    if (s.empty() || !is_prompt_mark(line::first_char(s))) continue;
    std::vector<std::string> parts;
    // A mark with nothing behind it adds no part, so an empty box gives a DrawnBox with empty
    // text. That differs from none, and observe_send relies on the difference.
    if (auto head = line::trim(std::string_view(s).substr(line::first_char_length(s))); !head.empty()) {
      parts.emplace_back(head);
    }
    for (std::size_t i = first + 1; i < bottom; ++i) {
      if (std::string part = stripped_line(lines[i]); !part.empty()) parts.push_back(std::move(part));
    }
    // For the rows "╭──╮", "│ > hi │", "│ there │", "╰──╯" the text is "hi" and "there" joined by
    // a line break, and top is 0.
    return DrawnBox{line::join(parts, "\n"), top};
  }
  return std::nullopt;
}

std::string composer_lines(std::string_view screen_text) {
  const auto lines = line::split_lines(screen_text);
  const std::size_t window_start = lines.size() > k_composer_window ? lines.size() - k_composer_window : 0;
  std::optional<std::size_t> prompt;
  for (std::size_t i = lines.size(); i-- > window_start;) {
    std::string_view t = line::trim(lines[i]);
    while (is_frame_mark(line::first_char(t))) t.remove_prefix(line::first_char_length(t));
    if (is_prompt_mark(line::first_char(line::trim_start(t)))) {
      prompt = i;
      break;
    }
  }
  if (!prompt) return {};
  std::vector<std::string> out;
  // The first border below the prompt line closes the area, and the non-blank lines before it are
  // returned however many there are.
  for (std::size_t i = *prompt + 1; i < lines.size(); ++i) {
    if (!is_border_line(lines[i])) continue;
    for (std::size_t j = *prompt; j < i; ++j) {
      if (!line::is_blank(lines[j])) out.emplace_back(lines[j]);
    }
    return line::join(out, "\n");
  }
  // With no border below, the area ends at a blank line, at a line of mere box drawing or after
  // six lines, which keeps text further down out of it.
  for (std::size_t i = *prompt; i < lines.size() && out.size() < 6; ++i) {
    if (line::is_blank(lines[i]) || (i > *prompt && only_box_drawing(lines[i]))) break;
    out.emplace_back(lines[i]);
  }
  return line::join(out, "\n");
}

std::optional<std::string> codex_composer_text(std::string_view screen_text) {
  const auto lines = line::split_lines(screen_text);
  const std::size_t window_start = lines.size() > k_composer_window ? lines.size() - k_composer_window : 0;
  std::optional<std::size_t> start;
  for (std::size_t i = lines.size(); i-- > window_start;) {
    const std::string_view t = line::trim_start(lines[i]);
    // A lone › is three bytes long and passes the size test, so an empty composer gives an empty
    // string rather than none.
    if (t.size() > 2 && line::first_char(t) == U'›') {
      start = i;
      break;
    }
  }
  if (!start) return std::nullopt;
  std::size_t end = *start + 1;
  // The composer goes on only over non-blank lines indented by two spaces, so an unindented status
  // line ends it.
  while (end < lines.size() && !line::is_blank(lines[end]) && line::char_count(lines[end]) >= 2 &&
         lines[end].starts_with("  ")) {
    ++end;
  }
  // At most three non-blank lines may follow, and none that starts like a list item, a box or a
  // prompt. Otherwise the › line is taken for earlier conversation, not the composer.
  std::size_t below = 0;
  for (std::size_t i = end; i < lines.size(); ++i) {
    if (line::is_blank(lines[i])) continue;
    ++below;
    const char32_t c = line::first_char(line::trim(lines[i]));
    if (c == U'>' || c == U'•' || c == U'›' || c == U'─' || c == U'│' || c == U'└' || c == U'╰' || c == U'╭') {
      return std::nullopt;
    }
  }
  if (below > 3) return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t i = *start; i < end; ++i) parts.emplace_back(line::trim(lines[i]));
  const std::string joined = line::join(parts, "\n");
  std::string_view text = joined;
  while (line::first_char(text) == U'›') text.remove_prefix(line::first_char_length(text));
  return std::string(line::trim(text));
}

std::string cursor_line_text(LockedScreen& screen) {
  auto guard = screen.lock();
  if (!guard) return {};
  const Screen& s = (**guard).emulator;
  const auto cursor = s.cursor();
  // A cursor row outside the screen gives empty text, and the column is capped at the screen
  // width, so row_text is asked only for cells within the row.
  if (cursor.row < 0 || cursor.row >= s.rows()) return {};
  const int to = std::min(cursor.col, s.cols());
  return std::string(line::trim_end(s.row_text(cursor.row, 0, to)));
}

bool box_holds_message(std::string_view box_text, std::string_view message) {
  const std::string b = line::without_white_space(box_text);
  const std::string m = line::without_white_space(message);
  // An empty message would equal an empty box, so it is refused before the comparison.
  if (m.empty()) return false;
  if (b == m) return true;
  // "[Pasted text #1 +20 lines]" shrinks to "[Pastedtext#1+20lines]" and passes whatever the
  // message is. Counting "[" rejects two placeholders in a row, which would pass the tests on both
  // ends.
  return b.size() >= 12 && b.starts_with("[Pastedtext#") && b.ends_with("]") &&
         std::count(b.begin(), b.end(), '[') == 1;
}

std::size_t message_echo_count(std::string_view screen_text, std::string_view message) {
  // Only the start is searched for, so an echo that is cut short after 80 characters still counts.
  const std::string probe(line::first_chars(line::without_white_space(message), 80));
  if (probe.empty()) return 0;
  const auto lines = line::split_lines(screen_text);
  std::size_t end = lines.size();
  // The box is left out, or a message still waiting in it would count as its own echo. Without a
  // drawn box the whole text is searched.
  if (const auto box = find_drawn_box(screen_text)) end = box->top;
  std::string above;
  for (std::size_t i = 0; i < end; ++i) {
    if (i > 0) above += '\n';
    above += lines[i];
  }
  return count_of(line::without_white_space(above), probe);
}

std::size_t finished_turn_lines(std::string_view screen_text) {
  std::size_t n = 0;
  for (std::string_view l : line::split_lines(screen_text)) {
    // A line such as "Worked for 12s · done" holds both pieces and adds one.
    n += l.find(" for ") != std::string_view::npos && l.find("s · done") != std::string_view::npos;
  }
  return n;
}

std::optional<InputBox> read_input_box(LockedScreen& screen) {
  const std::string text = terminal_screen_text(screen, k_look_lines);
  const std::string cursor = strip_prompt_line(cursor_line_text(screen));
  if (cursor.empty()) return std::nullopt;
  const std::string area = composer_lines(text);
  const auto raw = line::split_lines(area);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // composer_lines puts the prompt line first, so only that line loses a prompt mark; a ">"
    // typed at the start of a later line stays.
    std::string part = i == 0 ? strip_prompt_line(raw[i]) : stripped_line(raw[i]);
    if (!part.empty()) parts.push_back(std::move(part));
  }
  InputBox box{line::join(parts, "\n"), Typist::nobody, 0};
  // The area and the cursor line come from separate reads, and the cursor may stand elsewhere. The
  // area is reported only if it contains the cursor's text.
  if (box.text.find(cursor) == std::string::npos) return std::nullopt;
  if (auto guard = screen.lock()) {
    box.typist = static_cast<Typist>((**guard).typing_by);
    box.since = (**guard).typing_since;
  }
  return box;
}

std::optional<std::string> pending_text_still_in_box(LockedScreen& screen) {
  std::string pending;
  {
    // The message is copied and the guard released at the end of this block, because
    // clear_pending_send below takes the same lock.
    auto guard = screen.lock();
    if (!guard || !(**guard).pending_send || (**guard).typing_by != k_typing_system) return std::nullopt;
    pending = *(**guard).pending_send;
  }
  const std::string text = terminal_screen_text(screen, k_look_lines);
  std::optional<std::string> box;
  if (auto drawn = find_drawn_box(text)) {
    box = std::move(drawn->text);
  } else {
    box = codex_composer_text(text);
  }
  // Seeing no box proves nothing, so the mark stays for a later look. Only a box seen without the
  // message clears it.
  if (!box) return std::nullopt;
  if (box_holds_message(*box, pending)) return pending;
  clear_pending_send(screen);
  return std::nullopt;
}

// Resets the typist along with the mark, so the screen no longer names the system as typing once
// its message is gone.
void clear_pending_send(LockedScreen& screen) {
  auto guard = screen.lock();
  if (!guard) return;
  (**guard).pending_send.reset();
  (**guard).typing_by = k_typing_nobody;
  (**guard).typing_since = 0;
}

// Leaves typing_by as it is. pending_text_still_in_box heeds the mark only while typing_by is
// k_typing_system, so that has to be set as well.
void set_pending_send(LockedScreen& screen, std::string bytes) {
  if (auto guard = screen.lock()) (**guard).pending_send = std::move(bytes);
}

SendObservation observe_send(SendLook& look) {
  const std::string text = look.screen ? terminal_screen_text(*look.screen, k_look_lines) : std::string();
  SendObservation seen = [&]() -> SendObservation {
    switch (look.kind) {
      case AgentKind::claude:
      case AgentKind::gemini: {
        const auto box = find_drawn_box(text);
        if (!box) return SendUnknown{"no box drawn"};
        // Text in the box settles the verdict at once; the signs below are weighed only for an
        // empty box.
        if (!box->text.empty()) {
          if (box_holds_message(box->text, look.message)) return SendStillInBox{box->text};
          return SendUnknown{"its box holds something else: " + squeeze_tail(box->text, 60)};
        }
        const auto lines = line::split_lines(text);
        // The search begins eight lines above the box, at index 12 for a top of 20, or at 0 when
        // the box stands higher.
        for (std::size_t i = box->top > 8 ? box->top - 8 : 0; i < lines.size(); ++i) {
          if (contains_lowered(lines[i], "esc to interrupt")) return SendGone{};
        }
        // An older finished turn or an earlier copy of the same message may still be on the
        // screen, so only a rise over the earlier count is proof.
        if (finished_turn_lines(text) > look.finished_turns_before) return SendGone{};
        if (message_echo_count(text, look.message) > look.echo_count_before) return SendGone{};
        return SendUnknown{"an empty box, and nothing showed the message went"};
      }
      case AgentKind::codex:
        return codex_verdict(text, look.message);
      case AgentKind::shell: {
        const std::string cursor = look.screen ? cursor_line_text(*look.screen) : std::string();
        const std::string area = composer_lines(text);
        if (line::is_blank(cursor) && area.empty()) return SendGone{};
        const std::string both = cursor + "\n" + area;
        // Stays true while only white space, prompt marks and frame marks are found. Such a line
        // does not tell whether the message was taken, so the verdict is unknown.
        bool bare = true;
        std::size_t i = 0;
        while (i < both.size()) {
          const auto c = text::decode_utf8_at(both, i);
          if (!line::is_blank(both.substr(i, c.length)) && c.value != U'>' && c.value != U'›' && c.value != U'│' &&
              c.value != U'┃' && c.value != U'❯') {
            bare = false;
            break;
          }
          i += c.length;
        }
        if (bare) return SendUnknown{"a bare prompt"};
        // The tail or a paste placeholder hints that the message still stands there, but
        // still-in-box needs the whole message, compared without white space. With neither hint
        // the input line holds something else and the message counts as gone.
        if ((!look.tail.empty() && both.find(look.tail) != std::string::npos) ||
            both.find("[Pasted text") != std::string::npos) {
          if (line::without_white_space(both).find(line::without_white_space(look.message)) != std::string::npos) {
            return SendStillInBox{both};
          }
          return SendUnknown{"its input line: " + squeeze_tail(both, 60)};
        }
        return SendGone{};
      }
    }
    return SendUnknown{"no box drawn"};
  }();
  add_read_step(look.steps, describe_observation(seen));
  return seen;
}

std::string describe_observation(const SendObservation& observation) {
  if (std::holds_alternative<SendGone>(observation)) {
    return "it went: its box is empty and its turn started, or it is echoed";
  }
  if (const auto* still = std::get_if<SendStillInBox>(&observation)) {
    return "still in its box: " + squeeze_tail(still->box_text, 80);
  }
  return "unknown: " + std::get<SendUnknown>(observation).reason;
}

std::pair<bool, int> wait_for_composer(LockedScreen& screen, std::string_view message) {
  // Sleeps before each look but the first, so the calling thread is blocked for up to ten sleeps.
  // A message first seen on the third look gives (true, 2).
  for (int look = 0; look < 11; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string text = terminal_screen_text(screen, k_look_lines);
    if (std::holds_alternative<SendStillInBox>(codex_verdict(text, message))) return {true, look};
  }
  return {false, 10};
}

}  // namespace morvik::ide
