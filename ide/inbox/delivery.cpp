/*
 * Decides whether words for a session are typed into its terminal, kept for later or refused. The
 * work is done through the functions in `reach.roads`, each of which is tested before use because
 * it may be unset. `deliver_to_session` makes the choice from the session's role, the sender,
 * whether the session is held and what its input box contains. `send_to_session` wraps it and logs
 * a message event for each delivery that did not fail, kept words included.
 */
#include "ide/inbox/delivery.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_no_typing = "the sessions' terminals are not running, so nothing was typed";

struct MessagePayload {
  std::string from;
  std::string to;
  std::string to_label;
  std::string text;
  std::string delivered;
};
// The codec is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const json::Record<MessagePayload>& json_codec(json::Tag<MessagePayload>) {
  using P = MessagePayload;
  static const auto codec = json::Record<P>("MessagePayload")
                                .field("from", &P::from)
                                .field("to", &P::to)
                                .field("toLabel", &P::to_label)
                                .field("text", &P::text)
                                .field("delivered", &P::delivered);
  return codec;
}

// Returns a copy of the session as it is now. Without a session list, every id counts as unknown.
std::expected<Session, std::string> live_session(const InboxReach& reach, std::string_view session_id) {
  auto session = reach.sessions ? find_session(*reach.sessions, session_id) : std::nullopt;
  if (!session) return std::unexpected("there is no session " + std::string(session_id));
  if (!session->live) return std::unexpected(session->label + " has ended; start a new session to continue its work");
  return *session;
}

// An unconfirmed send is a result, not an error, so `send_to_session` still logs it.
std::expected<Delivery, std::string> typed(const InboxReach& reach, std::string_view session_id, std::string_view from,
                                           std::string_view words) {
  if (!reach.roads.type) return std::unexpected(std::string(k_no_typing));
  auto outcome = reach.roads.type(session_id, from, words);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  switch (*outcome) {
    case SendOutcome::sent:
      return Delivery{DeliveryOutcome::sent, std::nullopt};
    case SendOutcome::queued:
      return Delivery{DeliveryOutcome::queued_by_agent, std::nullopt};
    case SendOutcome::unconfirmed:
      break;
  }
  return Delivery{DeliveryOutcome::unconfirmed, std::nullopt};
}

std::size_t keep(const InboxReach& reach, std::string_view session_id, std::string_view from, std::string_view words) {
  return reach.roads.keep ? reach.roads.keep(session_id, from, words) : 0;
}

// Without a `held` function no session counts as held.
bool held(const InboxReach& reach, std::string_view session_id) {
  return reach.roads.held && reach.roads.held(session_id);
}

std::string_view typist_sentence(Typist typist) {
  switch (typist) {
    case Typist::person:
      return "You typed them in its window.";
    case Typist::system:
      return "The IDE typed them.";
    case Typist::nobody:
      break;
  }
  return "The IDE has no record of who typed them.";
}

}  // namespace

std::string_view delivery_outcome_word(DeliveryOutcome outcome) {
  // Indexed by the outcome's number, so the order must follow the enumerators of
  // `DeliveryOutcome`. These words also go into the payload of logged events.
  static constexpr std::string_view words[] = {"now",       "queued", "unconfirmed",
                                               "next-step", "kept",   "held-foreign-input"};
  return words[static_cast<int>(outcome)];
}

std::expected<Delivery, std::string> deliver_to_session(const InboxReach& reach, std::string_view session_id,
                                                        std::string_view from, std::string_view words) {
  auto session = live_session(reach, session_id);
  if (!session) return std::unexpected(std::move(session.error()));
  // The role is tested before the sender, so even the person's own words to an orchestrator are
  // kept and not typed.
  if (session->role == SessionRole::orchestrator) {
    const std::size_t count = keep(reach, session_id, from, words);
    return Delivery{held(reach, session_id) ? DeliveryOutcome::kept_while_held : DeliveryOutcome::kept_for_next_step,
                    count};
  }
  // The person is recognised by this exact text. Their words go straight to typing, without the
  // held and input box checks below.
  if (from == "the person") return typed(reach, session_id, from, words);
  if (!held(reach, session_id) && reach.roads.input_box) {
    // Text the IDE typed itself is no reason to wait. Text typed by the person, or by nobody on
    // record, is, because new words would be added onto it.
    if (auto box = reach.roads.input_box(session_id); box && box->typist != Typist::system) {
      // The words are kept before the card is raised, because the card's wording needs the count.
      // A card that cannot be raised does not fail the delivery, as the words have already been
      // handed over.
      const std::size_t count = keep(reach, session_id, from, words);
      if (reach.inbox) (void)raise_unsent_box_card(*reach.inbox, *session, box->text, box->typist, count);
      return Delivery{DeliveryOutcome::waiting_behind_box, count};
    }
  }
  // The session may have ended, or become held, while the box was being looked at, so both are
  // asked again right before typing.
  session = live_session(reach, session_id);
  if (!session) return std::unexpected(std::move(session.error()));
  if (held(reach, session_id)) {
    (void)keep(reach, session_id, from, words);
    return Delivery{DeliveryOutcome::kept_while_held, reach.roads.kept ? reach.roads.kept(session_id) : 0};
  }
  return typed(reach, session_id, from, words);
}

