/*
 * Builds the text an orchestrator gets when it asks what is new. whats_new_for_seat works out the
 * projects in scope, moves the session's place in the event log forward, then lets tell_answers,
 * tell_set_aside and tell_events add their lines in that order. Two memories keep things from
 * being told twice: event positions are held per session id in the continuity store, while the
 * time of the latest answer heard is held per seat in a JSON file. A new session of a seat
 * therefore inherits the answers heard but not the place in the log.
 */
#include "ide/continuity/seat_mailbox.hpp"

#include <algorithm>
#include <mutex>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_store.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {
namespace {

// The headings in tell_answers and tell_events spell these two limits out as "20" and "200", so
// text and constant have to change together.
constexpr std::size_t k_answers_told = 20;
constexpr std::size_t k_events_told = 200;

std::filesystem::path seat_answers_file(const std::filesystem::path& data_folder) {
  return data_folder / "seat-answers.json";
}

// Either match is enough: an event naming a project outside the scope still counts when its
// repository belongs to one inside it.
bool in_reach(const Event& event, std::span<const Project> scope) {
  return std::ranges::any_of(scope, [&](const Project& project) {
    if (event.project == project.name) return true;
    return event.repository && std::ranges::any_of(project.repositories, [&](const Repository& repository) {
             return fs::same_path_key(*event.repository, repository.path);
           });
  });
}

// The payload as compact JSON; the stored text as it stands when it does not read as JSON.
std::string compact_payload(const std::string& payload) {
  // Reading and writing back drops the spacing between tokens, so `{ "count": 2 }` becomes
  // `{"count":2}` and fits on the event's line.
  auto parsed = json::parse(payload);
  if (!parsed) return payload;
  json::Writer writer;
  writer.value(parsed->root());
  return writer.take();
}

// Where the caller's reading of the event log begins, and whether it has read before; a poisoned
// table counts as never read.
std::pair<bool, std::uint64_t> mailbox_position(const ContinuityReach& reach, const std::string& id) {
  auto positions = reach.store->mailbox_positions.lock();
  if (!positions) return {false, 0};
  const auto it = (*positions)->find(id);
  return it == (*positions)->end() ? std::pair{false, std::uint64_t{0}} : std::pair{true, it->second};
}

// Stores the place of the next event to read. With a poisoned table nothing is stored, which
// agrees with mailbox_position answering "never read" for it.
void keep_mailbox_position(const ContinuityReach& reach, const std::string& id, std::uint64_t next) {
  if (auto positions = reach.store->mailbox_positions.lock()) (**positions)[id] = next;
}

// Collects copies of the unheard answers, oldest first; cards answered in the same second keep
// their order in the inbox.
std::vector<Stored> unheard_answers(const ContinuityReach& reach, const Seat& seat, const Session& caller,
                                    std::uint64_t heard) {
  std::vector<Stored> found;
  if (!reach.inbox) return found;
  if (auto cards = reach.inbox->cards.lock()) {
    // `rest` is a view into the locked table, so the lock has to be held until the loop has copied
    // the last card.
    std::span<const Stored> rest = **cards;
    while (auto card = next_unheard_answer(rest, seat, caller, heard)) found.push_back(std::move(*card));
  }
  std::ranges::stable_sort(found, {}, [](const Stored& card) { return card.answered_at.value_or(0); });
  return found;
}

// Records that the seat has heard the answers up to `latest`. The file is read afresh and written
// under one process-wide lock, so two seats told their answers at the same moment keep both entries.
std::expected<void, std::string> keep_heard(const std::filesystem::path& data_folder, const std::string& key,
                                            std::uint64_t latest) {
  static std::mutex writing;
  const std::lock_guard one_at_a_time(writing);
  auto heard = read_seat_answers(data_folder);
  // A seat without an entry starts at 0. Taking the larger value keeps the time from moving back:
  // if another session of the seat has already stored 50, a late 40 leaves it at 50.
  heard[key] = std::max(heard[key], latest);
  return write_seat_answers(data_folder, heard);
}

// Tells the seat its unheard answers and records them as heard. A failure to record does not hold
// the answers back; it only adds a closing line saying they may come again.
void tell_answers(const ContinuityReach& reach, const Seat& seat, const Session& caller,
                  std::vector<std::string>& lines) {
  const std::string key = serialize_seat(seat);
  auto heard = read_seat_answers(reach.data_folder);
  const auto it = heard.find(key);
  const auto answers = unheard_answers(reach, seat, caller, it == heard.end() ? 0 : it->second);
  if (answers.empty()) return;
  // The newest time among all the answers is recorded, including those the limit leaves out. With
  // 25 answers the oldest 5 are counted in the heading but not told at a later call. Reading
  // `answered_at` unchecked relies on next_unheard_answer passing only cards that have it.
  const auto kept = keep_heard(reach.data_folder, key, std::ranges::max(answers, {}, [](const Stored& card) {
                                                         return *card.answered_at;
                                                       }).answered_at.value());
  lines.push_back("Answered while " + seat_display_name(seat) + " was away (" + std::to_string(answers.size()) +
                  (answers.size() > k_answers_told ? ", the latest 20" : "") + "); read_answer gives each again:");
  // 25 answers skip 5 and tell 20; 3 answers skip none.
  const std::size_t skip = answers.size() - std::min(answers.size(), k_answers_told);
  for (const Stored& card : std::span(answers).subspan(skip)) {
    lines.push_back(utc_clock_time(*card.answered_at) + " " + card.id + " \u2014 asked: " + card.question + " \u2014 " +
                    (card.by_person ? "answered" : "settled, not by the person") + ": " + card.answer.value_or(""));
  }
  if (!kept) {
    lines.push_back("(Which answers this seat has heard could not be kept in " +
                    seat_answers_file(reach.data_folder).string() + " (" + kept.error() +
                    "), so they may be said again.)");
  }
}

// Nothing is recorded about this notice, so it is repeated at each call for as long as the project
// stays set aside.
void tell_set_aside(const ContinuityReach& reach, std::span<const Project> scope, std::vector<std::string>& lines) {
  for (const Project& project : scope) {
    if (!is_set_aside(*reach.set_aside, project.name)) continue;
    // This look-up is separate from the check above and can come back empty; the time is then left
    // blank.
    const auto marker = shared_cache_get(*reach.set_aside, project.name);
    lines.push_back("The person has set the orchestrator aside in " + project.name + " since " +
                    (marker ? utc_clock_time(marker->at) : "") +
                    " to work in a plain IDE. Finish the step you are on, start nothing new, and wait: they will "
                    "bring you back.");
  }
}

// Adds at least one line in every case, which is why the mailbox text is never empty. `found` only
// chooses the wording when there is nothing to tell.
void tell_events(const std::vector<Event>& matching, bool found, std::vector<std::string>& lines) {
  if (matching.empty()) {
    lines.emplace_back(found ? "Nothing new since you last asked."
                             : "Nothing has happened in your projects since you started.");
    return;
  }
  if (matching.size() > k_events_told) lines.push_back(std::to_string(matching.size()) + " events; the latest 200:");
  const std::size_t skip = matching.size() - std::min(matching.size(), k_events_told);
  for (const Event& event : std::span(matching).subspan(skip)) {
    std::string line = utc_clock_time(event.at) + " " + event.kind + " \u2014 " + event.summary;
    if (event.payload) line += " " + compact_payload(*event.payload);
    lines.push_back(std::move(line));
  }
}

}  // namespace

