/*
 * Matches fixed phrases against the bottom of a screen and, where a screen record is given, weighs
 * the result against its start-up watch. A sign-in menu is recognised in two passes: the joined
 * text names the program, then the single lines confirm that a menu, not typed text, holds the
 * words. The question look passes the parsed prompt, or null for none, to startup_prompt_held
 * before it answers.
 */
#include "ide/terminal/agent_screen.hpp"

#include "ide/terminal/line_text.hpp"
#include "ide/terminal/screen_lines.hpp"
#include "ide/terminal/screen_prompt.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_sign_in_lines = 16;

struct SignIn {
  std::string_view name;
  std::string_view marker;
};

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Expects lower-case text with single spaces between words. The views in the result point at
// string literals, so they outlive the temporary string the caller passes.
std::optional<SignIn> identify(std::string_view joined) {
  if (has(joined, "select login method")) return SignIn{"Claude Code", "select login method"};
  if (has(joined, "sign in with chatgpt") &&
      (has(joined, "provide your own api key") || has(joined, "sign in with device code")) &&
      has(joined, "press enter to continue")) {
    return SignIn{"Codex", "sign in with chatgpt"};
  }
  if (has(joined, "login with google") && (has(joined, "gemini api key") || has(joined, "vertex ai"))) {
    return SignIn{"Gemini CLI", "login with google"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sign_in_prompt_agent(std::string_view screen_text) {
  std::vector<std::string_view> lines = line::split_lines(screen_text);
  if (lines.size() > k_sign_in_lines) lines.erase(lines.begin(), lines.end() - k_sign_in_lines);
  // Joining the words with single spaces lets a phrase match even where the screen wraps it over
  // two lines.
  std::string joined;
  for (std::string_view l : lines) {
    for (std::string_view w : line::words(l)) {
      if (!joined.empty()) joined += ' ';
      joined += w;
    }
  }
  const auto program = identify(line::lower(joined));
  if (!program) return std::nullopt;
  // From the last line that names the marker down, every pointer line must be a numbered option:
  // otherwise the words stand in what someone typed at the prompt, not in a menu.
  std::size_t from = 0;
  // If the marker is wrapped, no single line holds it; from then stays 0 and every kept line is
  // checked.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (has(line::lower(lines[i]), program->marker)) {
      from = i;
      break;
    }
  }
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!starts_with_pointer(lines[i])) continue;
    const std::string stripped = strip_screen_marks(lines[i]);
    std::string_view rest = stripped;
    while (!rest.empty()) {
      const char32_t c = line::first_char(rest);
      if (c != U'>' && c != U'›' && c != U'❯' && c != U'●') break;
      rest.remove_prefix(line::first_char_length(rest));
    }
    // "❯ 1. Claude account" leaves "1. Claude account" and passes; "│ > select login method │"
    // leaves no option number, so the answer is none.
    if (!split_option_number(line::trim(rest)).first) return std::nullopt;
  }
  return std::string(program->name);
}

std::optional<std::string> question_on_screen(LockedScreen* screen, std::string_view screen_text) {
  const auto prompt = read_screen_prompt(screen_text);
  if (!screen) return prompt ? std::optional(prompt->question) : std::nullopt;
  // The answer is none either way, but the watch must hear of the missing prompt: that is what
  // lets the same menu count as a question later.
  if (!prompt) {
    (void)startup_prompt_held(*screen, nullptr);
    return std::nullopt;
  }
  if (startup_prompt_held(*screen, &*prompt)) return std::nullopt;
  return prompt->question;
}

}  // namespace morvik::ide
