/*
 * Picks the agent chat that should talk a card through, sends it the question as the person's
 * words and saves the choice on the card. talk_card_through drives it: the search yields one Chat
 * value, whose note gathers the reasons and warnings that end up in the card's talk. A live asker
 * or seat holder is used as it stands; otherwise an ended asker is restarted or the project's
 * orchestrator steps in. The talk is recorded after the delivery step, so when a direct delivery
 * fails the card keeps the talk it had. Work that follows a restart comes last.
 */
#include "ide/inbox/talk_through.hpp"

#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/unicode.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/command/registry.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/transcripts/transcript_state.hpp"
#include "platform/known_folders.hpp"
#include "platform/machine_figures.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_no_resume = "the sessions are not running";

// Turns each " · " into ": ", so "Helper · s1" reads "Helper: s1". The separator starts with a
// plain space, which never occurs inside a multibyte UTF-8 character, so copying the rest byte by
// byte keeps such characters whole.
std::string shown_label(std::string_view label) {
  std::string out;
  for (std::size_t at = 0; at < label.size();) {
    if (label.substr(at).starts_with(" · ")) {
      out += ": ";
      at += std::string_view(" · ").size();
    } else {
      out += label[at++];
    }
  }
  return out;
}

// A blank label becomes "Whoever asked", so the sentences built around it still have a subject.
std::string asker_label(const Stored& card) {
  return text::trim_white_space(card.from_label).empty() ? "Whoever asked" : shown_label(card.from_label);
}

// The seat's project wins over the card's `about`. The result may be empty, which
// talk_orchestrator turns into its own refusal.
std::string card_project(const Stored& card) {
  if (card.seat && card.seat->project) return *card.seat->project;
  return card.about;
}

// Appends after a space, so a later warning never replaces the reason already noted.
void add_note(std::optional<std::string>& note, const std::string& text) { note = note ? *note + " " + text : text; }

// The chosen chat and how it was found. `asker` is also true for a chat that merely sits in the
// asker's seat, because it selects the wording in talk_message.
struct Chat {
  Session session;
  bool asker = true;
  std::optional<std::string> note;
  bool restarted = false;  // the asker, started again for this talk
};

// The last resort: the first live orchestrator whose project equals the card's exactly.
// `why_not_asker` replaces the default reason, and the reason opens both the note and the
// refusals, so the person learns why the asker was passed over.
std::expected<Chat, std::string> talk_orchestrator(const std::vector<Session>& sessions, const Stored& card,
                                                   std::optional<std::string> why_not_asker = std::nullopt) {
  const std::string why = why_not_asker               ? *why_not_asker
                          : card.from_session.empty() ? "The IDE raised this itself, so there is no chat that asked it."
                                                      : asker_label(card) + " has ended.";
  const std::string project = card_project(card);
  if (project.empty())
    return std::unexpected("No one can talk " + card.id + " through now. " + why +
                           " It names no project whose orchestrator could; answer it here.");
  for (const Session& s : sessions) {
    // An orchestrator without a level counts as a project's; one with another level is skipped
    // even when its project matches.
    if (s.live && s.role == SessionRole::orchestrator && (!s.level || *s.level == OrchestratorLevel::project) &&
        s.project == project)
      return Chat{s, false, why + " " + project + "'s orchestrator talks it through."};
  }
  return std::unexpected("No one can talk " + card.id + " through now. " + why + " " + project +
                         "'s orchestrator is not running either: start it in Talk, or answer it here.");
}

// The free memory a restarted agent needs, in megabytes: the compile slot's mark when there is one,
// else 4500.
std::uint64_t memory_floor_mb(const InboxReach& reach) {
  // A floor of 0 set for the slot is returned as it is, not replaced by 4500, and restart_asker
  // takes it as no memory check at all.
  const auto env = platform::process_environment();
  if (const auto slot = compile_slot_dir(reach.data_folder, env)) {
    if (const auto floor = compile_slot_min_free_mb(*slot, env)) return *floor;
  }
  return 4500;
}

