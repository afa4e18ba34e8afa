#pragma once
// The event log: the program's running record of what happened in every project, one JSON line per
// event in `events.jsonl` in the data folder, with the newest events kept in memory and subscribers
// told of the kinds they asked for. A full file is renamed into a dated series beside it and the
// series is kept within a total size (event_log_files.hpp).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct Event {
  std::uint64_t at = 0;  // whole seconds since the Unix epoch
  std::string kind;      // a lower-case hyphenated word; any text is accepted
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> session;
  std::optional<std::string> label;
  std::optional<std::string> by;
  std::string summary;
  std::optional<std::string> payload;  // JSON text, written as the value it holds

  bool operator==(const Event&) const = default;
};

// The payload of a "session-ended" event whose end was asked for (a Stop), so that it reads as a
// stop rather than as the exit code the stop ended the program with.
inline constexpr std::string_view k_stopped_payload = R"({"stopped":true})";

// Events numbered from a position on, and the number the next event will get (see
// `events_since_position`).
struct EventsSince {
  std::vector<Event> events;
  std::uint64_t next = 0;
};

// The builders callers fill a record with.
Event new_event(std::string kind, std::string summary, const Clock& clock = real_clock());
Event event_with_project(Event event, std::string project);
Event event_with_repository(Event event, std::string repository);
Event event_with_session(Event event, std::string session, std::string label);
// Sets `by` to the text trimmed of white space; leaves it as it was when that is empty.
Event event_with_by(Event event, std::string_view who);
// Sets `by` to the whole text, untrimmed, when the trimmed text is not empty.
Event event_with_by_if_set(Event event, std::string_view who);

// The event's JSON line without its line feed: compact, members in the order of the record, absent
// ones left out, `at` first. None when the payload is not JSON text (such an event is dropped).
std::optional<std::string> serialize_event(const Event& event);

// One line of the log read back: keys in any order, unknown keys passed over, a key given twice, a
// missing `at`, `kind` or `summary` or a value of the wrong type refused in the reader's words.
std::expected<Event, std::string> deserialize_event(std::string_view line);

// What an event takes in memory, its texts counted.
std::size_t event_bytes(const Event& event);

// Whether `deserialize_event` would read the line, answered without building the event: for the
// older lines of a log, which start-up only counts.
bool event_line_readable(std::string_view line);

// The record's codec, which both of the above use.
const json::Record<Event>& json_codec(json::Tag<Event>);

struct EventLogLimits {
  std::uint64_t file_bytes = 4'194'304;    // the current file is renamed away past this
  std::uint64_t total_bytes = 67'108'864;  // all of the log's files together
};

class EventLog {
 public:
  static constexpr std::size_t k_kept_in_memory = 5000;
  // The most the events held in memory may take together (their texts counted): past it the oldest
  // leave the memory as past the count, but the newest event always stays.
  static constexpr std::size_t k_kept_bytes_in_memory = std::size_t{32} << 20;

  explicit EventLog(std::filesystem::path file, EventLogLimits limits = {});
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Appends the event to the file (rotating and trimming the series when the file is full), keeps
  // it in memory and calls the matching subscribers on this thread with no lock held. Never fails
  // towards the caller: a write failure becomes the log's problem, and the event still reaches
  // memory and subscribers. A current file with a second name is set aside first, as one that
  // cannot be read is at start-up (the log's problem says so in the same words), and the event
  // begins a file of one name. Safe from any thread.
  void record(const Event& event);

  // Calls the matching subscribers with the event as `record` does, on this thread, without writing
  // or keeping it: for what the program's own parts must hear of but the person's history does not
  // hold (the end of a session the program runs for itself). Safe from any thread.
  void tell(const Event& event);

  // Calls `callback` for every later event whose kind is in `kinds` (every event when empty).
  // Answers the subscriber's id (the first is 1).
  std::uint64_t subscribe(std::vector<std::string> kinds, std::function<void(const Event&)> callback);

