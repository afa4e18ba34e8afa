// Reads arbitrary screen text (what an agent prints, after the screen model) with every reader
// of questions, boxes, sign-in screens and usage limits, and with the command risk wording, and
// checks what their callers rely on: a question has at least two options and its words are
// well-formed UTF-8, so its key and the card made from it are too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/utf8.hpp"
#include "ide/risk/command_risk.hpp"
#include "ide/screens/provider_limit.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/busy_markers.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/screen_prompt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string text = morvik::text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto prompt = read_screen_prompt(text)) {
    if (prompt->options.size() < 2) __builtin_trap();
    if (!morvik::text::is_valid_utf8(prompt_key(*prompt))) __builtin_trap();
    if (prompt->detail && !morvik::text::is_valid_utf8(*prompt->detail)) __builtin_trap();
  }
  (void)sign_in_prompt_agent(text);
  if (const auto box = find_drawn_box(text); box && !morvik::text::is_valid_utf8(box->text)) __builtin_trap();
  if (const auto composer = codex_composer_text(text); composer && !morvik::text::is_valid_utf8(*composer)) {
    __builtin_trap();
  }
  (void)message_echo_count(text, text.substr(0, 100));
  for (const AgentKind agent : {AgentKind::claude, AgentKind::codex, AgentKind::gemini}) {
    if (const auto mark = read_limit_mark(agent, text);
        mark && mark->resets_at && !morvik::text::is_valid_utf8(*mark->resets_at)) {
      __builtin_trap();
    }
  }
  (void)limit_words_line(text);
  (void)shows_busy_marker(text);
  if (const auto risk = command_risk(text); risk && (risk->why.empty() || !morvik::text::is_valid_utf8(risk->from))) {
    __builtin_trap();
  }
  return 0;
}
