/*
 * Decides from the bottom 20 lines of a terminal's screen whether its program is free for input.
 * agent_between_steps answers from its cache while the screen's change count stands still;
 * otherwise read_activity rules out a question, a sign-in menu and a blank picture, then applies
 * the test for the program's kind. A shell must show a prompt character, while an agent counts as
 * free when no busy marker is seen.
 */
#include "ide/terminal/busy_markers.hpp"

#include <vector>

#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/screen_prompt.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_read_lines = 20;
constexpr std::size_t k_marker_lines = 8;

// The views point into the text passed in, so that text must outlive the result.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view l : line::split_lines(text)) {
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (!line::is_blank(l)) out.push_back(l);
  }
  return out;
}

std::optional<std::uint64_t> change_count_of(TerminalRegistry& terminals, std::string_view id) {
  const auto screen = find_terminal(terminals, id);
  if (!screen) return std::nullopt;
  auto guard = (*screen)->lock();
  return guard ? (**guard).change_count : 0;
}

// Steps 3 to 9 of the check: none when the screen went away meanwhile (nothing is remembered).
std::optional<bool> read_activity(TerminalRegistry& terminals, WatchedAgent session) {
  const auto screen = find_terminal(terminals, session.id);
  if (!screen) return std::nullopt;
  const std::string text = terminal_screen_text(**screen, k_read_lines);
  const auto again = find_terminal(terminals, session.id);
  if (!again) return std::nullopt;
  const std::string cursor = cursor_line_text(**again);
  if (const auto prompt = read_screen_prompt(text)) {
    const auto held_screen = find_terminal(terminals, session.id);
    // A prompt means not free, unless it is a start-up menu that is being held back; then the
    // checks below decide.
    if (!held_screen || !startup_prompt_held(**held_screen, &*prompt)) return false;
  }
  if (!session.live || sign_in_prompt_agent(text)) return false;
  if (non_blank_lines(text).empty()) return false;
  if (session.agent == AgentKind::shell) return shell_prompt_waiting(cursor, text);
  return !shows_busy_marker(text);
}

}  // namespace

bool shows_busy_marker(std::string_view screen_text) {
  const auto lines = non_blank_lines(screen_text);
  // With 11 non-blank lines the loop starts at index 3. With 8 or fewer it starts at 0, so the
  // unsigned subtraction cannot wrap.
  for (std::size_t i = lines.size() > k_marker_lines ? lines.size() - k_marker_lines : 0; i < lines.size(); ++i) {
    const std::string lowered = line::lower(lines[i]);
    if (lowered.find("esc to interrupt") != std::string::npos || lowered.find("esc to cancel") != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool shell_prompt_waiting(std::string_view cursor_line, std::string_view screen_text) {
  std::string_view taken = line::trim_end(cursor_line);
  // After output that ended in a line break the cursor's line is empty, so the last line that
  // shows something is judged instead.
  if (taken.empty()) {
    const auto lines = non_blank_lines(screen_text);
    if (lines.empty()) return false;
    taken = line::trim_end(lines.back());
  }
  const char32_t c = line::last_char(taken);
  return c == U'>' || c == U'$' || c == U'#' || c == U'%' || c == U'❯' || c == U'➜';
}

bool BusyMarkerCheck::agent_between_steps(TerminalRegistry& terminals, WatchedAgent session) {
  // An ended program's last picture is often unchanged from when it sat between steps: the cached
  // answer of that picture would call it free.
  if (!session.live) return false;
  // The count is taken before the screen is read. If output arrives in between, the answer is
  // stored under the older count and the next ask reads again; a count taken afterwards could tie
  // an old answer to a new picture.
  const auto count = change_count_of(terminals, session.id);
  if (count) {
    if (auto cache = cache_.lock()) {
      const auto it = (*cache)->find(session.id);
      if (it != (*cache)->end() && it->second.first == *count) return it->second.second;
    }
  }
  const auto answer = read_activity(terminals, session);
  if (!answer) return false;
  // The cache lock is not held while read_activity runs, so a screen read does not block look-ups
  // for other sessions.
  if (count) {
    if (auto cache = cache_.lock()) (**cache)[std::string(session.id)] = {*count, *answer};
  }
  return *answer;
}

}  // namespace morvik::ide