std::string seat_display_name(const Seat& seat) {
  if (seat.level == OrchestratorLevel::main) return "the main orchestrator";
  // Tested before the project level, because the next line reads the project's name without a
  // check.
  if (!seat.project) return "a repository orchestrator";
  if (seat.level == OrchestratorLevel::project) return *seat.project + "'s orchestrator";
  return "a repository orchestrator in " + *seat.project;
}

// Entries are looked up by this exact text, so a change in how a seat is written would leave the
// stored ones unmatched and have their answers told again.
std::string serialize_seat(const Seat& seat) { return json::write_text(seat); }

namespace {

using Heard = std::map<std::string, std::uint64_t>;

// The file's entries, none for a missing file; why, for a file that is there and cannot be read.
std::expected<Heard, std::string> read_seat_answers_checked(const std::filesystem::path& data_folder) {
  const auto text = fs::read_state_file(seat_answers_file(data_folder), fs::k_state_file_limit);
  if (!text) {
    // A missing file is a normal start, whereas any other failure must stay an error:
    // write_seat_answers uses it to decide whether the old file has to be moved aside.
    if (text.error().kind == fs::ReadError::Kind::missing) return Heard{};
    return std::unexpected(text.error().reason);
  }
  return json::read_text<Heard>(*text);
}

}  // namespace

