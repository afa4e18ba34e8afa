// persons_control: the main or a project's orchestrator does one of the person's own controls on
// their quoted word: let the held helpers carry on, continue after the person was away, bring the
// orchestrator back or set it aside, pause or resume everyone, open the Before you go sheet, or,
// while the person is stepped away, answer a card the IDE filed in the main orchestrator's chat.
#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "ide/continuity/catch_up_account.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/orchestrator_aside.hpp"
#include "ide/continuity/project_release.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/mcp/settle_tools.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

// One act a caller may ask for. persons_control compares `word` with the caller's word letter for
// letter, so " pause " passes once trimmed but "Pause" is refused. The act "answer" is branched
// off before this table is searched, so it has no row here and the refusal's list does not name
// it.
struct Act {
  std::string_view word;
  std::string_view verb;  // what the event's summary says was done
};

// The order is the one the refusal lists them in.
constexpr std::array k_acts = std::to_array<Act>({
    {"carry-on", "let the held helpers carry on"},
    {"continue", "continued from what happened while the person was away"},
    {"bring-back", "brought the orchestrator back"},
    {"set-aside", "set the orchestrator aside"},
    {"pause", "paused everyone"},
    {"resume", "resumed everyone"},
    {"step-away", "opened the Before you go sheet"},
});

// Used by both persons_control and answer_for_person, so a missing quote is refused in the same
// words whichever act was asked for.
const std::string k_quote_required =
    "`quote` is required: the person's own words asking for it, copied exactly from what they sent you.";

// The tool's decoded arguments. A missing `act`, `quote` or `project` is left empty here, so the
// handlers decide which refusal comes first. `card` and `answer` carry their own refusal text
// instead, and it surfaces only when answer_for_person reads them: a "pause" without a card goes
// through.
struct ControlArgs {
  std::optional<std::string> act;
  std::optional<std::string> quote;
  std::optional<std::string> project;
  // The act answer's.
  std::expected<std::string, std::string> card;
  // False when left out. When true, `answer` is never read and the card's default is used in its
  // place.
  bool decide_for_me = false;
  std::expected<std::string, std::string> answer;
};
const json::Record<ControlArgs>& json_codec(json::Tag<ControlArgs>) {
  using tool_bodies::k_text;
  // Built on the first call and shared after that. Each refusal belongs to the field just before
  // it, so keep the pairs together when adding a field.
  static const auto codec =
      tool_bodies::tool_arguments<ControlArgs>("ControlArgs")
          .field("act", &ControlArgs::act, k_text | json::optional)
          .field("quote", &ControlArgs::quote, k_text | json::optional)
          .field("project", &ControlArgs::project, k_text | json::optional)
          .field("card", &ControlArgs::card, k_text)
          .refusal("`card` is required: the card's id, as the filed question names it (q\u2026).")
          .field("decide_for_me", &ControlArgs::decide_for_me, json::lenient | json::defaulted)
          .field("answer", &ControlArgs::answer, k_text)
          .refusal(
              "`answer` is required: their answer, in their own words, copied from their message (or decide_for_me "
              "when they said to decide for them).");
  return codec;
}

// What an act did: its answer, and whether it changed anything (only then is the person's word logged).
struct Done {
  std::string text;
  // True unless an act opts out: a plain Done{text} is logged as the person's word, so an act that
  // found nothing to do has to return through unchanged().
  bool changed = true;
};
using ControlOutcome = std::expected<Done, std::string>;

// A success, not a refusal: the caller reads the text as an ordinary answer, and persons_control
// skips the log entry.
Done unchanged(std::string text) { return Done{std::move(text), false}; }

