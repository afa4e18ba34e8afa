/*
 * Decides whether a message from one session to another may go, by comparing a fresh observation
 * of the target's work with the baseline kept for that pair. The slow observing happens outside
 * the lock, apart from a short look at the stored refs and transcript offset; a second lock then
 * covers the whole decision. That decision runs in a fixed order: a pending card, a new task,
 * movement of the work, the round count, and at the limit a question card. The baseline is
 * replaced only where the rounds start from zero, so slow progress is measured against the start
 * of the count.
 */
#include "ide/mcp/stuck_check.hpp"

#include <chrono>

#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/question_cards.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/transcripts/prompt_text.hpp"

namespace morvik::ide {

namespace {

constexpr std::uint32_t k_limit = 3;
constexpr std::uint32_t k_streak = 2;
constexpr std::uint32_t k_read_only_grace = 5;

// Turns the separator dots of a label into colons for use in a sentence: "shop · helper · 2"
// becomes "shop: helper: 2". The search resumes two bytes on, just past the inserted ": ".
std::string prose_label(std::string label) {
  for (std::size_t at = label.find(" · "); at != std::string::npos; at = label.find(" · ", at + 2))
    label.replace(at, std::string_view(" · ").size(), ": ");
  return label;
}

// A clock set before 1970 gives 0, since casting a negative count would wrap to a huge number.
std::uint64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// Sets the baseline that later checks compare with. The refs and the transcript offset are left
// out on purpose of this set: they advance on every check that reaches the second lock, while the
// baseline stays until the count restarts.
void take_observation(RoundState& s, const WorkObservation& o) {
  s.last_has_transcript = o.has_transcript;
  s.last_transcript_size = o.transcript_size;
  s.last_work_fingerprint = o.work_fingerprint;
  s.last_outputs_fingerprint = o.outputs_fingerprint;
}

// The fingerprints are compared with the baseline, but moved commits are already a difference,
// taken against the refs of the previous check.
bool changed(const RoundState& s, const WorkObservation& o) {
  return o.work_fingerprint != s.last_work_fingerprint || o.outputs_fingerprint != s.last_outputs_fingerprint ||
         !o.moved_commits.empty();
}

// Any other size counts, a smaller one too, and so does a transcript that was not there before.
// One that is absent now does not.
bool transcript_grew(const RoundState& s, const WorkObservation& o) {
  return o.has_transcript && (!s.last_has_transcript || o.transcript_size != s.last_transcript_size);
}

void record(const InboxReach& reach, const Session& target, std::string kind, std::string summary) {
  if (!reach.events) return;
  Event e = new_event(std::move(kind), std::move(summary));
  e = event_with_session(std::move(e), target.id, target.label);
  e = event_with_repository(std::move(e), target.repo_path);
  record_event(*reach.events, e);
}

}  // namespace

std::string normalized_title(std::string_view title) { return text::to_lower(word_form(title)); }

// Read-only work leaves no commits or files behind, so a transcript that changed size stands in
// for progress there. For other work it does not count, as talk alone would keep the rounds from
// adding up.
bool work_moved(const RoundState& s, const WorkObservation& o) {
  if (o.read_only) return changed(s, o) || transcript_grew(s, o);
  if (s.read_only_task) {
    if (changed(s, o)) return true;
    // The counter is 0 for the message that brings the task and rises after each judgement, so the
    // values 0 to 5 give six messages.
    if (s.messages_since_task > k_read_only_grace) return false;
    return transcript_grew(s, o);
  }
  return changed(s, o);
}

// An operations helper and a folder without a fingerprint let the message through uncounted. A
// lock that cannot be had or a missing inbox at the limit holds it back, with the returned text as
// the reason.
std::optional<std::string> stuck_check(RoundStates& rounds, SessionsContext& sessions, const InboxReach& inbox,
                                       BoardStore* board, const Session& sender, const Session& target,
                                       const std::optional<StuckTask>& task) {
  if (auto choice = session_model_choice(sessions.models, target.id); choice && choice->kind == HelperKind::operations)
    return std::nullopt;
  WorkObservation o;
  const std::filesystem::path folder = target.cwd;
  const auto fingerprint = work_fingerprint(folder, target.branch);
  if (!fingerprint) return std::nullopt;
  o.work_fingerprint = *fingerprint;

  // The pair is ordered, so messages in the other direction have a count of their own.
  const auto pair = std::make_pair(sender.id, target.id);
  std::optional<std::pair<RefsMap, std::uint64_t>> stored;
  {
    // Copies out what the observation needs and lets go, so git and the transcript reading do not
    // hold up other pairs.
    auto locked = rounds.lock();
    if (!locked) return std::string("the conduct is unavailable");
    if (auto found = (*locked)->find(pair); found != (*locked)->end())
      stored.emplace(found->second.refs, found->second.transcript_offset);
  }
  const RefsMap refs = current_refs(folder);
  const auto transcript = observed_transcript(sessions, target);
  const TranscriptCommands commands =
      transcript_git_commands(transcript, stored ? stored->second : 0, stored.has_value());
  // Refs can only have moved against earlier ones, so a pair's first check reports no moved
  // commits.
  if (stored) o.moved_commits = moved_commits(refs, stored->first, names_from_commands(commands.commands));
  if (transcript)
    if (auto size = file_size_of(*transcript)) o.has_transcript = true, o.transcript_size = *size;
  o.outputs_fingerprint = outputs_fingerprint(board, target.id);
  o.busy = busy_now(sessions, target);
  o.held = is_helper_held(sessions, target.id);
  o.read_only = read_only_work(sessions.models, board, target);

  auto locked = rounds.lock();
  if (!locked) return std::string("the conduct is unavailable");
  // The lock was released in between, so another check may have added the pair by now; try_emplace
  // then keeps that entry.
  auto [entry, inserted] = (*locked)->try_emplace(pair);
  RoundState& s = entry->second;
  // A new pair starts from the present state, so work done before its first message does not count
  // as movement.
  if (inserted) take_observation(s, o);
  s.refs = refs;
  s.transcript_offset = commands.offset;

  const std::string target_prose = prose_label(target.label);
  if (s.pending_card && work_moved(s, o)) {
    // The card is taken out of the state before it is answered, so this message goes on to be
    // counted instead of waiting.
    const std::string card = *std::exchange(s.pending_card, std::nullopt);
    if (inbox.inbox)
      (void)answer_inbox_card(
          *inbox.inbox, inbox.events.get(), card,
          "Settled without you: " + target_prose + "'s work moved (a commit or a change), so the rounds started again.",
          now_seconds());
  }
  if (s.pending_card) {
    // Only a card that is found and unanswered keeps the wait going. An answered card, one no
    // longer in the inbox, or no inbox at all ends it, and this message then counts from zero.
    const auto card = inbox.inbox ? find_inbox_card(*inbox.inbox, *s.pending_card) : std::nullopt;
    if (card && (!card->answer || card->answer->empty()))
      return target.label + " has gone " + std::to_string(k_limit) +
             " rounds with you without its work moving, and the person has not answered yet (" + card->id +
             " in Needs you). Wait for their answer; it arrives in your input beginning with [from the person].";
    s.pending_card.reset();
    s.rounds = 0;
    s.task_streak = 0;
    take_observation(s, o);
  }

  s.new_task_title.reset();
  s.same_work_task_title.reset();
  if (task) {
    const std::string t = normalized_title(task->title);
    // A title counts once per pair, whatever its case or spacing, so giving the same task again
    // does not restart the rounds.
    if (!t.empty() && std::find(s.titles.begin(), s.titles.end(), t) == s.titles.end()) {
      // Stored before the streak is looked at, so a title counted as the same work cannot restart
      // the rounds later either.
      s.titles.push_back(t);
      const std::string title(text::trim_white_space(task->title));
      // Two new titles in a row restart the rounds; a third without changed work only sets the
      // title for the event below.
      if (s.task_streak < k_streak) {
        ++s.task_streak;
        s.rounds = 0;
        take_observation(s, o);
        s.read_only_task = task->read_only;
        s.messages_since_task = 0;
        s.new_task_title = title;
      } else {
        s.same_work_task_title = title;
      }
    }
  }

  const bool moved = work_moved(s, o);
  // Both answers are needed before take_observation overwrites the baseline, after which the
  // fingerprints would always look unchanged.
  const bool work_changed = changed(s, o);
  ++s.messages_since_task;
  if (moved) {
    s.rounds = 0;
    take_observation(s, o);
  }
  // Only changed work ends the streak. A grown transcript resets the rounds but not this, so new
  // read-only tasks cannot restart the count without end.
  if (work_changed) s.task_streak = 0;

  bool limit = false;
  // A message to a held or busy target uses up no round, as the target has had no chance to act on
  // the earlier ones.
  if (!o.held && !o.busy) {
    // Three messages raise the count from 0 to 3; the fourth finds it at 3 and is stopped. The
    // count stays at 3 while the question is open.
    if (s.rounds < k_limit)
      ++s.rounds;
    else
      limit = true;
  }

  const std::string sender_prose = prose_label(sender.label);
  if (auto title = std::exchange(s.new_task_title, std::nullopt))
    record(inbox, target, "new-task",
           sender_prose + " gave " + target_prose + " a new task, “" + *title + "”: the stuck check counts from here.");
  else if (auto same = std::exchange(s.same_work_task_title, std::nullopt))
    record(inbox, target, "new-task",
           sender_prose + " gave " + target_prose + " a new task, “" + *same +
               "”, but the stuck check counts it as the same work: " + std::to_string(k_streak) +
               " new tasks in a row without its work moving.");

  if (!limit) return std::nullopt;
  const std::string place = target.worktree ? "worktree" : "folder";
  const std::string question = sender_prose + " and " + target_prose + " have gone " + std::to_string(k_limit) +
                               " rounds without " + target_prose +
                               "'s work moving: nothing new committed or changed in its " + place +
                               ". Carry on, stop it, or step in?";
  if (!inbox.inbox) return std::string("the inbox is unavailable");
  auto card = add_question_card(*inbox.inbox, sender, question, std::string("Carry on"), now_seconds());
  // Without a card no wait begins, and the rounds stay at the limit, so the next message tries to
  // ask again unless the work moves or a new task restarts the count.
  if (!card) return card.error();
  s.pending_card = card->id;
  record(inbox, target, "going-in-circles",
         sender.label + " stopped after " + std::to_string(k_limit) + " rounds with " + target.label +
             " without progress, and asked you.");
  return "Not delivered: that would be round " + std::to_string(k_limit + 1) + " with " + target.label +
         " while its work has not moved since round one. The rule is " + std::to_string(k_limit) +
         " rounds, then a person: the IDE asked the person (" + card->id +
         ") whether to carry on, stop it or step in. Their answer arrives in your input beginning with [from the "
         "person]." +
         away_card_forward_text(inbox, sender, card->id, question, std::string("Carry on"));
}

}  // namespace morvik::ide
