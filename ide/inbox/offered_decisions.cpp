/*
 * Settles offered decisions without recording them, either by answering the whole card as a note,
 * gate or plan item, or by settling single clauses that its change drops. Both public paths look
 * the card up, check it, write through the inbox store, and only then tell the session that raised
 * it. Clause settlements go through set_clause_settled, and keeping a clause first raises a
 * companion card whose id becomes part of the settlement. Settling a clause leaves the original
 * card unanswered.
 */
#include "ide/inbox/offered_decisions.hpp"

#include "common/clock.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace {

// The wording for one kind of refusal: `head` opens both the card's answer and the message to the
// session, `phrase` fits into the event summary, and `advice` goes to the session alone. The views
// point at string literals, so a row can be returned by value.
struct NotADecision {
  std::string_view head;
  std::string_view phrase;
  std::string_view advice;
};

// Matches the exact word, so the caller trims first. None means the word is not one of the three,
// which is different from an empty word, taken as a note.
std::optional<NotADecision> not_a_decision_row(std::string_view what) {
  if (what.empty() || what == "note")
    return NotADecision{"Not a decision, just a note", "a note", "If it is work, put it on a board with board_add"};
  if (what == "gate")
    return NotADecision{"Not a decision: this is a gate", "a gate",
                        "Hold it as a gate — an Operations watch, a release gate or a morning check (write_plan, or "
                        "board_add) — never as a decision"};
  if (what == "plan")
    return NotADecision{"Not a decision: this is a plan item", "a plan item",
                        "Put it in the plan or on a board (write_plan, or board_add)"};
  return std::nullopt;
}

}  // namespace

std::expected<Stored, std::string> answer_not_a_decision(const InboxReach& reach, std::string_view id,
                                                         std::string_view what) {
  // Trimming makes " gate " count as a gate and a blank word as a note. The word is checked before
  // the card, so a wrong word is reported even when the id does not exist.
  const auto row = not_a_decision_row(text::trim_white_space(what));
  if (!row) return std::unexpected(std::string("It is a note, a gate or a plan item."));
  const auto card = find_inbox_card(*reach.inbox, id);
  if (!card) return std::unexpected("there is no card " + std::string(id));
  // The capture is dereferenced from here on, so a card of the right kind that carries none is
  // refused too.
  if (card->kind != "capture" || !card->capture)
    return std::unexpected(std::string(id) + " is not an offered decision, so it cannot be answered as a note.");
  if (card->answer) return std::unexpected(std::string(id) + " is answered already.");
  const std::string& now = card->capture->capture.now;
  // For a gate the stored answer reads "Not a decision: this is a gate: Prices include tax". The
  // event and the message to the session come after this succeeds, so a failed answer announces
  // nothing.
  auto answered = answer_inbox_card(*reach.inbox, reach.events.get(), id, std::string(row->head) + ": " + now,
                                    now_secs(), mark_by_person);
  if (!answered) return answered;
  // The log may be absent; the answer then stands without a "noted" event.
  if (reach.events) {
    Event event = new_event("noted", "Kept as " + std::string(row->phrase) + ", not a decision: " + now);
    event.repository = card->capture->repository_path;
    event = event_with_by_if_set(std::move(event), text::trim_white_space(person_name(reach.data_folder)));
    record_event(*reach.events, event);
  }
  // An empty session id means there is nobody to tell. The delivery result is dropped on purpose,
  // so a failed delivery does not turn a stored answer into an error.
  if (!card->from_session.empty())
    (void)deliver_to_session(reach, card->from_session, "the person",
                             std::string(row->head) + ": \"" + now + "\". It is not in the ledger. " +
                                 std::string(row->advice) + "; don't offer it as a decision again.");
  return answered;
}

std::expected<Stored, std::string> set_clause_settled(InboxStore& inbox, std::string_view id, std::size_t index,
                                                      std::optional<std::string> settlement) {
  const auto card = find_inbox_card(inbox, id);
  if (!card) return std::unexpected("there is no card " + std::string(id));
  if (card->answer) return std::unexpected(std::string(id) + " is answered already.");
  // `index` counts from zero but people read clauses from one, so index 2 on a card with two
  // clauses is reported as clause 3.
  if (!card->capture || index >= card->capture->dropped.size())
    return std::unexpected(std::string(id) + " has no dropped clause " + std::to_string(index + 1) + ".");
  return change_inbox_card(inbox, id, [&](Stored& c) {
    // Tested again because this runs on the stored card, which may have changed since the lookup
    // above; if the clause is gone, nothing is written to it.
    if (c.capture && index < c.capture->dropped.size()) c.capture->dropped[index].settled = settlement;
  });
}