// The evidence kept with the event. `quote` is what the caller passed, `message` the whole message
// it was found in, and `reached_at` when that message came, in seconds. `card` is set for the act
// answer alone.
struct WordPayload {
  std::string act;
  std::optional<std::string> card;
  std::string quote;
  std::string message;
  std::uint64_t reached_at = 0;
};
// The order of the fields is the order of the keys in the stored text, and a missing card leaves
// no key: a pause is kept as act, quote, message, reachedAt.
const json::Record<WordPayload>& json_codec(json::Tag<WordPayload>) {
  using P = WordPayload;
  static const auto codec = json::Record<P>("WordPayload")
                                .field("act", &P::act)
                                .field("card", &P::card, json::defaulted | json::omit_empty)
                                .field("quote", &P::quote)
                                .field("message", &P::message)
                                .field("reachedAt", &P::reached_at);
  return codec;
}

// "on-the-persons-word": who did what where, on which words of the person's. Its own failure is the
// event log's to keep.
void log_persons_word(const ToolCallContext& call, std::optional<std::string> project, std::string summary,
                      WordPayload payload) {
  // Without an event log the word goes unrecorded and nobody is told. Both callers get here after
  // the act has been done, so it is too late to refuse.
  const auto events = call.state<EventLog>();
  if (!events) return;
  const Session& caller = call.caller;
  // The event keeps the session's label as stored, such as "Orchestrator · Shop", while the
  // summary the callers build spells it through actor_label as "Orchestrator: Shop".
  Event event = event_with_session(new_event("on-the-persons-word", std::move(summary)), caller.id, caller.label);
  if (project) event = event_with_project(std::move(event), std::move(*project));
  event.payload = json::write_text(payload);
  record_event(*events, event);
}

// The project the act is for: the main orchestrator's named or only project; a project's
// orchestrator's own, named in any letter case or not at all.
std::expected<std::string, std::string> act_project(const ControlArgs& a, const ToolCallContext& call) {
  const Session& caller = call.caller;
  const auto& named = a.project;
  if (caller.level == OrchestratorLevel::main) {
    // With several projects and none named, this refuses and lists them, so the main orchestrator
    // has to name one.
    auto project = session_project(call.scope(), named);
    if (!project) return std::unexpected(std::move(project.error()));
    return std::move(project->name);
  }
  if (!caller.project) return std::unexpected(std::string("You speak for no project, so there is none to act in."));
  if (named && text::ascii_lower(*named) != text::ascii_lower(*caller.project))
    return std::unexpected("You speak for \"" + *caller.project +
                           "\" only; the main orchestrator acts across projects.");
  // Returns the session's own spelling rather than the caller's: "shop" from Shop's orchestrator
  // comes back as "Shop", and everything after this, from the lookups to the log, uses that one
  // form.
  return *caller.project;
}

// The shared refusal of carry_on and carry_on_from_record. It names the act that clears the way,
// so the caller knows what to ask the person for.
std::string still_aside(std::string_view project) {
  return "The orchestrator is still set aside in " + std::string(project) +
         ": bring it back first (act bring-back), on the person's word.";
}

// Releases the project's held sessions, one line of the answer for each line the release returns.
// While the orchestrator is aside, letting them go is bring_back's work, so this refuses before
// touching anything.
ControlOutcome carry_on(const ToolCallContext& call, const std::string& project, bool aside) {
  if (aside) return std::unexpected(still_aside(project));
  auto lines = release_project_held_sessions(*call.reach<ContinuityReach>(), project);
  if (!lines) return std::unexpected(std::move(lines.error()));
  // Recorded once the release has succeeded, so a failed release leaves no came-back event.
  record_came_back(*call.reach<ContinuityReach>(), project, "carry-on");
  // Still counts as a change even though nobody was held: the came-back event is already written,
  // and the person's word is logged beside it.
  if (lines->empty()) return Done{"Nothing in " + project + " was held; nothing was kept for anyone."};
  return Done{"The held helpers in " + project + " carry on:\n- " + text::join(*lines, "\n- ")};
}

