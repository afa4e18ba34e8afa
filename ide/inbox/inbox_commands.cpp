/*
 * Takes the person's answer or refusal from the interface, writes it on the card and carries it to
 * whoever waits for it. The command handlers near the end check their state and arguments, then
 * hand over to answer_card, decline_card or a neighbour. answer_card picks the road by the card:
 * the structured route, a stranded record, keys typed into a menu or box, or a plain answer. Plain
 * answers are recorded first and delivered afterwards, so a failed delivery leaves the answer
 * standing; menus and unsent boxes need their keys typed before the answer counts. What ties
 * concurrent calls together is the set of cards in flight and the store's own claims.
 */
#include "ide/inbox/inbox_commands.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_hooks.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/offered_decisions.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/projects/person.hpp"
#include "ide/screens/screen_choices.hpp"
#include "ide/screens/screens_context.hpp"
#include "ide/sessions/person_typed.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/typed_input.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_state_unavailable = "the program's state is unavailable";
// The kinds the inbox_answer command lets through. decline_card hands the route a "decline" kind
// that is not listed here, which works because the check sits in the command handler and not in
// answer_card.
constexpr std::string_view k_pressed_kinds[] = {"option", "decideForMe", "later", "dismiss", "words", "draft"};

struct AnswerArgs {
  std::string id;
  std::string answer;
  std::optional<Pressed> pressed;
  std::vector<std::string> ticked;  // a menu of check boxes: the options it is sent with
};
struct DeclineArgs {
  std::string id;
  std::string reason;
};
struct NotADecisionArgs {
  std::string id;
  std::optional<std::string> what;
};
struct ClauseArgs {
  std::string id;
  std::uint64_t index = 0;
  std::string choice;
};

}  // namespace

// Stands outside the unnamed namespace because Pressed is declared in the header, while the
// argument structs below are private to this source. The static is built on the first call and
// shared by later ones, and the initialisation is thread-safe by the language.
const json::Record<Pressed>& json_codec(json::Tag<Pressed>) {
  static const auto codec =
      json::Record<Pressed>("Pressed").field("kind", &Pressed::kind).field("id", &Pressed::id, json::defaulted);
  return codec;
}

