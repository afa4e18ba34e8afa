/*
 * Sets a project's orchestrator aside, leaving a plain IDE, and brings it back. Setting aside
 * takes a checkpoint if it can, records the marker, holds the live sessions and writes a
 * "plain-on" event. Coming back takes the marker out, works out what changed meanwhile, raises a
 * card for each overlap between the person's edits and an agent's work, and then releases the held
 * sessions. These two steps run under the project's turn; coming_back and record_came_back, which
 * record how the person chose to go on, do not take it. Events, inbox and landing may be absent
 * from the reach, but its sessions and set-aside state are used without a check.
 */
#include "ide/continuity/orchestrator_aside.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "common/json/write.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "ide/continuity/catch_up_digest.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/continuity/project_release.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/screens/session_state_event.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_set_aside_label = "When the orchestrator was set aside";

// One project is set aside or brought back by one caller at a time: a second call waits for the
// first and then finds the project as the first left it. Projects are few and named for the run,
// so their turns are kept for it.
std::shared_ptr<std::mutex> project_turn(std::string_view project) {
  // This lock covers only the lookup; the caller locks the returned mutex after it is let go, so a
  // slow switch in one project does not hold up another. Entries must not be erased: callers lock
  // through a temporary pointer that is gone by the next statement, and the map's copy is what
  // keeps the locked mutex alive.
  static std::mutex turns_lock;
  static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> turns;
  const std::lock_guard held(turns_lock);
  auto found = turns.find(project);
  if (found == turns.end()) found = turns.emplace(std::string(project), std::make_shared<std::mutex>()).first;
  return found->second;
}

// A record of the project, by the person when they have said who they are.
Event project_event(const ContinuityReach& reach, std::string kind, std::string summary, std::string_view project,
                    const Clock& clock) {
  Event event = event_with_project(new_event(std::move(kind), std::move(summary), clock), std::string(project));
  return event_with_by(std::move(event), person_name(reach.data_folder));
}

// Without an event log the record is dropped and the caller carries on as usual.
void record(const ContinuityReach& reach, const Event& event) {
  if (reach.events) record_event(*reach.events, event);
}

// Holds every live session of the project that is not held yet, each with a "held" record; how many
// became held.
std::size_t hold_project_sessions(const ContinuityReach& reach, const Project& project, const Clock& clock) {
  std::size_t held = 0;
  for (const Session& session : sessions_of_project(*reach.sessions, project)) {
    // hold_back both holds the session and tells whether that was new, so it must run once per
    // session and only for live ones. A session that was already held is neither counted nor
    // recorded again.
    if (!session.live || !hold_back(reach, session.id)) continue;
    ++held;
    record(reach,
           new_session_state_event(
               "held", session,
               session.label + " is held: it finishes the step it is on, then waits; nothing new is typed into it.",
               "held", 0, clock));
  }
  return held;
}

// For project Shop with 2 held and no failure this gives "The orchestrator was set aside in Shop:
// a plain IDE. 2 agent(s) finish their step, then wait." With 0 held the second sentence is left
// out.
std::string plain_on_summary(std::string_view project, std::size_t held, const std::optional<std::string>& failure) {
  std::string summary = "The orchestrator was set aside in " + std::string(project) + ": a plain IDE.";
  if (held > 0) summary += " " + std::to_string(held) + " agent(s) finish their step, then wait.";
  if (failure) summary += " No checkpoint could be taken (" + *failure + "); the journal still records what happens.";
  return summary;
}

// Both keys are written every time; a checkpoint that could not be taken is a null, not a missing
// key.
std::string plain_on_payload(const std::optional<std::string>& checkpoint, std::size_t held) {
  json::Writer payload;
  payload.begin_object();
  payload.key("checkpoint");
  if (checkpoint)
    payload.string(*checkpoint);
  else
    payload.null();
  payload.key("held");
  payload.number(static_cast<std::uint64_t>(held));
  payload.end_object();
  return payload.take();
}

// {"purpose": purpose} with "note" when the trimmed note is not empty.
std::string came_back_payload(std::string_view purpose, std::string_view note) {
  // Does not trim the note itself: a note of blanks would be written as one, so callers pass it
  // trimmed or empty.
  json::Writer payload;
  payload.begin_object();
  payload.key("purpose");
  payload.string(purpose);
  if (!note.empty()) {
    payload.key("note");
    payload.string(note);
  }
  payload.end_object();
  return payload.take();
}

void record_came_back_with(const ContinuityReach& reach, std::string_view project, std::string summary,
                           std::string_view purpose, std::string_view note, const Clock& clock) {
  Event event = project_event(reach, "came-back", std::move(summary), project, clock);
  event.payload = came_back_payload(purpose, note);
  record(reach, event);
}