// The orchestrator is handed what the IDE recorded while the person was away, and the held helpers go.
ControlOutcome carry_on_from_record(const ToolCallContext& call, const std::string& project, bool aside) {
  if (aside) return std::unexpected(still_aside(project));
  auto account = what_changed_while_set_aside(*call.reach<ContinuityReach>(), project);
  if (!account) return std::unexpected(std::move(account.error()));
  // Composed before the release below, so the sessions snapshot shows the helpers as they stood
  // while held. It also means that a failure to read the account returns with everyone still held.
  std::string message = coming_back_message(*account, sessions_snapshot(*call.sessions().sessions), "continue", "");
  // Only a failure matters here. The release's lines are dropped, since the answer is the message
  // for the orchestrator.
  if (auto released = release_project_held_sessions(*call.reach<ContinuityReach>(), project); !released)
    return std::unexpected(std::move(released.error()));
  record_came_back(*call.reach<ContinuityReach>(), project, "continue");
  return Done{std::move(message)};
}

// Ends the aside through person_came_back, which also frees the held sessions, so there is no
// release call here as there is in carry_on. The account it returns supplies the lines of the
// answer.
ControlOutcome bring_back(const ToolCallContext& call, const std::string& project, bool aside) {
  if (!aside) return unchanged("The orchestrator is not set aside in " + project + "; nothing was done.");
  auto account = person_came_back(*call.reach<ContinuityReach>(), project);
  if (!account) return std::unexpected(std::move(account.error()));
  call.sessions().sessions_changed();
  std::string text = "Brought the orchestrator back in " + project +
                     ". The helpers held while it was aside were released, with what was kept for them (the "
                     "founder's answer, q254). What the IDE recorded while it was aside:";
  // The account describes the time aside, so a helper can be listed as held here although it has
  // just been released.
  for (const std::string& line : what_changed_while_aside(*account, sessions_snapshot(*call.sessions().sessions)))
    text += "\n- " + line;
  return Done{std::move(text)};
}

// Expects the caller to have ruled out a project that is already aside; run_act does that. The
// marker itself is not used, only its failure.
ControlOutcome set_aside(const ToolCallContext& call, const std::string& project) {
  if (auto marker = set_orchestrator_aside(*call.reach<ContinuityReach>(), project); !marker)
    return std::unexpected(std::move(marker.error()));
  call.sessions().sessions_changed();
  return Done{"Set the orchestrator aside in " + project +
              ": the person has a plain IDE. Every agent of the project — you too — finishes the step it is on, then "
              "waits; what is sent to them is kept until the person brings the orchestrator back."};
}

// Looks at the pause first, so a second request reports that nothing was done instead of pausing
// again and logging the person's word twice.
ControlOutcome pause(const ToolCallContext& call, const std::string& project) {
  if (team_pause_of(call.sessions(), project))
    return unchanged("Everyone in " + project + " is already paused; nothing was done.");
  if (auto paused = team_pause(call.sessions(), project, true); !paused)
    return std::unexpected(std::move(paused.error()));
  return Done{"Paused everyone in " + project +
              ": no new work is handed out — no helper started or resumed, nothing you send a helper delivered — "
              "until the person resumes. What each is doing now finishes."};
}

// The mirror of pause: the same team_pause call with false, and the same early answer when there
// is nothing to undo.
ControlOutcome resume(const ToolCallContext& call, const std::string& project) {
  if (!team_pause_of(call.sessions(), project)) return unchanged(project + " is not paused; nothing was done.");
  if (auto resumed = team_pause(call.sessions(), project, false); !resumed)
    return std::unexpected(std::move(resumed.error()));
  return Done{"Resumed everyone in " + project + ": what was kept for the helpers is given to them."};
}

// Marks when the person was asked with the Before you go sheet; the interface opens it from there.
ControlOutcome step_away(const ToolCallContext& call) {
  {
    // Reading, changing and writing the file happen under one lock, so another holder of it cannot
    // write in between and have its change overwritten. The inner block ends the hold before
    // sessions_changed is called.
    auto held = step_away_lock().lock();
    if (!held) return std::unexpected(std::string(k_step_away_unavailable));
    Kept kept = read_away(call.data_folder());
    // The one field touched. Everything else read from the file is written back as it was,
    // including whether the person is away, so opening the sheet does not make them away.
    kept.asked = now_secs();
    if (auto saved = write_away(call.data_folder(), kept); !saved) return std::unexpected(std::move(saved.error()));
  }
  call.sessions().sessions_changed();
  return Done{
      "Opened the Before you go sheet on the person's screen: what only they can answer, what would stop the night, "
      "tonight's plan, and when they'll be back. Nothing is stepped away from until they press I'm off, and nobody "
      "is held either way."};
}

