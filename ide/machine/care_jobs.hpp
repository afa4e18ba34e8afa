#pragma once
// The machine-care jobs: every act other than "look" and "status" runs as one, one at a time. The
// registry keeps the newest job and the ten before it, each with the lines its body recorded as it
// worked and, once finished, its outcome. The registry is written to one file in the data folder
// after every change, atomically, so a job the program was stopped in the middle of (a crash, a
// kill) is shown after the next start as interrupted, with the lines saying how far it got.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

class EventLog;

struct CareJob {
  std::string id;  // "mc-{counter}"
  std::string what;
  std::string by;
  std::uint64_t started = 0;
  std::optional<std::uint64_t> finished;
  std::vector<std::string> lines;
  std::optional<std::string> outcome;
  bool failed = false;
};
// Written with id, what, by, started, finished, lines, outcome, failed (null where absent).
const json::Record<CareJob>& json_codec(json::Tag<CareJob>);

// Who asked for an act: an agent session (its id and label), or the person when absent.
struct CareAsker {
  std::string session;
  std::string label;
};

// "The person", or the asker's label with every " · " written ": ".
std::string care_actor(const std::optional<CareAsker>& asker);
// "the person's", or the actor's name followed by "'s".
std::string care_by(const std::optional<CareAsker>& asker);

// The outcome of a job the program stopped in the middle of.
inline constexpr std::string_view k_interrupted_outcome =
    "Not done: interrupted, because the IDE stopped while this act ran. Its lines say how far it got; a folder it "
    "had begun to clear may be partly removed, and the next look reads what is left.";

class CareJobs {
 public:
  // A registry kept in `file` (none: in memory only). Jobs the file holds come back; one that never
  // finished is finished now as interrupted and the file rewritten.
  explicit CareJobs(std::optional<std::filesystem::path> file = std::nullopt,
                    std::shared_ptr<EventLog> events = nullptr);

  // The new job's id, or a copy of the job already under way (nothing is added then).
  std::variant<std::string, CareJob> start(std::string what, std::string by);
  // With an id, the job of that id; without, the newest.
  std::optional<CareJob> find(const std::optional<std::string>& id) const;
  // The oldest job under way, else the newest, else none.
  std::optional<CareJob> shown() const;
  // Appends `text` to the job under way (none: nothing) and writes it to the event log.
  void note(const std::optional<CareAsker>& asker, const std::string& text);
  // Finishes the job: a success text, or an error stored as "Not done: {error}".
  void finish(const std::string& id, const std::expected<std::string, std::string>& answer);

 private:
  void store_locked() const;

  std::optional<std::filesystem::path> file_;
  std::shared_ptr<EventLog> events_;
  mutable std::mutex lock_;
  std::vector<CareJob> jobs_;  // oldest first, at most 11
  std::uint64_t counter_ = 0;
};

// "No lines…", "{n} act{s} so far:" with each line, or the last 8 of more.
std::string job_progress_text(const std::vector<std::string>& lines);
// "hh:mm:ss UTC" of the moment's time of day.
std::string care_time_text(std::uint64_t seconds);

}  // namespace morvik::ide
