#pragma once
// Reading the event log back: the recent events held in memory, all or one project's, and the
// events of a span of time read from the log's files on disk, noting when the person read earlier
// history.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

struct EventsContext;
class CommandRegistry;

struct EventsAnswer {
  std::string file;  // the current file's path
  std::optional<std::string> problem;
  std::vector<Event> events;
};

// The events in memory at or after `since`, all or those of the project named `project` (by name,
// or by a repository of it). Fails with the sentence of the project's lookup.
std::expected<EventsAnswer, std::string> events_list(const EventsContext& events,
                                                     const std::optional<std::string>& project, std::uint64_t since);

// The most events one history answer holds; past it the newest are kept.
inline constexpr std::size_t k_history_answer_limit = 20'000;

// The events with `from` <= at <= `to`, oldest first, from the files whose span can meet it, each
// read a line at a time. When files older than the newest earlier one were read, one read by the
// person is noted beside the log.
std::vector<Event> events_history(const std::filesystem::path& log_file, std::uint64_t from, std::uint64_t to);

// {"file", "problem", "events"}.
const json::Record<EventsAnswer>& json_codec(json::Tag<EventsAnswer>);

// The sentence the person reads for `event`. Its summary is already a whole sentence that names who
// did it, so it stands alone; only a summary that does not name its subject (the session's label,
// else who did it) is led by that subject and a colon. An empty summary reads as its subject and
// kind.
std::string event_sentence(const Event& event);

// An event as the window shows it: the record's own members and "sentence".
struct ShownEvent {
  Event event;
  std::string sentence;
};
ShownEvent shown_event(Event event);
const json::Record<ShownEvent>& json_codec(json::Tag<ShownEvent>);

// The events (oldest first) as the activity log shows them: each act once. The mark an act done by
// hand leaves beside a record the act wrote of itself (a repository added, a checkpoint taken, an
// agent started) is not shown apart: that record's sentence says it was done by hand. A mark with
// no such record reads as who did what by hand ("Ana created the project Lab, by hand."). A check
// run before a landing is told by the landing's outcome when that says how the check went.
std::vector<ShownEvent> shown_events(std::vector<Event> events);

// Fills events_list, events_history and tool_calls.
void register_event_commands(CommandRegistry& commands);

}  // namespace morvik::ide