  // Copies of the events held in memory, oldest first (at most k_kept_in_memory, and within
  // k_kept_bytes_in_memory).
  std::vector<Event> recent() const;
  // The events held in memory whose number is `position` or more, oldest first, taken under one
  // lock with the number the next event will get. Events are numbered from 0 since start-up, those
  // read back from the files included; a position older than the oldest held event gives every
  // held one. No events and `next` = `position` when the memory's lock is poisoned.
  EventsSince since_position(std::uint64_t position) const;
  // How many events have left the memory to make room for newer ones since start-up, those read
  // back from the files at start-up included.
  std::uint64_t fell_out() const;
  // Puts events read back from the log's files into memory ahead of anything recorded since; only
  // the newest k_kept_in_memory stay, the rest count as fallen out, with the `fell_out_before`
  // that the caller already left behind. For start-up.
  void remember(std::vector<Event> earlier, std::uint64_t fell_out_before = 0);

  // The last problem met while reading the files at start-up or writing them since, for this run
  // only.
  std::optional<std::string> problem() const;
  void set_problem(std::string text);
  // From now on no event is written to the file (it is kept in memory and told to subscribers):
  // for a current file that could not be read and could not be moved out of the way either.
  void keep_off_file() { off_file_ = true; }
  const std::filesystem::path& path() const { return file_; }
  const EventLogLimits& limits() const { return limits_; }

 private:
  struct Subscriber {
    std::uint64_t id;
    std::vector<std::string> kinds;
    std::shared_ptr<const std::function<void(const Event&)>> callback;
  };
  struct FileLock {};

  std::optional<std::string> append_line(const std::string& line);
  std::vector<std::shared_ptr<const std::function<void(const Event&)>>> subscribers_of(const std::string& kind) const;

  std::filesystem::path file_;
  EventLogLimits limits_;
  mutable sync::Poisonable<FileLock> file_lock_;
  mutable sync::Poisonable<std::optional<std::string>> problem_;
  mutable sync::Poisonable<std::vector<Subscriber>> subscribers_;
  struct Window {
    std::vector<Event> events;
    std::uint64_t fell_out = 0;
    std::size_t bytes = 0;  // what the events take, as `event_bytes` counts
    // Lets the oldest events fall out until the count and the bytes are within their limits.
    void keep_within_limits();
  };
  mutable sync::Poisonable<Window> recent_;
  std::atomic<bool> off_file_{false};
  std::atomic<std::uint64_t> next_subscriber_{1};
};

// Appends one event (EventLog::record).
inline void record_event(EventLog& log, const Event& event) { log.record(event); }

// The events held in memory whose `at` is at or after `since` and that pass `filter`, oldest first;
// none when the memory's lock is poisoned.
std::vector<Event> events_since(const EventLog& log, std::uint64_t since,
                                const std::function<bool(const Event&)>& filter = {});

// EventLog::since_position: what a reader that keeps its place in the log has not seen yet. The
// largest position gives no events and only the place to start from.
inline EventsSince events_since_position(const EventLog& log, std::uint64_t position) {
  return log.since_position(position);
}

// Opens the log of `file` at start-up: takes the overflow file into the dated series, trims the
// series to the total limit, and reads the newest rotated file and then the current file back into
// memory (the newest k_kept_in_memory events; unreadable lines are passed by and counted). A file
// that is there but cannot be read (not UTF-8, not a regular file, a file with a second name, no
// permission) is moved aside to "{name}.unreadable" so that nothing writes over it; when that
// fails too, the log keeps off the current file for this run. What the person should hear of becomes the log's problem,
// the notices joined with a space: a rename that failed, a removal that failed, files that could not be read, and one
// count of the lines passed by in both files, naming the current file.
std::shared_ptr<EventLog> open_event_log(const std::filesystem::path& file, EventLogLimits limits = {});

}  // namespace morvik::ide
