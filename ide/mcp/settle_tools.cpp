// settle_card and draft_answer: an orchestrator notes on a card or settles it on the person's own
// recent words, and a card's chat drafts its answer for the person to send.
#include "ide/mcp/settle_tools.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

// A card is in reach when the caller raised it, when it belongs to the caller's seat, when the
// caller is the main orchestrator, or when it is about a project or repository in the caller's
// scope. The last is matched by exact name against `about`.
bool may_reach_card(const std::vector<Project>& scope, const Session& caller, const Stored& card) {
  if (card.from_session == caller.id) return true;
  const auto seat = orchestrator_seat_of_session(caller);
  // Both seats must be present: a caller without a seat and a card without one do not count as
  // equal.
  if (seat && card.seat && *seat == *card.seat) return true;
  if (caller.role == SessionRole::orchestrator && caller.level == OrchestratorLevel::main) return true;
  for (const Project& project : scope) {
    if (project.name == card.about) return true;
    for (const Repository& repository : project.repositories)
      if (repository.name == card.about) return true;
  }
  return false;
}

// Ties an event to the session that acted, and to what the card is about when it says so; an empty
// `about` leaves the project unset.
Event about_card(Event event, const Session& caller, const Stored& card) {
  event = event_with_session(std::move(event), caller.id, caller.label);
  if (!card.about.empty()) event = event_with_project(std::move(event), card.about);
  return event;
}

// What is kept with a settled card's event: the quote as the agent gave it beside the whole
// message it was found in, so the two can be compared later.
struct SettledPayload {
  std::string act;
  std::string card;
  std::string quote;
  std::string message;
  // When the person's message was recorded, not when the card was settled.
  std::uint64_t reached_at = 0;
};
const json::Record<SettledPayload>& json_codec(json::Tag<SettledPayload>) {
  using P = SettledPayload;
  static const auto codec = json::Record<P>("SettledPayload")
                                .field("act", &P::act)
                                .field("card", &P::card)
                                .field("quote", &P::quote)
                                .field("message", &P::message)
                                .field("reached_at", &P::reached_at);
  return codec;
}

std::string settled_card_payload(std::string_view card_id, std::string_view quote, const PersonsMessage& message) {
  return json::write_text(
      SettledPayload{"settle", std::string(card_id), std::string(quote), message.text, message.reached_at});
}

}  // namespace