namespace {

// `pressed` and `ticked` may be left out: an answer in plain words has no button, and a card other
// than a menu of check boxes has nothing ticked.
const json::Record<AnswerArgs>& json_codec(json::Tag<AnswerArgs>) {
  static const auto codec = json::Record<AnswerArgs>("AnswerArgs")
                                .field("id", &AnswerArgs::id)
                                .field("answer", &AnswerArgs::answer)
                                .field("pressed", &AnswerArgs::pressed, json::defaulted)
                                .field("ticked", &AnswerArgs::ticked, json::defaulted);
  return codec;
}
const json::Record<NotADecisionArgs>& json_codec(json::Tag<NotADecisionArgs>) {
  static const auto codec = json::Record<NotADecisionArgs>("NotADecisionArgs")
                                .field("id", &NotADecisionArgs::id)
                                .field("what", &NotADecisionArgs::what, json::defaulted);
  return codec;
}
const json::Record<ClauseArgs>& json_codec(json::Tag<ClauseArgs>) {
  static const auto codec = json::Record<ClauseArgs>("ClauseArgs")
                                .field("id", &ClauseArgs::id)
                                .field("index", &ClauseArgs::index)
                                .field("choice", &ClauseArgs::choice);
  return codec;
}
const json::Record<DeclineArgs>& json_codec(json::Tag<DeclineArgs>) {
  static const auto codec =
      json::Record<DeclineArgs>("DeclineArgs").field("id", &DeclineArgs::id).field("reason", &DeclineArgs::reason);
  return codec;
}

// Cards whose answer is being typed: a second answer to the same card waits for none and is refused,
// so keys are never typed twice into one menu or box.
class InFlight {
 public:
  // True for the caller that put the id in, false when it was there already. Test and insert
  // happen under one lock, so two threads answering the same card cannot both get true. The caller
  // that got true owes one release.
  bool claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    return ids_.insert(id).second;
  }
  void release(const std::string& id) {
    std::lock_guard lock(mutex_);
    ids_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> ids_;
};
// One set for the whole process, so answers arriving on different threads meet in the same place
// whichever InboxReach they came with.
InFlight& in_flight() {
  static InFlight cards;
  return cards;
}

// Answers a menu on an agent's screen. The words are turned into positions among the card's
// choices, because answer_screen_choices takes positions; the label text is what gets recorded.
// Checks run before any key is sent, so a refusal here leaves the menu as it was.
std::expected<Stored, std::string> answer_choice(const InboxReach& reach, const Stored& card, std::string_view words,
                                                 const std::vector<std::string>& ticked) {
  if (card.answer) return std::unexpected(std::string("That has already been answered, so nothing was sent."));
  const auto session = find_session(*reach.sessions, card.from_session);
  if (!session || !session->live) {
    // The agent is gone and its menu with it, so the card is closed with a sentence saying so. The
    // caller still gets a failure even when that write succeeds, since the person's choice reached
    // nobody.
    auto ended = answer_inbox_card(*reach.inbox, reach.events.get(), card.id,
                                   card.from_label + " ended before this was answered; nothing was sent.", now_secs());
    if (!ended) return ended;
    return std::unexpected(card.from_label + " had already ended, so nothing was sent to it.");
  }
  // A menu takes the one option answered; a menu of check boxes those ticked, told in its own order.
  const std::vector<std::string> one{std::string(words)};
  // `submit` marks a menu of check boxes. For such a card the words are ignored and `ticked`
  // decides; for any other menu `ticked` is ignored.
  const std::vector<std::string>& picked = card.submit ? ticked : one;
  std::vector<std::size_t> chosen;
  for (const std::string& label : picked) {
    const auto found = std::ranges::find(card.choices, label);
    if (found == card.choices.end()) return std::unexpected("\"" + label + "\" is not one of its options.");
    chosen.push_back(static_cast<std::size_t>(found - card.choices.begin()));
  }
  // Puts the positions in menu order and drops repeats. With choices A, B, C and ticked C, A, C
  // the positions 2, 0, 2 become 0, 2, and the answer reads "A, C". unique removes only
  // neighbours, so the sort has to come first.
  std::ranges::sort(chosen);
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  // Reached only for check boxes, as a single-option menu always has its one label in `picked`.
  // The sentence ends with the menu's own submit word.
  if (chosen.empty())
    return std::unexpected("Tick at least one of its options, then " + card.submit.value_or("send") + ".");
  std::vector<std::string> labels;
  for (const std::size_t c : chosen) labels.push_back(card.choices[c]);
  const std::string said = card.submit ? line::join(labels, ", ") : std::string(words);
  if (!reach.screens) return std::unexpected(std::string(k_state_unavailable));
  auto answered = answer_screen_choices(*reach.screens, card.id, chosen, said);
  if (!answered) return std::unexpected(std::move(answered.error()));
  // Read again from the store, because `card` is the copy taken before the answer and does not
  // carry it.
  if (auto stored = find_inbox_card(*reach.inbox, card.id)) return *stored;
  return std::unexpected(std::string(k_item_missing));
}

// Acts on words left standing in an agent's box, then records the choice. The two texts compared
// below must stay equal to the choices offered on the card; anything else, such as "Leave it",
// types nothing and is just recorded.
std::expected<Stored, std::string> answer_unsent(const InboxReach& reach, const Stored& card, std::string_view words,
                                                 const std::optional<Pressed>& pressed) {
  const auto session = find_session(*reach.sessions, card.from_session);
  if (!session || !session->live) return std::unexpected(card.from_label + " has ended, so nothing was sent to it.");
  std::optional<std::string> keys;
  if (words == "Clear it") {
    const auto box = reach.roads.input_box ? reach.roads.input_box(session->id) : std::nullopt;
    // Counts code points and not bytes, since one delete removes a character however many bytes it
    // takes in UTF-8. "half a thought" is 14 characters, so 16 deletes are typed.
    const std::size_t n = (box ? text::utf8_to_utf32(box->text).size() : 0) + 2;
    keys = std::string(n, '\x7f');
  } else if (words == "Send theirs first") {
    // Enter alone sends what already stands in the box; no text of ours is added to it.
    keys = "\r";
  }
  if (keys) {
    // A failed write returns before the card is answered, so the card stays open and the person
    // can try again.
    if (auto written = write_to_terminal(*reach.terminals, session->id, *keys); !written)
      return std::unexpected(std::move(written.error()));
    // The keys are the person's answer, typed on their behalf: they count as the person's input.
    if (const auto screen = find_terminal(*reach.terminals, session->id)) {
      clear_pending_send(**screen);
      note_person_typed(**screen);
    }
  }
  return answer_card_as_pressed(reach, card.id, words, pressed);
}

// Looks up the session on whose behalf the card was asked. No store, a lock that cannot be had and
// an id not in the map all give none, so the caller treats them alike. The id is returned as a
// copy because the map may change once the lock is let go.
std::optional<std::string> deferred_helper(const InboxReach& reach, std::string_view card_id) {
  if (!reach.inbox) return std::nullopt;
  auto deferred = reach.inbox->deferred_cards.lock();
  if (!deferred) return std::nullopt;
  const auto found = (*deferred)->find(std::string(card_id));
  if (found == (*deferred)->end()) return std::nullopt;
  return found->second;
}

// Types the answer into the target, then tells a helper waiting on the card which question the words
// answer; that second delivery's outcome is not the answer's.
std::expected<void, std::string> deliver_answer(const InboxReach& reach, const Stored& card, const std::string& target,
                                                std::string_view words) {
  // The result is held back until the helper has been told, so a target that cannot be reached
  // does not keep the words from the helper. A helper that is itself the target is skipped, or it
  // would hear the same answer twice.
  auto delivered = deliver_to_session(reach, target, k_from_person, words);
  if (const auto helper = deferred_helper(reach, card.id); helper && *helper != target) {
    std::string_view asked = card.question;
    // Quotes just the first line of the question. With no line break, find gives npos and substr
    // keeps the whole text; with "\r\n" the cut leaves a '\r', which the next line drops.
    asked = asked.substr(0, asked.find('\n'));
    if (asked.ends_with('\r')) asked.remove_suffix(1);
    (void)deliver_to_session(reach, *helper, k_from_person, "(to “" + std::string(asked) + "”) " + std::string(words));
  }
  if (!delivered) return std::unexpected(std::move(delivered.error()));
  return {};
}

// The answer as the loop takes it: the pressed option, one of the three buttons, or the words (also
// for a drafted answer sent unchanged, and with no button at all).
loop_host::CardAnswer loop_answer_of(const std::optional<Pressed>& pressed, std::string_view words) {
  using K = loop_host::CardAnswerKind;
  // No button gives an empty kind, which matches none of the tests below and so ends as words, as
  // "words" and "draft" do.
  const std::string_view kind = pressed ? std::string_view(pressed->kind) : std::string_view();
  if (kind == "option") return {K::option, pressed->id.value_or("")};
  if (kind == "decideForMe") return {K::decide_for_me, {}};
  if (kind == "later") return {K::later, {}};
  if (kind == "dismiss") return {K::dismiss, {}};
  return {K::words, std::string(words)};
}

// Records the answer, then finds out who has to hear it. The order matters to the caller: a
// failure from the first step means nothing was stored, while later ones begin "Your answer is
// recorded" so that the person does not answer again.
std::expected<Stored, std::string> answer_plain(const InboxReach& reach, std::string_view id, std::string_view words,
                                                const std::optional<Pressed>& pressed) {
  auto card = answer_card_as_pressed(reach, id, words, pressed);
  if (!card) return card;
  if (card->card) {
    // The loop filed the card: the answer goes back to it, and whatever it replies is dropped.
    const auto loop = process_loop_sender();
    // No loop to talk to is a failure here, unlike a missing session further down, because the
    // loop that filed the card would otherwise never learn of the answer.
    if (!loop) return std::unexpected("Your answer is recorded, but " + std::string(k_loop_not_running));
    loop_host::Answer answer{*card->card, loop_answer_of(pressed, card->answer.value_or(std::string(words))),
                             person_name(reach.data_folder)};
    // The wait is bounded by k_loop_answer_limit, so a silent loop cannot hold this thread for
    // good. A loop that refuses is reported in its own words after ours.
    if (auto told = ask_loop_within(*loop, {loop_host::HostCallKind::answer, std::move(answer)}, k_loop_answer_limit);
        !told)
      return std::unexpected("Your answer is recorded, but the loop could not be told: " + told.error());
    return card;
  }
  const auto target = answer_target_session(reach, *card);
  // With nobody live to tell, the recorded answer is the whole result and not an error.
  if (!target) return card;
  const std::string answer = card->answer.value_or("");
  if (card->kind == "error") {
    // An error card passes its details on only when the chosen answer begins "Send to"; any other
    // answer just closes the card. What is sent is the error report, not the text of the answer.
    if (!answer.starts_with("Send to")) return card;
    const std::string message =
        card->from_label + " hit an error while running your copy. Please look into it:\n" + card->detail.value_or("");
    if (auto sent = deliver_answer(reach, *card, *target, message); !sent)
      return std::unexpected("Your answer is recorded, but the error could not be sent: " + sent.error());
    return card;
  }
  // An overlap answer is a short choice that means little alone, so the question is joined to it;
  // other kinds send the answer bare.
  const std::string message = card->kind == "overlap" ? answer + " — " + card->question : answer;
  if (auto sent = deliver_answer(reach, *card, *target, message); !sent)
    return std::unexpected("Your answer is recorded, but it could not be delivered: " + sent.error());
  return card;
}

// A card the structured route raised, answered through the route; none for any other card.
std::optional<std::expected<Stored, std::string>> answer_route_ask(const InboxReach& reach, std::string_view id,
                                                                   std::string_view words,
                                                                   const std::optional<Pressed>& pressed) {
  const auto& hook = inbox_hooks(*reach.inbox).answer_route_ask;
  if (!hook) return std::nullopt;
  return hook(id, words, pressed);
}

// Only reads: the cards are put in order where they stand and written once as the answer, under
// the store's lock, which the answer lets go of once written.
std::expected<InboxInOrder, std::string> list(CommandContext& ctx) {
  auto inbox = ctx.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_state_unavailable));
  return InboxInOrder(*inbox);
}