// Picks the act's function, reading once whether the project is aside. `act` must be a word from
// k_acts: whatever matches no branch falls through to step_away, so a new row in the table needs
// its own branch above that last line.
ControlOutcome run_act(const ToolCallContext& call, std::string_view act, const std::string& project) {
  const bool aside = is_set_aside(*call.sessions().set_aside, project);
  if (act == "carry-on") return carry_on(call, project, aside);
  if (act == "continue") return carry_on_from_record(call, project, aside);
  if (act == "bring-back") return bring_back(call, project, aside);
  if (act == "set-aside") {
    if (aside) return unchanged("The orchestrator is already set aside in " + project + "; nothing was done.");
    return set_aside(call, project);
  }
  if (act == "pause") return pause(call, project);
  if (act == "resume") return resume(call, project);
  return step_away(call);
}

// The words a card is answered with when the person said to decide for them: its default.
std::expected<std::string, std::string> default_of(const Stored& card) {
  // A missing suggestion and one of nothing but white space are treated alike, as no default.
  // Otherwise the trimmed text is used: " Steps " gives "Steps".
  const std::string_view suggested = card.suggested ? text::trim_white_space(*card.suggested) : std::string_view();
  if (suggested.empty())
    return std::unexpected(card.id +
                           " has no default to press; pass their answer in `answer`, copied from their "
                           "message.");
  return std::string(suggested);
}

// The button the person's words amount to: an option whose label they are, else their own words,
// spelt as the card's choice when they name one (a menu on an agent's screen takes only those).
Pressed pressed_for(const Stored& card, std::string& words) {
  // `words` may be rewritten, so callers must use it after this call, not before. Said as "One
  // page" with two spaces, it matches the label "One page", becomes that label, and the press
  // names that option's id.
  const std::string said = normalize_quote(words);
  for (const CardOption& option : card.options) {
    if (normalize_quote(option.label) == said) {
      words = option.label;
      return Pressed{"option", option.id};
    }
  }
  // Reached when no option's label fits. A matching choice changes the spelling alone, "the one
  // page cart" to "The One Page Cart", and the press is still "words". With no match the words
  // stay as given.
  const auto choice = std::ranges::find(card.choices, said, [](const std::string& c) { return normalize_quote(c); });
  if (choice != card.choices.end()) words = *choice;
  return Pressed{"words", std::nullopt};
}