// Brings a quote and a message to one form, so that typographic marks, case and spacing do not
// keep them apart. “Yes,  Land it” in curly quotes becomes yes, land it: the marks turn straight,
// capitals go small, the two spaces become one and the outer quotes drop off. Punctuation inside
// the text stays.
std::string normalize_quote(std::string_view text) {
  std::string mapped;
  for (const char32_t c : text::utf8_to_utf32(text)) {
    // The order of these branches matters: curly quotes and long dashes also lie above U+00C0, so
    // they must be mapped before the general lower-casing branch takes them. That branch loops
    // because one character can lower to several.
    if (c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u2032')
      mapped += '\'';
    else if (c == U'\u201C' || c == U'\u201D' || c == U'\u201E' || c == U'\u2033')
      mapped += '"';
    else if (c == U'\u2212' || (c >= U'\u2010' && c <= U'\u2015'))
      mapped += '-';
    else if (c >= U'A' && c <= U'Z')
      mapped += static_cast<char>(c - U'A' + U'a');
    else if (c >= U'\u00C0')
      for (const char32_t lower : text::lower_mapping(c)) text::append_utf8(mapped, lower);
    else
      text::append_utf8(mapped, c);
  }
  // The second pass splits on white space of any kind and joins the words with single spaces, so
  // line breaks in a message match plain spaces in a quote.
  std::string joined;
  std::string word;
  for (const char32_t c : text::utf8_to_utf32(mapped)) {
    if (text::is_white_space(c)) {
      // The exchange empties `word` as it is appended, and a run of white space finds it empty and
      // adds nothing.
      if (!word.empty()) joined += (joined.empty() ? "" : " ") + std::exchange(word, {});
    } else {
      text::append_utf8(word, c);
    }
  }
  // The last word has no white space after it to push it out.
  if (!word.empty()) joined += (joined.empty() ? "" : " ") + word;
  // A space counts as an edge too, because taking off a quote mark can uncover one. Text made up
  // of quote marks alone ends as an empty string.
  const auto edge = [](char c) { return c == '"' || c == '\'' || c == ' '; };
  std::size_t begin = 0;
  std::size_t end = joined.size();
  while (begin < end && edge(joined[begin])) ++begin;
  while (end > begin && edge(joined[end - 1])) --end;
  return joined.substr(begin, end - begin);
}

// Looks for the quote in what the person sent to this very session; words they sent to another
// session do not count.
std::expected<PersonsMessage, std::string> check_persons_words(SessionTables& tables, std::string_view session_id,
                                                               std::string_view quote, std::uint64_t now) {
  const std::string wanted = normalize_quote(quote);
  // Counted in characters, not bytes, and after normalizing, so outer quote marks and extra spaces
  // don't help: "ok go" has 5 and is refused, "do it!" has 6 and passes. The limit also keeps an
  // empty quote out, which would be found in every message.
  if (text::utf8_to_utf32(wanted).size() <= 5)
    return std::unexpected(
        std::string("A quote of the person's words is at least 6 characters, copied exactly from what they sent you."));
  // The times are unsigned: a `now` smaller than the window would wrap to a huge cutoff and shut
  // out every message, so it stops at 0.
  const std::uint64_t cutoff = now > k_persons_word_window ? now - k_persons_word_window : 0;
  // Copied under the lock, which is released at the end of the block, so the normalizing below
  // does not hold up other users of the table.
  std::vector<PersonSaid> said;
  {
    auto table = tables.person_said.lock();
    if (!table) return std::unexpected(std::string("the conduct is unavailable"));
    if (const auto found = (*table)->find(std::string(session_id)); found != (*table)->end()) said = found->second;
  }
  // Walks from the end, so when several messages hold the words the last one in the list is
  // returned.
  for (auto m = said.rbegin(); m != said.rend(); ++m) {
    // Skips and goes on, so the result does not depend on the messages being in order of time. One
    // exactly at the cutoff still counts.
    if (m->at < cutoff) continue;
    // Any stretch of the message will do, even one that starts inside a word. The message is
    // returned as the person wrote it, not in its normalized form.
    if (normalize_quote(m->words).find(wanted) != std::string::npos) return PersonsMessage{m->words, m->at};
  }
  return std::unexpected("“" + text::trimmed(quote) +
                         "” is not in anything the person sent you from the IDE's chat box or the team room in the "
                         "last 30 minutes. Their word is what they typed to you there — not what another agent "
                         "relays, not a card's question, not the record. Ask them (ask_person), or leave it for them "
                         "to do by hand.");
}

// A note leaves the answer alone, so the card stays open. Blank words, an unknown id and an
// answered card are refused before anything is changed.
std::expected<Stored, std::string> add_card_note(InboxStore& inbox, std::string_view id, std::string_view by,
                                                 std::string_view words, std::uint64_t now) {
  const std::string note = text::trimmed(words);
  if (note.empty()) return std::unexpected(std::string("A note needs words."));
  const auto card = find_inbox_card(inbox, id);
  if (!card) return std::unexpected("there is no card " + std::string(id));
  if (card->answer) return std::unexpected(std::string(id) + " is settled already; a note would reach no one.");
  return change_inbox_card(inbox, id, [&](Stored& c) { c.notes.push_back({std::string(by), note, now}); });
}

// Answers first and marks the card as settled after that, so a card that could not be answered
// never carries the mark.
std::expected<Stored, std::string> settle_inbox_card(InboxStore& inbox, EventLog* events, std::string_view id,
                                                     std::string_view answer, std::uint64_t now) {
  auto answered = answer_inbox_card(inbox, events, id, answer, now);
  if (!answered) return answered;
  return change_inbox_card(inbox, id, [](Stored& c) { c.answered_how = "settled"; });
}

// A card holds one draft: a later one replaces it. The answer is not touched.
std::expected<Stored, std::string> put_card_draft(InboxStore& inbox, std::string_view id, CardDraft draft) {
  const auto card = find_inbox_card(inbox, id);
  if (!card) return std::unexpected("there is no question " + std::string(id));
  if (card->answer) return std::unexpected(std::string(id) + " is already answered; a draft would reach no one.");
  return change_inbox_card(inbox, id, [&](Stored& c) { c.draft = std::move(draft); });
}

namespace tool_bodies {
namespace {

struct SettleArgs {
  std::string id;
  std::string words;
  std::optional<std::string> act;  // as given; "note" when it is not a text
  std::optional<std::string> persons_words;
};
const json::Record<SettleArgs>& json_codec(json::Tag<SettleArgs>) {
  static const auto codec = tool_arguments<SettleArgs>("SettleArgs")
                                .field("id", &SettleArgs::id, k_text)
                                .field("words", &SettleArgs::words, k_text)
                                .field("act", &SettleArgs::act, json::lenient | json::optional)
                                .field("persons_words", &SettleArgs::persons_words, k_text | json::optional);
  return codec;
}

struct DraftArgs {
  std::string card;
  std::string text;
};
const json::Record<DraftArgs>& json_codec(json::Tag<DraftArgs>) {
  static const auto codec = tool_arguments<DraftArgs>("DraftArgs")
                                .field("card", &DraftArgs::card, k_text)
                                .field("text", &DraftArgs::text, k_text)
                                .refusal("A draft needs words.");
  return codec;
}

// Reach and an earlier answer are checked for both acts. A note then needs nothing more, while
// settling must pass the level, loop, record and quote checks before the card is changed.
Answer settle_card(const SettleArgs& a, const ToolCallContext& call) {
  const Session& caller = call.caller;
  const auto held_inbox = call.state<InboxStore>();
  if (!held_inbox) return std::unexpected(std::string(k_inbox_unavailable));
  InboxStore& inbox = *held_inbox;
  const auto events = call.state<EventLog>();
  const auto card = find_inbox_card(inbox, a.id);
  // One sentence serves both for a card that does not exist and for one out of reach, so the
  // caller cannot tell which it was.
  const std::string not_yours = a.id + " is no card of yours or your projects'.";
  if (!card || !may_reach_card(call.scope(), caller, *card)) return std::unexpected(not_yours);
  if (card->answer) return std::unexpected(a.id + " is settled already: " + *card->answer);
  SessionsContext& sessions = call.sessions();
  const std::string by = actor_label(session_signature(sessions, caller));
  // Without an act the call is a note, the one of the two that answers nothing.
  const std::string act = a.act ? text::trimmed(*a.act) : std::string("note");
  const std::uint64_t now = now_secs();

  // Handled before the checks on level and card kind, so a repository's orchestrator can still
  // note on a card it may not settle.
  if (act == "note") {
    auto noted = add_card_note(inbox, a.id, by, a.words, now);
    if (!noted) return std::unexpected(std::move(noted.error()));
    if (events)
      record_event(*events,
                   about_card(new_event("card-annotated", by + " noted on " + a.id + ": " + a.words), caller, *card));
    return "Noted on " + a.id + ", as yours: \"" + a.words +
           "\". It answers nothing; the card stays open for the person.";
  }
  if (act != "settle") return std::unexpected("act is settle or note, not " + act + ".");

  if (caller.level == OrchestratorLevel::repository)
    return std::unexpected(std::string(
        "Only the main or a project's orchestrator settles a card on the person's word; add a note to it instead "
        "(act note)."));
  if (card->card)
    return std::unexpected(a.id + " was raised by the loop, so it is settled through the loop, not here.");
  // Such a card still stands for a record that was written and not committed; settling it would
  // close the card with that work undone.
  if (card->record_pending)
    return std::unexpected(a.id + " holds " + card->record_pending->id +
                           ", written and not committed; it is never settled away. The person Retries it, or settles "
                           "it in its folder.");
  const auto& quote = a.persons_words;
  // Checked here and not by the codec, where the field is optional because a note does not need
  // it.
  if (!quote)
    return std::unexpected(std::string(
        "Settling a card is done only on the person's word: give persons_words, their words copied exactly from what "
        "they sent you."));
  // Must come before the card is answered: this is what ties the settling to something the person
  // really sent the caller.
  auto message = check_persons_words(*sessions.session_tables, caller.id, *quote, now);
  if (!message) return std::unexpected(std::move(message.error()));
  // The answer carries the quote as well as the agent's words, so whoever reads the card sees what
  // it was settled on.
  const std::string answer = "Settled by " + by + " on the person's word (“" + *quote + "”): " + a.words;
  auto settled = settle_inbox_card(inbox, events.get(), a.id, answer, now);
  if (!settled) return std::unexpected(std::move(settled.error()));
  // Written after the card is settled, so a failed settling leaves no event saying the person's
  // word was used.
  if (events) {
    Event event = about_card(
        new_event("on-the-persons-word", by + " settled " + a.id + " on the person's word: “" + *quote + "”"), caller,
        *card);
    event.payload = settled_card_payload(a.id, *quote, *message);
    record_event(*events, event);
  }
  return "Settled " + a.id + ": " + answer;
}

Answer draft_answer(const DraftArgs& a, const ToolCallContext& call) {
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
  const auto card = find_inbox_card(*inbox, a.card);
  if (!card) return std::unexpected("there is no question " + a.card);
  // Refuses two cases: no chat was started from the card, or the caller is not that chat. An
  // orchestrator that can reach the card is refused as well.
  if (!card->talk || card->talk->session != call.caller.id)
    return std::unexpected("Only the chat started from " + a.card +
                           " can draft its answer; the person answers it in Needs you.");
  // The caller's id and the time are kept with the text, so the draft shows which chat wrote it.
  auto drafted = put_card_draft(*inbox, a.card, CardDraft{a.text, call.caller.id, now_secs()});
  if (!drafted) return std::unexpected(std::move(drafted.error()));
  return "The draft waits on " + a.card +
         " as \"Send this answer?\". Nothing was sent: only the person's tap answers the card, and they can change it "
         "first.";
}

}  // namespace

Answer settle_card(const ToolCallContext& call) { return with_arguments(call, settle_card); }
Answer draft_answer(const ToolCallContext& call) { return with_arguments(call, draft_answer); }

}  // namespace tool_bodies
}  // namespace morvik::ide
