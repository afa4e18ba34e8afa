#pragma once
// Three small checks machine care's acts and looks rely on: a person's tap on a consent card,
// accepted once; where npm keeps its download cache (asked once per run); and whether a path names
// a batch script of the other system's command interpreter.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// What the tap check reads of an inbox card.
struct TapCard {
  std::string from_session;
  std::string question;
  std::optional<std::string> answer;
  std::optional<std::string> answered_how;
  std::optional<std::uint64_t> answered_at;  // seconds since 1970
};
using FindTapCard = std::function<std::optional<TapCard>(std::string_view id)>;

// Accepts the person's answer on `card` for an act of `session` once: the card must exist, be that
// session's question beginning with `question_start`, carry `expected` (ASCII case aside) given
// neither "later" nor "dismiss", at most 30 minutes before `now`, and not have been used before.
// On success the card is marked used for the rest of the run.
std::expected<void, std::string> check_card_tap(const FindTapCard& find, std::string_view session,
                                                std::string_view card, std::string_view question_start,
                                                std::string_view expected, std::uint64_t now);

// npm's download cache as `npm config get cache` names it (an existing folder), or none: npm
// missing, failing, silent or past 10 s. Asked once per run; every later call answers the same.
std::optional<std::filesystem::path> npm_cache_folder();
// The same question of the npm at `npm`, asked afresh.
std::optional<std::filesystem::path> ask_npm_cache_folder(const std::optional<std::filesystem::path>& npm);

// True when the path's last named component ends in ".bat" or ".cmd" (any letter case) after
// something: a script of the command interpreter, which cannot run by itself.
bool is_batch_script(std::string_view path);

}  // namespace morvik::ide