// The act answer: the main orchestrator passes on the person's answer to a card filed in its chat
// while they are stepped away. The card is answered through the inbox's own answering, as the
// person's tap would answer it, so the asking agent hears it the same way.
tool_bodies::Answer answer_for_person(const ControlArgs& a, const ToolCallContext& call) {
  // Every check comes before answer_card, so a refusal leaves the card and the log untouched. The
  // seat is checked first. `project` is not read: the card itself says what it is about.
  const Session& caller = call.caller;
  if (caller.level != OrchestratorLevel::main)
    return std::unexpected(std::string(
        "Only the main orchestrator answers a question filed in its chat while the person is stepped away (act "
        "answer)."));
  const auto& card_id = a.card;
  if (!card_id) return std::unexpected(card_id.error());
  const auto& quote = a.quote;
  if (!quote) return std::unexpected(k_quote_required);
  if (!is_away(read_away(call.data_folder())))
    return std::unexpected("The person is not stepped away, so they answer " + *card_id +
                           " in Needs you themselves; nothing was sent.");
  // The quote need only be a part of the message; what comes back is the whole message and its
  // time, used for the answer check and the log below.
  auto message = check_persons_words(*call.sessions().session_tables, caller.id, *quote, now_secs());
  if (!message) return std::unexpected(std::move(message.error()));
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  const auto card = find_inbox_card(*inbox, *card_id);
  if (!card) return std::unexpected("There is no card " + *card_id + " in Needs you.");
  if (card->answer) return std::unexpected(*card_id + " is already answered, so nothing was sent.");

  const bool decide = a.decide_for_me;
  std::string words;
  // The press for the default; replaced below when the caller passed the person's own answer.
  Pressed pressed{"decideForMe", std::nullopt};
  if (decide) {
    auto fallback = default_of(*card);
    if (!fallback) return std::unexpected(std::move(fallback.error()));
    words = std::move(*fallback);
  } else {
    const auto& given = a.answer;
    if (!given) return std::unexpected(given.error());
    // Looked for in the whole message, not just the quote, with both sides normalized. With the
    // message "For the cart: one page. The one page cart, definitely.", the answer "One  page" is
    // found and "steps" is refused, even if "Steps" is one of the card's options.
    if (normalize_quote(message->text).find(normalize_quote(*given)) == std::string::npos)
      return std::unexpected("“" + *given + "” is not in the message you quoted; copy their answer from it exactly.");
    words = *given;
    pressed = pressed_for(*card, words);
  }
  auto answered = answer_card(*call.reach<InboxReach>(), *card_id, words, pressed);
  if (!answered) return std::unexpected(std::move(answered.error()));

  // Logged after the card took the answer, so a failed one leaves no trace of the person's word. A
  // card that is about nothing in particular gives an event without a project.
  log_persons_word(
      call, card->about.empty() ? std::nullopt : std::optional(card->about),
      actor_label(caller.label) + " answered " + *card_id + " for the person, on the person's word: “" + *quote + "”",
      WordPayload{"answer", *card_id, *quote, message->text, message->reached_at});
  if (decide) return "Pressed the default of " + *card_id + " for the person: “" + words + "”.";
  return "Answered " + *card_id + " as the person would: “" + words + "”.";
}

}  // namespace

namespace tool_bodies {
namespace {

// Refusals come in a fixed order that the tests pin: missing act, unknown act, missing quote,
// project, then the quote against what the person sent. Nothing is changed before run_act.
Answer persons_control(const ControlArgs& a, const ToolCallContext& call) {
  const auto& act_word = a.act;
  // A missing act compares unequal to "answer" and so falls to the next line. The act answer
  // leaves here because it works on a card instead of a project and makes its own checks.
  if (act_word == "answer") return answer_for_person(a, call);
  if (!act_word) return std::unexpected(std::string("`act` is required."));
  const auto act = std::ranges::find(k_acts, *act_word, &Act::word);
  if (act == k_acts.end()) {
    // Built from the table, so a new act appears in the refusal without a second list to keep up.
    std::vector<std::string> words;
    for (const Act& a : k_acts) words.emplace_back(a.word);
    return std::unexpected("`act` is one of " + text::join(words, ", ") + ".");
  }
  const auto& quote = a.quote;
  if (!quote) return std::unexpected(k_quote_required);
  auto project = act_project(a, call);
  if (!project) return std::unexpected(std::move(project.error()));
  auto message = check_persons_words(*call.sessions().session_tables, call.caller.id, *quote, now_secs());
  if (!message) return std::unexpected(std::move(message.error()));

  auto done = run_act(call, act->word, *project);
  if (!done) return std::unexpected(std::move(done.error()));
  // An act that found nothing to do still answers, but adds no event.
  if (done->changed) {
    log_persons_word(call, *project,
                     actor_label(call.caller.label) + " " + std::string(act->verb) + " in " + *project +
                         ", on the person's word: “" + *quote + "”",
                     WordPayload{std::string(act->word), std::nullopt, *quote, message->text, message->reached_at});
  }
  return std::move(done->text);
}

}  // namespace

// The tool's entry: with_arguments decodes the call's arguments and hands them to the overload
// above.
Answer persons_control(const ToolCallContext& call) { return with_arguments(call, persons_control); }

}  // namespace tool_bodies
}  // namespace morvik::ide