// Takes the project out of the set-aside projects: its marker, or none when it was not set aside.
std::optional<SetAsideMarker> take_plain_project(SetAsideState& state, std::string_view project) {
  // When the state cannot be locked, the project is treated as not set aside. Finding and erasing
  // happen under this one lock, so a marker is handed out once.
  auto plain = state.plain.lock();
  if (!plain) return std::nullopt;
  auto found = (**plain).find(project);
  if (found == (**plain).end()) return std::nullopt;
  // Moved out first, because the erase below destroys the entry that holds it.
  SetAsideMarker marker = std::move(found->second.marker);
  (**plain).erase(found);
  return marker;
}

// Compares paths in order and nothing else: {a, b} matches {a, b} even if the lines that clash
// have changed, but not {b, a}.
bool same_files(const Overlap& a, const Overlap& b) {
  return std::ranges::equal(a.files, b.files, {}, &OverlapFile::path, &OverlapFile::path);
}

bool has_open_overlap_card(InboxStore& inbox, const Overlap& overlap) {
  auto cards = inbox.cards.lock();
  if (!cards) return true;  // unreadable: no second card is risked
  // Only an unanswered card counts, so the same overlap may be asked about again once its card is
  // answered.
  return std::ranges::any_of(**cards, [&](const Stored& card) {
    return !card.answer && card.kind == "overlap" && card.from_session == overlap.session && card.overlap &&
           same_files(*card.overlap, overlap);
  });
}

// One file gives "You changed a file in ..." and "changes it too"; three give "3 files" and
// "changes them too". The sentence about the same lines appears only when the overlap lists
// conflicts.
std::string overlap_question(const Overlap& overlap, std::string_view label) {
  const bool one = overlap.files.size() == 1;
  const std::string count = one ? "a file" : std::to_string(overlap.files.size()) + " files";
  const std::string same = overlap.conflicts.empty() ? "" : " In places you both changed the same lines.";
  return "You changed " + count + " in " + overlap.repository + " while the orchestrator was set aside, and " +
         std::string(label) + "'s work changes " + (one ? "it" : "them") + " too." + same +
         " Nothing of its work will replace yours. What should happen?";
}

// Used both in making the card and as its first choice; one constant keeps the two texts
// identical.
constexpr std::string_view k_keep_my_edits = "Keep my edits: rework it on top of them";

}  // namespace

// Does nothing when there is no inbox, when the session is no longer known, or when an open card
// already asks about the same files of that session. Repeated calls therefore do not pile up
// cards.
void raise_overlap_card(const ContinuityReach& reach, std::string_view project, const Overlap& overlap,
                        const Clock& clock) {
  if (!reach.inbox) return;
  auto session = find_session(*reach.sessions, overlap.session);
  if (!session || has_open_overlap_card(*reach.inbox, overlap)) return;
  Stored card = new_inbox_card(*reach.inbox, *session, "overlap", overlap_question(overlap, session->label),
                               std::nullopt, std::string(k_keep_my_edits), now_secs(clock));
  card.about = std::string(project);
  card.choices = {std::string(k_keep_my_edits), "Leave it for now"};
  // Whatever the new card came with is dropped, so its basis is exactly one entry for each
  // overlapping file.
  card.basis.clear();
  for (const OverlapFile& file : overlap.files) {
    card.basis.push_back(
        {"file", file.path,
         file.same_lines ? "You and it changed the same lines here." : "You changed different lines in this file."});
  }
  // Has to follow the loop, since it reads the finished basis. An overlap without files leaves the
  // basis empty and gives false.
  card.has_detail = std::ranges::any_of(card.basis, [](const CardBasis& b) {
    return !text::trim_white_space(b.reference).empty() || !text::trim_white_space(b.words).empty();
  });
  // Kept on the card because has_open_overlap_card compares its files with those of later
  // overlaps.
  card.overlap = overlap;
  if (reach.events) attach_event_log(*reach.inbox, reach.events.get());
  // A card that could not be stored leaves no "overlap" event either, so the journal does not tell
  // of a question nobody was asked.
  if (!push_inbox_card(*reach.inbox, std::move(card))) return;

  std::vector<std::string> paths;
  for (const OverlapFile& file : overlap.files) paths.push_back(file.path);
  Event event = new_session_state_event("overlap", *session,
                                        session->label + "'s work and your edits both change " +
                                            text::join(paths, ", ") + " in " + overlap.repository + ".",
                                        "overlap", 0, clock);
  event.project = std::string(project);
  record(reach, event);
}