std::expected<Stored, std::string> raise_companion_card(InboxStore& inbox, const Stored& card, CaptureOffer offer) {
  // Starting from a full copy keeps the kind, the session and its label, so answers to the
  // companion still reach the same asker. Whatever belongs to the first card's own history must be
  // cleared below, and so must any such field added to Stored later.
  Stored companion = card;
  // fetch_add returns the number before the increment, so a counter at 8 yields "q8" and leaves 9
  // for the next card. The number is spent even if the push below fails.
  companion.id = "q" + std::to_string(inbox.next_number.fetch_add(1));
  companion.question = "Keep this " + offer.capture.about + " in " + offer.repository_name + "?";
  companion.suggested = "Keep";
  companion.basis = {CardBasis{"class", offer.class_word, offer.class_why}};
  companion.has_detail =
      !text::trim_white_space(offer.class_why).empty() || !text::trim_white_space(offer.class_word).empty();
  // Copied before the offer is moved into the card, because the push message below still needs the
  // text.
  const std::string clause = offer.capture.now;
  companion.capture = std::move(offer);
  companion.asked_at = now_secs();
  companion.images.clear();
  companion.notes.clear();
  companion.talk.reset();
  companion.draft.reset();
  companion.record_pending.reset();
  companion.answered_how.reset();
  companion.answer.reset();
  companion.answered_at.reset();
  companion.by_person = false;
  return push_inbox_card(
      inbox, std::move(companion),
      card.from_label + " offered a decision for the record, kept from a change's dropped clause: " + clause);
}

// A clause is in one of three states: unsettled, "drop", or "companion:" followed by the new
// card's id. Dropping and taking back leave the check for an answered card to set_clause_settled,
// while keeping a clause checks for itself before it creates anything.
std::expected<Stored, std::string> settle_clause(const InboxReach& reach, std::string_view id, std::size_t index,
                                                 std::string_view choice) {
  const auto card = find_inbox_card(*reach.inbox, id);
  if (!card) return std::unexpected("there is no card " + std::string(id));
  if (!card->capture) return std::unexpected(std::string("That card offers no decision."));
  if (index >= card->capture->dropped.size())
    return std::unexpected(std::string(id) + " has no dropped clause " + std::to_string(index + 1) + ".");
  const Dropped& clause = card->capture->dropped[index];
  if (choice == "drop") return set_clause_settled(*reach.inbox, id, index, std::string("drop"));
  if (choice == "undo") {
    // The prefix "companion:" is 10 characters long, so "companion:q8" gives "q8". Such a
    // settlement cannot be taken back here because the clause already lives on a card of its own.
    if (clause.settled && clause.settled->size() >= 10 && clause.settled->starts_with("companion:"))
      return std::unexpected("It is offered as its own decision on " + clause.settled->substr(10) +
                             ": answer it there.");
    return set_clause_settled(*reach.inbox, id, index, std::nullopt);
  }
  if (choice != "companion")
    return std::unexpected("A dropped clause is dropped, kept as its own decision, or taken back, not \"" +
                           std::string(choice) + "\".");
  // A dropped clause has to be taken back before it can be kept, and a clause already kept does
  // not get a second companion.
  if (clause.settled) return std::unexpected(std::string("That clause is settled already."));
  // set_clause_settled would refuse an answered card as well, but only after the companion had
  // been pushed.
  if (card->answer) return std::unexpected(std::string(id) + " is answered already.");
  const CaptureOffer& from = *card->capture;
  CaptureOffer offer;
  offer.repository_path = from.repository_path;
  offer.repository_name = from.repository_name;
  offer.capture.about = "decision";
  offer.capture.product_said =
      "Keeps a clause of " + from.capture.supersedes + " that its change (" + std::string(id) + ") drops.";
  offer.capture.now = clause.clause;
  offer.class_word = "ledger";
  offer.class_why = "A clause of " + from.capture.supersedes +
                    " the person chose, kept as its own decision when its change drops it (the D-100 pattern).";
  const std::string kept = clause.clause;
  // The companion comes first because the settlement needs its id. If raising it fails, the clause
  // stays unsettled and can be tried again.
  auto companion = raise_companion_card(*reach.inbox, *card, std::move(offer));
  if (!companion) return companion;
  auto settled = set_clause_settled(*reach.inbox, id, index, "companion:" + companion->id);
  if (!settled) return settled;
  if (!card->from_session.empty())
    (void)deliver_to_session(reach, card->from_session, "the IDE",
                             std::string(id) + ": the person keeps a clause of " + from.capture.supersedes +
                                 " your change drops as its own decision, offered on " + companion->id + ": \"" + kept +
                                 "\"");
  // The caller gets the original card, not the companion, whose id can be read from the clause's
  // settlement.
  return settled;
}

}  // namespace morvik::ide