// The asker has ended: it is started again to talk the card through, unless the machine lacks the
// memory for it or it cannot be; then the project's orchestrator talks it through, told why.
std::expected<Chat, std::string> restart_asker(const InboxReach& reach, const std::vector<Session>& sessions,
                                               const Stored& card, const Session& asker) {
  const std::uint64_t floor = memory_floor_mb(reach);
  // When the memory cannot be read, the restart goes ahead rather than being refused on a guess.
  if (const auto memory = platform::memory_status(); memory && floor != 0) {
    // Shifting by 20 bits divides by 1,048,576 and rounds down, so 4499.9 MB free counts as 4499
    // and misses a floor of 4500.
    const std::uint64_t free_mb = memory->available_bytes >> 20;
    if (free_mb < floor)
      return talk_orchestrator(sessions, card,
                               asker_label(card) + " has ended, and starting it again needs " + std::to_string(floor) +
                                   " MB of free memory; this computer has " + std::to_string(free_mb) + " MB free.");
  }
  const AccountEnv accounts =
      reach.accounts ? resolve_session_accounts(*reach.accounts, reach.projects.get(), asker) : AccountEnv{};
  // The session that comes back can have another id than the asker, so everything after this uses
  // the resumed one.
  auto resumed = reach.roads.resume ? reach.roads.resume(asker.id, 120, 36, accounts)
                                    : std::expected<Session, std::string>(std::unexpected(std::string(k_no_resume)));
  if (!resumed)
    return talk_orchestrator(sessions, card,
                             asker_label(card) + " has ended and could not be started again: " + resumed.error());
  return Chat{*resumed, true, asker_label(card) + " had ended, so it was started again to talk it through.", true};
}

// The open card the stuck check holds the session on, if any.
std::optional<std::string> stuck_hold_card(const InboxReach& reach, std::string_view session_id) {
  if (!reach.transcripts) return std::nullopt;
  auto rounds = reach.transcripts->rounds.lock();
  if (!rounds) return std::nullopt;
  for (const auto& [pair, state] : **rounds) {
    // Several entries can belong to one session. One whose card is answered or gone is passed over
    // and the search goes on.
    if (pair.second != session_id || !state.pending_card) continue;
    const auto held = find_inbox_card(*reach.inbox, *state.pending_card);
    if (held && !held->answer) return held->id;
  }
  return std::nullopt;
}

struct TalkArgs {
  std::string id;
};

const json::Record<TalkArgs>& json_codec(json::Tag<TalkArgs>) {
  static const auto codec = json::Record<TalkArgs>("TalkArgs").field("id", &TalkArgs::id);
  return codec;
}

// Checks the inbox as well as the reach, because talk_card_through dereferences the inbox without
// a test of its own.
std::expected<PageCard, std::string> talk(const TalkArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<InboxReach>();
  if (!reach || !reach->inbox) return std::unexpected(std::string("the program's state is unavailable"));
  auto card = talk_card_through(*reach, a.id);
  if (!card) return std::unexpected(std::move(card.error()));
  return PageCard{std::move(*card)};
}

}  // namespace

std::string talk_message(const Stored& card, bool asker) {
  std::string text;
  if (asker) {
    text = "The person tapped \"Talk it through\" on the question you asked them (card " + card.id +
           "). Talk it through with them here before they answer.";
  } else {
    text = "The person wants to talk this question through before answering it (card " + card.id + ")";
    // With a blank label the clause is dropped, instead of saying that "Whoever asked" asked it.
    text += text::trim_white_space(card.from_label).empty() ? "." : "; " + asker_label(card) + " asked it.";
  }
  text += "\nThe question: " + card.question;
  if (!card.options.empty()) {
    text += "\nIts answers:";
    for (const CardOption& o : card.options) text += "\n- " + o.label + (o.consequence ? " — " + *o.consequence : "");
  }
  if (card.suggested && !card.suggested->empty()) {
    // `suggested` is matched against the option ids: "go" shows as "Ship now", while text that
    // names no option, such as "maybe later", is shown as written.
    const auto named = std::ranges::find(card.options, *card.suggested, &CardOption::id);
    text += "\nSuggested by whoever asked: " + (named != card.options.end() ? named->label : *card.suggested);
  }
  // Gathered apart from the text so that the heading is left out when every basis entry is blank.
  std::string why;
  for (const CardBasis& b : card.basis) {
    const auto words = text::trim_white_space(b.words);
    const auto reference = text::trim_white_space(b.reference);
    if (words.empty() && reference.empty()) continue;
    why += "\n" + std::string(text::trim_white_space_end("- " + std::string(words) + " " + std::string(reference)));
  }
  if (!why.empty()) text += "\nWhy (what it rests on):" + why;
  text +=
      "\nHelp them think it through in plain words. When they settle on an answer, put it on the card with "
      "draft_answer (card \"" +
      card.id +
      "\") — it waits there as \"Send this answer?\" and only their tap sends it. You cannot answer the card "
      "yourself, so never say it is answered.";
  return text;
}

