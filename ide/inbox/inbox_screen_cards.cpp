/*
 * Lets the screen readers raise, refresh, find and settle inbox cards without seeing the inbox's
 * own card type. Each call goes to the inbox's functions, which do their own locking and saving,
 * and the stored card that comes back is cut down to a `ScreenCard`. Because those functions lock
 * the cards themselves, the methods that settle several cards first collect them and then answer
 * them with no lock held.
 */
#include "ide/inbox/inbox_screen_cards.hpp"

#include "common/clock.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/connector_asks.hpp"
#include "ide/inbox/question_cards.hpp"
#include "ide/inbox/session_cards.hpp"

namespace morvik::ide {
namespace {

// The detail and the suggested answer are not carried over; of the answer, only whether there is
// one.
ScreenCard screen_card(const Stored& card) {
  return ScreenCard{.id = card.id,
                    .kind = card.kind,
                    .from_session = card.from_session,
                    .from_label = card.from_label,
                    .question = card.question,
                    .choices = card.choices,
                    .submit = card.submit,
                    .answered = card.answer.has_value()};
}

std::expected<ScreenCard, std::string> screen_card(std::expected<Stored, std::string> card) {
  if (!card) return std::unexpected(std::move(card.error()));
  return screen_card(*card);
}

std::optional<ScreenCard> screen_card(const std::optional<Stored>& card) {
  if (!card) return std::nullopt;
  return screen_card(*card);
}

class InboxScreenCards final : public ScreenCards {
 public:
  InboxScreenCards(std::shared_ptr<InboxStore> inbox, std::shared_ptr<EventLog> events)
      : inbox_(std::move(inbox)), events_(std::move(events)) {}

  std::optional<ScreenCard> find(std::string_view card_id) override {
    return screen_card(find_inbox_card(*inbox_, card_id));
  }

  std::optional<ScreenCard> open_choice(std::string_view session_id) override {
    return screen_card(open_card_of_session(*inbox_, session_id));
  }

  // The card is raised first and filled in by a second change that finds it by its new id. With no
  // options it becomes a question card, otherwise a "choice" card with the options and the submit
  // setting. A refusal at either step is what the caller gets.
  std::expected<ScreenCard, std::string> post_choice(const Session& session, const ChoicePost& post) override {
    // This empty refusal is a placeholder; both branches below overwrite it.
    std::expected<Stored, std::string> made = std::unexpected(std::string());
    if (post.options.empty()) {
      made = add_question_card(*inbox_, session, post.question, std::nullopt, now_secs());
      if (made) made = change_inbox_card(*inbox_, made->id, [&](Stored& card) { card.detail = post.detail; });
    } else {
      made = add_session_card(*inbox_, events_.get(), session, "choice", post.question, post.suggested);
      if (made) {
        made = change_inbox_card(*inbox_, made->id, [&](Stored& card) {
          card.detail = post.detail;
          card.choices = post.options;
          card.submit = post.submit;
        });
      }
    }
    if (made && post.from_replay) {
      // If the mark cannot be set, the card already raised is still the result, since the person
      // can answer it either way.
      if (auto replayed = change_inbox_card(*inbox_, made->id, [](Stored& card) { card.from_replay = true; })) {
        made = std::move(replayed);
      }
    }
    return screen_card(std::move(made));
  }

  std::expected<ScreenCard, std::string> refresh_choice(std::string_view card_id, const ChoicePost& post) override {
    // The kind, the sender and any answer stay as they are; the fields a redrawn menu can alter
    // are replaced together in one change.
    return screen_card(change_inbox_card(*inbox_, card_id, [&](Stored& card) {
      card.question = post.question;
      card.detail = post.detail;
      card.suggested = post.suggested;
      card.choices = post.options;
      card.submit = post.submit;
    }));
  }

  std::expected<ScreenCard, std::string> answer(std::string_view card_id, std::string_view words) override {
    return screen_card(answer_inbox_card(*inbox_, events_.get(), card_id, words, now_secs()));
  }

  std::expected<ScreenCard, std::string> mark_answered_by_person(std::string_view card_id,
                                                                 std::optional<std::string_view> how) override {
    // The `ide::` is needed: inside this method the plain name means the method itself.
    auto marked = ide::mark_answered_by_person(*inbox_, card_id);
    if (!how) return screen_card(std::move(marked));
    // With `how` given, the result of this second change is returned and that of the marking is
    // dropped.
    return screen_card(set_card_answered_how(*inbox_, card_id, std::string(*how)));
  }

  void tell_waiting(const Session& session, std::string text) override {
    (void)update_open_card_text(*inbox_, session, std::move(text));
  }

  void answer_waiting(std::string_view session_id, std::string_view middle, std::string_view words) override {
    if (middle.empty()) {
      (void)answer_waiting_cards(*inbox_, events_.get(), session_id, words);
      return;
    }
    // The loop walks a sorted copy, so answering a card, which locks the cards, can happen inside
    // it.
    for (const Stored& card : inbox_items_sorted(*inbox_)) {
      if (card.kind == "waiting" && card.from_session == session_id && !card.answer &&
          card.question.find(middle) != std::string::npos) {
        (void)answer_inbox_card(*inbox_, events_.get(), card.id, words, now_secs());
      }
    }
  }

  void answer_cards_of_ended_sessions(const std::set<std::string, std::less<>>& live_ids) override {
    std::vector<std::pair<std::string, std::string>> ended;
    {
      auto held = inbox_->cards.lock();
      if (!held) return;
      for (const Stored& card : **held) {
        // Passed over are answered cards, those with `card` set, and kinds that do not depend on a
        // live screen or input box.
        if (card.answer || card.card || !(card.kind == "choice" || card.kind == "waiting" || card.kind == "unsent")) {
          continue;
        }
        // A card with no session id counts as ended, as no live session can claim it.
        if (card.from_session.empty() || !live_ids.contains(card.from_session)) {
          ended.emplace_back(card.id, card.from_label);
        }
      }
    }
    // The lock is released by now, so a card may have been answered since it was collected.
    // `answer_inbox_card` then refuses, the refusal is dropped, and the earlier answer stands.
    for (const auto& [id, label] : ended) {
      (void)answer_inbox_card(*inbox_, events_.get(), id, label + " ended before this was answered; nothing was sent.",
                              now_secs());
    }
  }

 private:
  std::shared_ptr<InboxStore> inbox_;
  std::shared_ptr<EventLog> events_;
};

}  // namespace

std::shared_ptr<ScreenCards> inbox_screen_cards(std::shared_ptr<InboxStore> inbox, std::shared_ptr<EventLog> events) {
  return std::make_shared<InboxScreenCards>(std::move(inbox), std::move(events));
}

}  // namespace morvik::ide
