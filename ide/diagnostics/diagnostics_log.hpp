#pragma once
// The diagnostics log: notes about things that went wrong, one JSON line each in `log.jsonl`
// ({"at":…,"kind":…,"part":…,"message":…,"count":…}). Every text is cleaned (the person's home
// folder becomes "~", words that look like keys become "[key]") and clipped before it is written;
// a note given again within a minute raises the count of its line in place instead of adding one;
// the file is cut back to its newest lines before it would pass its size limit.
//
// What stands at `log.jsonl` and is no log (a folder, a named pipe, a link, a file with a second
// name), and a file that a trim finds more than twice the limit or holding a line that is not a
// note, is set aside whole and the log starts afresh, its first note (and standard error) saying
// where the old one is kept.
//
// Code without access to the managed state reaches the log through the process-wide slot that
// start-up fills; before that, notes are dropped.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "common/clock.hpp"

namespace morvik::ide {

class DiagnosticsLog {
 public:
  static constexpr std::uint64_t k_size_limit = 2'097'152;

  // `home` is the person's home folder as text (hidden in every note), none when unknown. Nothing
  // is written and no folder is made until the first note.
  // `clock` stamps the notes and times the minute of repeats; it outlives the log.
  explicit DiagnosticsLog(std::filesystem::path file, std::optional<std::string> home = std::nullopt,
                          std::uint64_t size_limit = k_size_limit, const Clock& clock = real_clock())
      : file_(std::move(file)), home_(std::move(home)), size_limit_(size_limit), clock_(clock) {}
  DiagnosticsLog(const DiagnosticsLog&) = delete;
  DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Appends a whole line (a crash note) without the note lock and flushes it to the disk. A trim
  // running on another thread reads, rewrites and renames the file; the line waits for it (at most
  // two seconds) so it is never written into the file the trim is about to replace. Errors are
  // dropped. Safe from any thread, also one that holds the note lock.
  void append_without_lock(std::string_view line) const;
  const std::optional<std::string>& home() const { return home_; }
  std::uint64_t size_limit() const { return size_limit_; }

 private:
  friend std::expected<void, std::string> keep_diagnostic_note(DiagnosticsLog&, std::string_view, std::string_view,
                                                               std::string_view);
  friend void make_diagnostics_log(DiagnosticsLog&);
  struct Recent {
    std::uint64_t at_ms;
    std::uint64_t count_offset;
    std::uint32_t count;
  };
  const std::filesystem::path file_;
  const std::optional<std::string> home_;
  const std::uint64_t size_limit_;
  const Clock& clock_;
  std::mutex mutex_;  // one note at a time, file work included
  std::map<std::tuple<std::string, std::string, std::string>, Recent> recent_;
  bool failure_said_ = false;  // a note could not be kept, and standard error was told so
  // The hand-over between a trim and lock-free writers: a writer counts itself in and then looks
  // for a trim; a trim raises its flag and then waits for the count to fall to zero.
  mutable std::atomic<int> unlocked_writers_{0};
  mutable std::atomic<bool> trimming_{false};
};

// Records a note (kind, part and message cleaned and clipped to 40, 80 and 600 characters). Never
// fails towards the caller. Safe from any thread.
void log_diagnostic_note(DiagnosticsLog& log, std::string_view kind, std::string_view part, std::string_view message);

// The same for a caller that is told when the note could not be kept: "The note could not be kept:
// {why}". The first such failure is also said on standard error, and the next only once a note has
// been written again. Safe from any thread.
std::expected<void, std::string> keep_diagnostic_note(DiagnosticsLog& log, std::string_view kind, std::string_view part,
                                                      std::string_view message);

// Makes the log's file at once, so that the person can find where notes go; what stands at its name
// and is no log is set aside first, as a note would set it aside. Never fails towards the caller.
// Safe from any thread.
void make_diagnostics_log(DiagnosticsLog& log);

// The same through the process-wide slot; does nothing while the slot is empty.
void log_diagnostic_note(std::string_view kind, std::string_view part, std::string_view message);

// Fills the process-wide slot; a second offer is dropped (false).
bool offer_diagnostics_log(std::shared_ptr<DiagnosticsLog> log);
// The log in the process-wide slot, or null before start-up filled it.
DiagnosticsLog* diagnostics_log();

// `text` with the home folder (when given and at least 3 bytes without trailing separators) written
// "~" in its three forms (either slash, and doubled backslashes), words that look like keys, tokens
// or passwords written "[key]", and, past `limit` characters, its first `limit` characters and "…".
// Pure.
std::string clean_diagnostic_text(std::string_view text, const std::optional<std::string>& home, std::size_t limit);

// One line of the log with count 1 and its line feed:
// {"at":<ms>,"kind":"…","part":"…","message":"…","count":1     }
std::string diagnostic_line(std::uint64_t at_ms, std::string_view kind, std::string_view part,
                            std::string_view message);

// Milliseconds since 1970 by the system clock; 0 before 1970.
std::uint64_t unix_millis_now();

}  // namespace morvik::ide