std::expected<Stored, std::string> set_card_talk(InboxStore& inbox, std::string_view id, CardTalk talk) {
  return change_inbox_card(inbox, id, [&](Stored& card) { card.talk = std::move(talk); });
}

std::expected<Stored, std::string> talk_card_through(const InboxReach& reach, std::string_view id) {
  const auto card = find_inbox_card(*reach.inbox, id);
  if (!card) return std::unexpected("there is no question " + std::string(id));
  if (card->answer) return std::unexpected(std::string(id) + " is already answered.");
  // A live chat already holding the talk ends the call here, so a second tap neither sends the
  // question again nor starts anything. If that chat has ended, the search starts over.
  if (card->talk) {
    if (const auto held = find_session(*reach.sessions, card->talk->session); held && held->live) return *card;
  }
  // One copy of the registry serves the whole search, and `asking` points into it, so it must stay
  // in place until the chat is chosen.
  const auto sessions = sessions_snapshot(*reach.sessions);
  const auto asking = std::ranges::find(sessions, card->from_session, &Session::id);
  std::optional<Chat> chat;
  if (!card->from_session.empty() && asking != sessions.end() && asking->live) {
    chat = Chat{*asking, true, std::nullopt};
  } else if (card->seat) {
    for (const Session& s : sessions) {
      if (s.live && s.role == SessionRole::orchestrator && orchestrator_seat_of_session(s) == card->seat) {
        chat = Chat{s, true,
                    asker_label(*card) + " has ended; " + shown_label(s.label) +
                        " sits in its seat now, so it talks it through."};
        break;
      }
    }
  }
  // An asker the registry does not know cannot be restarted, so it goes straight to the
  // orchestrator; one that is listed but ended is restarted first.
  if (!chat) {
    auto found = card->from_session.empty() || asking == sessions.end()
                     ? talk_orchestrator(sessions, *card)
                     : restart_asker(reach, sessions, *card, *asking);
    if (!found) return std::unexpected(std::move(found.error()));
    chat = std::move(*found);
  }
  const std::string label = shown_label(chat->session.label);
  // The hold does not stop the delivery; it only adds a warning naming the card that has to be
  // answered.
  if (const auto held = stuck_hold_card(reach, chat->session.id))
    add_note(chat->note, label + " is held by the IDE's stuck check (" + *held +
                             "): its orchestrator cannot reach it until you answer that, but your question reached "
                             "it. Answer " +
                             *held + " in Needs you.");
  const std::string message = talk_message(*card, chat->asker);
  // The thread takes copies of the reach, session and message, so it needs none of this call's
  // locals, and the card's talk is recorded without waiting for the chat. A restarted orchestrator
  // takes the direct path below.
  if (chat->restarted && chat->session.role != SessionRole::orchestrator && reach.roads.when_chat_ready) {
    // A helper that was just started again hears the question once its chat is ready.
    runtime::spawn_thread("talk through", [reach, session = chat->session, message] {
      reach.roads.when_chat_ready(session.id, [&] {
        if (auto delivered = deliver_to_session(reach, session.id, k_from_person, message))
          log_message_event(reach, "", k_from_person, session, message, delivered->outcome);
      });
    });
  } else {
    // Returning here leaves the card's talk untouched, so the next tap searches again.
    auto delivered = deliver_to_session(reach, chat->session.id, k_from_person, message);
    if (!delivered) return std::unexpected(std::move(delivered.error()));
    log_message_event(reach, "", k_from_person, chat->session, message, delivered->outcome);
    if (delivered->outcome == DeliveryOutcome::kept_while_held)
      add_note(chat->note, label + " is paused, so it hears this when you release it.");
  }
  // The label is stored raw, with its " · "; only the sentences in the note use the shown form.
  auto talked = set_card_talk(*reach.inbox, id, CardTalk{chat->session.id, chat->session.label, chat->note});
  // Only a chat restarted by this call, and recorded on its card, gets the steps that follow a
  // resume. A chat that was already running gets none.
  if (talked && chat->restarted) {
    after_session_resumed(reach, chat->session);
    if (reach.after_restart) reach.after_restart(chat->session);
  }
  return talked;
}

void register_talk_commands(CommandRegistry& commands) {
  commands.add("inbox_talk", talk, {.work = Work::blocking, .stopped = "talking it through"});
}

}  // namespace morvik::ide
