#pragma once
// Two looks at an agent's screen that come before anything is typed into it: whether the agent
// shows its own sign-in screen, which no message gets past, and whether it shows a question that a
// typed key would answer.

#include <optional>
#include <string>
#include <string_view>

#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

// "Claude Code", "Codex" or "Gemini CLI" when that program's sign-in menu stands in the last 16
// lines of `screen_text` (the last 200 lines of the screen); none otherwise. Pure.
std::optional<std::string> sign_in_prompt_agent(std::string_view screen_text);

// The question text of a menu or question on the screen that is not a resumed agent's start-up
// leftover. Without a screen record every question counts; with one, the start-up hold-back is
// asked (and told when there is no question). Takes the screen lock inside; the caller must not hold it.
std::optional<std::string> question_on_screen(LockedScreen* screen, std::string_view screen_text);

}  // namespace morvik::ide
