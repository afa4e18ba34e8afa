/*
 * Picks a risk note by the card's kind. A "choice" card has its screen text searched for a
 * command, which is then judged by `command_risk`; a "change" card that would clone gets a fixed
 * caution; an "action" card goes by the class of its action. Whatever is not recognised yields no
 * note, so an absent note means "not judged" and must not be shown as "safe".
 */
#include "ide/inbox/card_risk.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/unicode.hpp"
#include "ide/risk/command_risk.hpp"

namespace morvik::ide {
namespace {

// The level's number is the index into `words`, so the order of its enumerators must match this
// list, and a new level needs its word here.
std::optional<RiskNote> note_of(const std::optional<Risk>& risk) {
  if (!risk) return std::nullopt;
  static constexpr std::string_view words[] = {"safe", "caution", "careful"};
  return RiskNote{std::string(words[static_cast<int>(risk->level)]), risk->why, risk->from, risk->partial};
}

std::optional<RiskNote> judged(std::string_view command) { return note_of(command_risk(command)); }

// The views point into the text behind `detail`, which must outlive them. Blank lines are dropped,
// so "Bash", an empty line and "  ls" give "Bash" and "ls" as neighbours.
std::vector<std::string_view> screen_lines(std::string_view detail) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = detail.find('\n');
    std::string_view line = text::trim_white_space(detail.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    detail.remove_prefix(end + 1);
  }
  return lines;
}

// The command a menu shown in an agent's terminal would run: a "$ " line, else the line after a
// keyword line, else (when the question asks whether to proceed) the first line.
std::optional<RiskNote> choice_risk(const Stored& card) {
  if (!card.detail) return std::nullopt;
  const auto lines = screen_lines(*card.detail);
  if (lines.empty()) return std::nullopt;
  // This pass covers all lines before any keyword is tried, so a "$ " line wins even when it
  // stands below a keyword line.
  for (std::string_view line : lines) {
    if (line.starts_with("$ ")) return judged(text::trim_white_space(line.substr(2)));
  }
  static constexpr std::array<std::string_view, 6> keywords = {"bash",         "command",       "run command",
                                                               "bash command", "shell command", "powershell command"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string lower = text::to_lower(lines[i]);
    // The whole line has to equal a keyword, in any case: "Bash" counts, "Bash tool" does not.
    if (std::find(keywords.begin(), keywords.end(), lower) == keywords.end()) continue;
    // A keyword with nothing after it ends the search; the "proceed" rule is not tried.
    if (i + 1 == lines.size()) return std::nullopt;
    return judged(lines[i + 1]);
  }
  if (text::to_lower(card.question).find("proceed") != std::string::npos) return judged(lines.front());
  return std::nullopt;
}

}  // namespace

std::optional<RiskNote> card_risk_wording(const Stored& card) {
  if (card.kind == "choice") return choice_risk(card);
  if (card.kind == "change") {
    if (card.change && card.change->action == "add" && card.change->clone_url && !card.change->arrival)
      return RiskNote{"caution", "Downloads a repository from the internet", *card.change->clone_url, false};
    return std::nullopt;
  }
  if (card.kind == "action" && card.payload) {
    const auto* offer = std::get_if<ActionOffer>(&*card.payload);
    if (!offer) return std::nullopt;
    const auto area = action_risk_class(offer->action);
    if (area == PermissionArea::network)
      return RiskNote{"caution", "Reaches beyond this computer", offer->action, false};
    if (area == PermissionArea::reading) return RiskNote{"safe", "Only reads", offer->action, false};
  }
  return std::nullopt;
}

}  // namespace morvik::ide