// Fails only when the project cannot be found. A missing checkpoint is told in the event's summary
// and leaves the marker without an id, but the project is still set aside.
std::expected<SetAsideMarker, std::string> set_orchestrator_aside(const ContinuityReach& reach,
                                                                  std::string_view project, const Clock& clock) {
  const std::lock_guard turn(*project_turn(project));
  auto found = find_project(reach.projects.get(), project);
  if (!found) return std::unexpected(std::move(found.error()));
  // A repeated call gets the first call's marker back, with no second checkpoint, hold or event.
  if (is_set_aside(*reach.set_aside, project)) {
    if (auto marker = shared_cache_get(*reach.set_aside, project)) return *marker;
  }

  // The time is read before the checkpoint is taken, so whatever happens during the steps below is
  // not earlier than `at`.
  SetAsideMarker marker{.at = now_secs(clock), .checkpoint = std::nullopt};
  std::optional<std::string> failure;
  // Without landing the same error path is used as for a failed checkpoint, and this text ends up
  // in brackets in the "plain-on" summary.
  auto checkpoint = reach.landing ? create_checkpoint(*reach.landing, project, k_set_aside_label, true, clock)
                                  : std::unexpected(std::string("checkpoints are unavailable"));
  if (checkpoint)
    marker.checkpoint = std::move(checkpoint->id);
  else
    failure = std::move(checkpoint.error());

  std::vector<std::string> folders;
  for (const Repository& repository : found->repositories) folders.push_back(repository.path);
  // Recorded before the sessions are held, so the project is already marked as set aside when they
  // begin to wait.
  record_plain_project(*reach.set_aside, found->name, marker, std::move(folders));

  const std::size_t held = hold_project_sessions(reach, *found, clock);
  catch_up_digest(reach, *found, ReportChanges::no);

  // Written last because it reports the outcome: the checkpoint's id or failure, and how many
  // sessions became held.
  Event plain_on = project_event(reach, "plain-on", plain_on_summary(project, held, failure), project, clock);
  plain_on.payload = plain_on_payload(marker.checkpoint, held);
  record(reach, plain_on);
  return marker;
}

// Taking the marker is what decides: without one the call fails and changes nothing. Once it is
// taken, a later error does not put it back, so the project stays brought back and another call
// answers that it is not set aside.
std::expected<CatchUpAccount, std::string> person_came_back(const ContinuityReach& reach, std::string_view project,
                                                            const Clock& clock) {
  const std::lock_guard turn(*project_turn(project));
  auto marker = take_plain_project(*reach.set_aside, project);
  if (!marker) return std::unexpected("The orchestrator is not set aside in " + std::string(project) + ".");
  // The account below is asked for by project name and is not handed the marker, so the marker is
  // kept in the shared state after leaving the set-aside projects.
  keep_set_aside_marker(*reach.set_aside, std::string(project), *marker);
  Event plain_off = project_event(reach, "plain-off",
                                  "The orchestrator was brought back in " + std::string(project) + ".", project, clock);
  plain_off.payload = at_checkpoint_to_value(*marker).dump();
  record(reach, plain_off);

  auto account = what_changed_while_set_aside(reach, project, clock);
  if (!account) return std::unexpected(std::move(account.error()));
  // The cards go up before the release, so the questions about clashing files already stand when
  // the held agents carry on.
  for (const Overlap& overlap : account->overlaps) raise_overlap_card(reach, project, overlap, clock);
  if (auto released = release_project_held_sessions(reach, project); !released)
    return std::unexpected(std::move(released.error()));
  return account;
}

// The purpose is not checked here: anything but "continue" gets the sentence about the held
// agents, and the payload carries it as given, without a note.
void record_came_back(const ContinuityReach& reach, std::string_view project, std::string_view purpose,
                      const Clock& clock) {
  record_came_back_with(reach, project,
                        purpose == "continue"
                            ? "The orchestrator continues from what happened while you were away, on your word."
                            : "The held agents carry on, on your word.",
                        purpose, "", clock);
}

// "what" returns a message and releases nobody, "continue" returns a message and releases the held
// sessions, and "carry-on" releases them and returns an empty message. An unknown purpose is
// refused before anything is read or recorded.
std::expected<std::string, std::string> coming_back(const ContinuityReach& reach, std::string_view project,
                                                    std::string_view purpose, std::string_view note,
                                                    const Clock& clock) {
  std::string summary;
  if (purpose == "what")
    summary = "You asked the orchestrator what happened while you were away.";
  else if (purpose == "continue")
    summary = "You asked the orchestrator to continue from what happened while you were away.";
  else if (purpose == "carry-on")
    summary = "You let the held agents carry on.";
  else
    return std::unexpected("There is no way of coming back called " + std::string(purpose) + ".");

  auto account = what_changed_while_set_aside(reach, project, clock);
  if (!account) return std::unexpected(std::move(account.error()));
  std::string message;
  // Built before the release, so the message describes the sessions as they stood when the person
  // came back. It is given the note as typed; the event gets it trimmed.
  if (purpose != "carry-on") message = coming_back_message(*account, sessions_snapshot(*reach.sessions), purpose, note);
  // The person's choice is recorded before the release is tried, so the event stays in the journal
  // even when releasing fails and the call returns an error.
  record_came_back_with(reach, account->project, std::move(summary), purpose, text::trim_white_space(note), clock);
  if (purpose != "what") {
    if (auto released = release_held_sessions(reach, account->project); !released)
      return std::unexpected(std::move(released.error()));
  }
  return message;
}

}  // namespace morvik::ide