// Drops the reason for a failed read, so the worst outcome is that answers are repeated.
std::map<std::string, std::uint64_t> read_seat_answers(const std::filesystem::path& data_folder) {
  return read_seat_answers_checked(data_folder).value_or(Heard{});
}

std::expected<void, std::string> write_seat_answers(const std::filesystem::path& data_folder,
                                                    const std::map<std::string, std::uint64_t>& heard) {
  // A file that cannot be read is moved aside before it is written over, never lost.
  if (auto aside =
          fs::set_aside_unread(seat_answers_file(data_folder), read_seat_answers_checked(data_folder), "seat answers");
      !aside)
    return std::unexpected(std::move(aside.error()));
  auto written = fs::write_file_atomic(seat_answers_file(data_folder), json::write_text(heard, json::Layout::pretty));
  if (!written) return std::unexpected(text::os_error_text(written.error().error));
  return {};
}

std::optional<Event> next_event_in_reach(std::span<const Event>& rest, bool found, const Session& caller,
                                         std::span<const Project> scope) {
  while (!rest.empty()) {
    const Event& event = rest.front();
    rest = rest.subspan(1);
    // On a first call an event dated exactly at the session's start still counts. Later calls skip
    // the date test, so an event logged late with an older date is told too.
    if ((found || event.at >= caller.started_at) && in_reach(event, scope)) return event;
  }
  return std::nullopt;
}

std::optional<Stored> next_unheard_answer(std::span<const Stored>& rest, const Seat& seat, const Session& caller,
                                          std::uint64_t heard) {
  while (!rest.empty()) {
    const Stored& card = rest.front();
    rest = rest.subspan(1);
    // The comparison is strict: with 50 recorded, an answer timed 50 counts as heard and one timed
    // 51 does not.
    if (card.seat == seat && card.from_session != caller.id && card.answered_at && *card.answered_at > heard)
      return card;
  }
  return std::nullopt;
}

std::string whats_new_for_seat(const ContinuityReach& reach, const Session& caller) {
  if (caller.role == SessionRole::orchestrator && caller.level == OrchestratorLevel::main)
    if (reach.inbox_reach) forward_cards_while_away(*reach.inbox_reach);
  const std::vector<Project> scope = store_projects_in_scope(reach.projects.get(), caller);

  const auto [found, position] = mailbox_position(reach, caller.id);
  // Without an event log `next` stays at the old position. Storing it below still marks the
  // session as having asked.
  EventsSince since{{}, position};
  if (reach.events) since = events_since_position(*reach.events, position);
  // The new place covers every event read, those out of reach included, so none of them is looked
  // at again by this session.
  keep_mailbox_position(reach, caller.id, since.next);
  std::vector<Event> matching;
  std::span<const Event> rest = since.events;
  while (auto event = next_event_in_reach(rest, found, caller, scope)) matching.push_back(std::move(*event));

  std::vector<std::string> lines;
  // A caller that holds no seat gets no answers part, only notices and events.
  if (const auto seat = orchestrator_seat_of_session(caller)) tell_answers(reach, *seat, caller, lines);
  tell_set_aside(reach, scope, lines);
  tell_events(matching, found, lines);

  std::string answer;
  for (const std::string& line : lines) answer += (answer.empty() ? "" : "\n") + line;
  return answer;
}

}  // namespace morvik::ide