// Checks the button before touching a card, so a malformed call changes nothing. An option must
// name its id, because loop_answer_of would otherwise pass the loop an empty one.
std::expected<PageCard, std::string> answer(const AnswerArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  if (!reach || !reach->inbox) return std::unexpected(std::string(k_state_unavailable));
  if (a.pressed) {
    if (std::ranges::find(k_pressed_kinds, a.pressed->kind) == std::end(k_pressed_kinds))
      return std::unexpected("invalid args `pressed` for command `inbox_answer`: \"" + a.pressed->kind +
                             "\" is not a button");
    if (a.pressed->kind == "option" && !a.pressed->id)
      return std::unexpected(std::string("invalid args `pressed` for command `inbox_answer`: an option needs its id"));
  }
  auto card = answer_card(*reach, a.id, a.answer, a.pressed, a.ticked);
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

std::expected<PageCard, std::string> decline(const DeclineArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  if (!reach || !reach->inbox) return std::unexpected(std::string(k_state_unavailable));
  auto card = decline_card(*reach, a.id, a.reason);
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

std::expected<PageCard, std::string> not_a_decision(const NotADecisionArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  if (!reach || !reach->inbox) return std::unexpected(std::string(k_state_unavailable));
  // Leaving `what` out and sending it empty come to the same thing.
  auto card = answer_not_a_decision(*reach, a.id, a.what.value_or(""));
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

std::expected<PageCard, std::string> clause(const ClauseArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  if (!reach || !reach->inbox) return std::unexpected(std::string(k_state_unavailable));
  auto card = settle_clause(*reach, a.id, static_cast<std::size_t>(a.index), a.choice);
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

}  // namespace

std::expected<Stored, std::string> answer_card_as_pressed(const InboxReach& reach, std::string_view id,
                                                          std::string_view words,
                                                          const std::optional<Pressed>& pressed) {
  return answer_card_as_pressed(*reach.inbox, reach.events.get(), id, words, pressed);
}

std::expected<Stored, std::string> answer_card_as_pressed(InboxStore& inbox, EventLog* events, std::string_view id,
                                                          std::string_view words,
                                                          const std::optional<Pressed>& pressed) {
  // The lambda edits the card as part of the store's own answer step, so its marks belong to the
  // same change as the words. Assigning `answered_how` in both cases clears an older note when no
  // button was pressed; the draft goes because the answer replaces it.
  return answer_inbox_card(inbox, events, id, words, now_secs(), [&](Stored& c) {
    c.by_person = true;
    c.answered_how = pressed ? std::optional<std::string>(pressed->kind) : std::nullopt;
    c.draft.reset();
  });
}

std::optional<std::string> answer_target_session(const InboxReach& reach, const Stored& card) {
  if (!card.from_session.empty()) {
    // An asking session that has ended is not an end to the search: the card may still name a
    // seat, and the live orchestrator sitting there hears the answer instead.
    if (const auto session = find_session(*reach.sessions, card.from_session); session && session->live)
      return session->id;
  }
  if (!card.seat) return std::nullopt;
  // Walks a snapshot, so the registry is not held while seats are compared. The first match in
  // registry order wins.
  for (const Session& session : sessions_snapshot(*reach.sessions)) {
    if (session.live && session.role == SessionRole::orchestrator && orchestrator_seat_of_session(session) == card.seat)
      return session.id;
  }
  return std::nullopt;
}

std::expected<Stored, std::string> answer_card(const InboxReach& reach, std::string_view id, std::string_view words,
                                               const std::optional<Pressed>& pressed,
                                               const std::vector<std::string>& ticked) {
  // The route gets the first look, and an engaged result is final, whether it is a success or a
  // failure. An empty one means the card is not the route's, and the ordinary roads go on.
  if (auto routed = answer_route_ask(reach, id, words, pressed)) return std::move(*routed);
  const auto card = find_inbox_card(*reach.inbox, id);
  // An unanswered card whose pending record is stranded goes to the record keeper's hook. Without
  // that hook the call fails here rather than fall through to answer_plain, which would mark the
  // card answered with nothing recorded behind it.
  if (card && card->kind != "choice" && !card->answer && card->record_pending && card->record_pending->stranded) {
    const auto& answer_stranded = inbox_hooks(*reach.inbox).answer_stranded_record;
    if (!answer_stranded) return std::unexpected(std::string("The records are not running, so nothing was done."));
    return answer_stranded(*card, words, pressed);
  }
  // An unknown id also goes this way, so that the store itself gives the "there is no question"
  // sentence.
  if (!card || (card->kind != "choice" && card->kind != "unsent")) return answer_plain(reach, id, words, pressed);
  const std::string key(id);
  // Claimed only for the two kinds that type keys straight into a screen. A refused caller returns
  // before `release` exists, so it cannot let go of a claim that another call holds.
  if (!in_flight().claim(key)) return std::unexpected(key + " is being answered already.");
  // Releases on every way out, including an early failure, or the card could not be answered again
  // while the program runs.
  struct Release {
    std::string id;
    ~Release() { in_flight().release(id); }
  } release{key};
  return card->kind == "choice" ? answer_choice(reach, *card, words, ticked)
                                : answer_unsent(reach, *card, words, pressed);
}

namespace {

// The head of a decline's answer: what stays as it was, by what the card proposed.
std::string decline_head(const Stored& card) {
  // A proposed change is looked at before the payload, so a card with both is described by its
  // change. Any action other than "add" reads as a removal that was turned down.
  if (card.change) {
    return card.change->action == "add" ? "Not added: " + card.change->name + " stays out of " + card.change->project
                                        : "Not taken out: " + card.change->name + " stays in " + card.change->project;
  }
  if (card.payload) {
    if (const auto* action = std::get_if<ActionOffer>(&*card.payload)) return "Not done: " + action->plain;
    if (const auto* adopt = std::get_if<AdoptOffer>(&*card.payload))
      return "Not adopted: " + adopt->repository_name + " stays as it is, and nothing was written";
    if (const auto* install = std::get_if<InstallOffer>(&*card.payload))
      return "Not installed: " + install->manifest.name;
  }
  return "Not recorded";
}

}  // namespace

std::expected<Stored, std::string> decline_card(const InboxReach& reach, std::string_view id, std::string_view reason) {
  // The route is asked before the store's claim is taken, as in answer_card, with the reason
  // standing in for the answer's words.
  if (auto routed = answer_route_ask(reach, id, reason, Pressed{"decline", std::nullopt})) return std::move(*routed);
  // A decline takes the same claim as an approval, so it can never answer a card whose change an
  // approval is carrying out at this moment, nor let one start while it answers.
  const auto claimed = claim_inbox_card(*reach.inbox, id);
  if (!claimed)
    return std::unexpected(claim_refusal_sentence(claimed.error(), id, "there is no question " + std::string(id)));
  const HeldCardClaim held{*reach.inbox, claimed->id};
  // Trimming comes before the emptiness test, so a reason of mere spaces counts as none and the
  // answer ends in a full stop. "  not now " on an offer to add web to Shop gives "Not added: web
  // stays out of Shop: not now".
  const std::string why(text::trim_white_space(reason));
  const std::string head = decline_head(*claimed);
  const std::string words = why.empty() ? head + "." : head + ": " + why;
  auto card = answer_inbox_card(*reach.inbox, reach.events.get(), id, words, now_secs(), mark_by_person);
  if (!card) return card;
  // Done once the decline is stored, so a decline that failed to be written does not throw away an
  // install that may still be approved.
  if (const auto* install = card->payload ? std::get_if<InstallOffer>(&*card->payload) : nullptr)
    if (reach.discard_install) reach.discard_install(install->content_hash);
  // Tells the asking session alone, with no turn to the seat. The outcome is dropped because the
  // decline already stands; a session that has ended does not make it fail.
  if (!card->from_session.empty()) (void)deliver_to_session(reach, card->from_session, k_from_person, words);
  return card;
}

// All five run as blocking work: answering types into terminals or waits for the loop, and even
// the list is written out under the store's lock.
void register_inbox_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("inbox_list", list, blocking);
  commands.add("inbox_answer", answer, blocking);
  commands.add("inbox_decline", decline, blocking);
  commands.add("inbox_not_a_decision", not_a_decision, blocking);
  commands.add("inbox_clause", clause, blocking);
}

}  // namespace morvik::ide
