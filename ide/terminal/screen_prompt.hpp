#pragma once
// Reading a question from an agent's screen: a menu of options with a pointer on the selected one,
// or a form of questions with a row of tabs above the current one. Works on the screen text of
// `terminal_screen_text` (its lines, wrapped rows already joined) and the line rules of
// screen_lines.hpp. Also holds back the questions a resumed agent repaints while it starts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

struct ScreenPrompt {
  std::string question;               // one line
  std::vector<std::string> options;   // in screen order, at least 2
  std::optional<std::string> detail;  // further lines joined with line feeds
  // The pointer's position in screen order from 0. In a form it may be at or past the end of
  // `options` when the pointer rests on an entry left out of them.
  std::size_t selected = 0;
  // A form of check boxes: whether each option is ticked, and the entry that sends the ticks
  // ("Submit", or "Next" in a form of several questions) with its position in screen order.
  // Empty and none for any other question.
  std::vector<bool> ticked;
  std::optional<std::string> submit;
  std::size_t submit_at = 0;

  bool operator==(const ScreenPrompt&) const = default;
};

// The question on the screen, or none. Pure; never fails.
std::optional<ScreenPrompt> read_screen_prompt(std::string_view screen_text);

// The question, U+001F, and the options joined with U+001F: names one question with its choices
// (a form's ticks are not part of it).
std::string prompt_key(const ScreenPrompt& prompt);

// True when `prompt` is one the resumed agent showed while starting, to be treated as no question.
// Called with none, it tells the hold-back that the screen shows no question, which forgets what it
// remembered once start-up has settled. False when the screen has no start-up watch or its lock is
// poisoned. Takes the screen lock: the caller must not hold it.
bool startup_prompt_held(LockedScreen& screen, const ScreenPrompt* prompt,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The labels split at a second column ("Small      Quick answers"): the left parts, and a
// "{left}: {right}" line for each label that has a right part. Unchanged when no column qualifies.
std::pair<std::vector<std::string>, std::vector<std::string>> split_option_columns(std::vector<std::string> labels);

}  // namespace morvik::ide