std::expected<Stored, std::string> raise_unsent_box_card(InboxStore& inbox, const Session& session,
                                                         std::string_view box_words, Typist typist, std::size_t kept) {
  // A count of 1 reads "a message for it is waiting"; any other count, 0 included, takes the
  // plural.
  const std::string question = session.label + " has words in its box that haven't been sent, so " +
                               (kept == 1 ? "a message" : "messages") + " for it " + (kept == 1 ? "is" : "are") +
                               " waiting.";
  const std::string detail = "In its box: “" + std::string(box_words) + "”\n" + std::string(typist_sentence(typist)) +
                             " Nothing is typed onto them: the message waits until the box is clear.";
  std::optional<std::string> id;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string("the inbox is unavailable"));
    // An open "unsent" card of this session is reused, so further messages refresh its wording
    // instead of adding cards.
    for (const Stored& card : **held)
      if (card.kind == "unsent" && !card.answer && card.from_session == session.id) {
        id = card.id;
        break;
      }
  }
  if (!id) {
    auto made =
        add_inbox_card(inbox, session, "unsent", question, std::nullopt, std::string("Send theirs first"), now_secs());
    if (!made) return made;
    id = made->id;
  }
  // New and reused cards both pass through this edit, which is where a new card gets its detail
  // and its full list of choices.
  return change_inbox_card(inbox, *id, [&](Stored& card) {
    card.question = question;
    card.detail = detail;
    card.choices = {"Send theirs first", "Clear it", "Leave it"};
  });
}

void log_message_event(const InboxReach& reach, std::string_view from_id, std::string_view from_label,
                       const Session& to, std::string_view text, DeliveryOutcome outcome) {
  if (!reach.events) return;
  std::size_t cut = 0;
  // Steps over up to 160 whole characters by their decoded length, so the cut never splits a
  // multi-byte one. Only the event's line is shortened; the payload holds the full text.
  for (int n = 0; n < 160 && cut < text.size(); ++n) cut += text::decode_utf8_at(text, cut).length;
  Event event = new_event(
      "message", actor_label(from_label) + " → " + actor_label(to.label) + ": " + std::string(text.substr(0, cut)));
  event.payload = json::write_text(MessagePayload{std::string(from_label), to.id, to.label, std::string(text),
                                                  std::string(delivery_outcome_word(outcome))});
  // With no sender id there is no session to attach to the event; the sender's label is still in
  // its line and payload.
  if (!from_id.empty()) event = event_with_session(std::move(event), std::string(from_id), std::string(from_label));
  // An orchestrator without a project falls to the other branch and is filed under its repository
  // path.
  if (to.role == SessionRole::orchestrator && to.project) {
    event.project = *to.project;
  } else {
    event.repository = to.repo_path;
  }
  record_event(*reach.events, event);
}

SendToSession send_to_session(std::shared_ptr<const InboxReach> reach) {
  // The returned function shares ownership of `reach`, which therefore lives as long as any copy
  // of it.
  return [reach = std::move(reach)](std::string_view from_id, std::string_view from_label, const Session& to,
                                    std::string_view words) -> std::expected<Delivery, std::string> {
    // Only the id of `to` is used for delivery, where the session is looked up afresh; the event
    // takes its label, role and place from `to` as given.
    auto delivered = deliver_to_session(*reach, to.id, from_label, words);
    if (delivered) log_message_event(*reach, from_id, from_label, to, words, delivered->outcome);
    return delivered;
  };
}

}  // namespace morvik::ide
