#pragma once
// The person's inbox as the screen readers reach it: the cards a session's screen raises (its menu
// as a "choice" card, a notice as a "waiting" card) and their answers. The inbox implements it and
// start-up hands it to the watch. Every call is safe from any thread; a failing one answers the
// inbox's own sentence.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_screen_cards_unavailable = "the inbox is unavailable";

// A card as the screen readers see it.
struct ScreenCard {
  std::string id;
  std::string kind;
  std::string from_session;
  std::string from_label;
  std::string question;
  std::vector<std::string> choices;
  std::optional<std::string> submit;  // a menu of check boxes: the entry that sends its ticks
  bool answered = false;
};

// A menu on a session's screen to raise as a card.
struct ChoicePost {
  std::string question;
  std::optional<std::string> detail;
  // The options; empty: the menu has no real options and becomes a plain question.
  std::vector<std::string> options;
  std::optional<std::string> suggested;
  // A menu of check boxes: the options are ticked one by one and sent with this entry ("Submit").
  std::optional<std::string> submit;
  bool from_replay = false;  // the menu of a program starting up, repainted before it listens
};

class ScreenCards {
 public:
  virtual ~ScreenCards() = default;

  virtual std::optional<ScreenCard> find(std::string_view card_id) = 0;
  // The session's first unanswered choice card.
  virtual std::optional<ScreenCard> open_choice(std::string_view session_id) = 0;

  // Raises the session's menu as a card, with the "asked" event.
  virtual std::expected<ScreenCard, std::string> post_choice(const Session& session, const ChoicePost& post) = 0;
  // Gives an open choice card the menu as it now shows.
  virtual std::expected<ScreenCard, std::string> refresh_choice(std::string_view card_id, const ChoicePost& post) = 0;
  // Answers the card with `words`.
  virtual std::expected<ScreenCard, std::string> answer(std::string_view card_id, std::string_view words) = 0;
  // Marks an answered card as answered by the person; `how` says where, when it was not the inbox.
  virtual std::expected<ScreenCard, std::string> mark_answered_by_person(std::string_view card_id,
                                                                         std::optional<std::string_view> how) = 0;

  // Tells why the session stands still on its first unanswered "waiting" card, or a new one.
  virtual void tell_waiting(const Session& session, std::string text) = 0;
  // Answers the session's unanswered "waiting" cards whose question holds `middle` (every one
  // when `middle` is empty).
  virtual void answer_waiting(std::string_view session_id, std::string_view middle, std::string_view words) = 0;
  // Answers the unanswered choice, waiting and unsent cards raised by sessions not in `live_ids`.
  virtual void answer_cards_of_ended_sessions(const std::set<std::string, std::less<>>& live_ids) = 0;
};

}  // namespace morvik::ide
