/*
 * Turns a held tool request into an inbox card with a single Approve option.
 */
#include "ide/inbox/approval_card.hpp"

namespace morvik::ide {

std::expected<Stored, std::string> add_approval_card(InboxStore& inbox, const Session& asking, ActionOffer offer,
                                                     std::uint64_t now) {
  // Copied, since the offer is moved into the payload below. "Land it?." becomes "Land it?", and
  // empty text becomes "?".
  std::string question = offer.plain;
  while (!question.empty() && (question.back() == '?' || question.back() == '.')) question.pop_back();
  question += "?";
  Stored card = new_inbox_card(inbox, asking, "action", std::move(question), std::nullopt, std::nullopt, now);
  card.options = {CardOption{.id = "approve", .label = "Approve"}};
  card.payload = Payload{std::move(offer)};
  return push_inbox_card(inbox, std::move(card));
}

}  // namespace morvik::ide
