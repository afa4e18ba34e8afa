/*
 * Holds the job list in memory and writes the whole of it out again after each change. A job
 * counts as under way for as long as `finished` is empty; start, note, shown and the constructor
 * all go by that. start refuses a second job while one is open, note adds lines to the open one,
 * and finish closes it by id. The public methods take lock_ themselves, and store_locked relies on
 * its caller for it. The text helpers at the end use no shared state.
 */
#include "ide/machine/care_jobs.hpp"

#include <algorithm>
#include <cstdio>

#include "common/clock.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_kept_jobs = 11;
constexpr std::size_t k_progress_lines = 8;

// The registry as it is stored.
struct StoredJobs {
  // Kept beside the jobs because their number stops growing: after twelve jobs eleven remain, yet
  // the next id must be mc-13.
  std::uint64_t counter = 0;
  std::vector<CareJob> jobs;
};
const json::Record<StoredJobs>& json_codec(json::Tag<StoredJobs>) {
  // Built on the first call and kept for the life of the program, since callers receive a
  // reference to it.
  static const auto codec = json::Record<StoredJobs>("StoredJobs")
                                .field("counter", &StoredJobs::counter, json::defaulted)
                                .field("jobs", &StoredJobs::jobs, json::defaulted);
  return codec;
}

}  // namespace

const json::Record<CareJob>& json_codec(json::Tag<CareJob>) {
  static const auto codec = json::Record<CareJob>("CareJob")
                                .field("id", &CareJob::id)
                                .field("what", &CareJob::what)
                                .field("by", &CareJob::by)
                                .field("started", &CareJob::started)
                                .field("finished", &CareJob::finished, json::optional)
                                .field("lines", &CareJob::lines, json::defaulted)
                                .field("outcome", &CareJob::outcome, json::optional)
                                .field("failed", &CareJob::failed, json::defaulted);
  return codec;
}

std::string care_actor(const std::optional<CareAsker>& asker) {
  return asker ? actor_label(asker->label) : std::string("The person");
}

// The person's form is spelled out rather than built from care_actor, whose capital "The" suits
// only the start of a sentence.
std::string care_by(const std::optional<CareAsker>& asker) {
  return asker ? care_actor(asker) + "'s" : std::string("the person's");
}

// Takes no lock, since no other thread can reach the object before it is constructed.
CareJobs::CareJobs(std::optional<std::filesystem::path> file, std::shared_ptr<EventLog> events)
    : file_(std::move(file)), events_(std::move(events)) {
  if (!file_) return;
  auto text = fs::read_state_file(*file_, 4 << 20);
  if (!text) return;
  auto stored = json::read_text<StoredJobs>(*text);
  // Unreadable text leaves the registry empty with the counter at 0, so numbering begins again at
  // mc-1. The file stays as it is until the next store replaces it.
  if (!stored) {
    std::fprintf(stderr, "machine care: the job record %s could not be read (%s); it starts afresh\n", file_->c_str(),
                 stored.error().c_str());
    return;
  }
  counter_ = stored->counter;
  jobs_ = std::move(stored->jobs);
  if (jobs_.size() > k_kept_jobs) jobs_.erase(jobs_.begin(), jobs_.end() - k_kept_jobs);
  bool interrupted = false;
  // Nothing has been started through this object yet, so an open job here was left by an earlier
  // run. Left open, it would make start() answer "under way" for good. Its finishing time is the
  // time of this load, not the moment the program stopped.
  for (CareJob& job : jobs_)
    if (!job.finished) {
      job.finished = now_secs();
      job.outcome = std::string(k_interrupted_outcome);
      job.failed = true;
      interrupted = true;
    }
  if (interrupted) store_locked();
}

// The caller holds lock_, except in the constructor. A failed write is only printed: the list in
// memory stands, and the next change tries the file again.
void CareJobs::store_locked() const {
  if (!file_) return;
  const std::string text = json::write_text(StoredJobs{counter_, jobs_}, json::Layout::pretty);
  if (auto written = fs::write_file_atomic(*file_, text); !written)
    std::fprintf(stderr, "machine care: %s\n", written.error().sentence().c_str());
}

std::variant<std::string, CareJob> CareJobs::start(std::string what, std::string by) {
  // Held over both the search and the insertion, so two callers cannot each find the registry idle
  // and both start a job.
  const std::scoped_lock hold(lock_);
  const auto under_way = std::ranges::find_if(jobs_, [](const CareJob& j) { return !j.finished; });
  if (under_way != jobs_.end()) return *under_way;
  ++counter_;
  CareJob job;
  job.id = "mc-" + std::to_string(counter_);
  job.what = std::move(what);
  job.by = std::move(by);
  job.started = now_secs();
  // Copied, not moved, because job.id is still returned below. The trimming that follows can drop
  // only finished jobs: an open one would have ended this call earlier, and the new one is at the
  // back.
  jobs_.push_back(job);
  while (jobs_.size() > k_kept_jobs) jobs_.erase(jobs_.begin());
  store_locked();
  return job.id;
}

// Returns copies, which stay valid once the lock is released and other calls change the list.
std::optional<CareJob> CareJobs::find(const std::optional<std::string>& id) const {
  const std::scoped_lock hold(lock_);
  if (jobs_.empty()) return std::nullopt;
  if (!id) return jobs_.back();
  const auto found = std::ranges::find(jobs_, *id, &CareJob::id);
  if (found == jobs_.end()) return std::nullopt;
  return *found;
}

std::optional<CareJob> CareJobs::shown() const {
  const std::scoped_lock hold(lock_);
  if (jobs_.empty()) return std::nullopt;
  const auto under_way = std::ranges::find_if(jobs_, [](const CareJob& j) { return !j.finished; });
  return under_way != jobs_.end() ? *under_way : jobs_.back();
}

void CareJobs::note(const std::optional<CareAsker>& asker, const std::string& text) {
  {
    const std::scoped_lock hold(lock_);
    const auto under_way = std::ranges::find_if(jobs_, [](const CareJob& j) { return !j.finished; });
    if (under_way != jobs_.end()) {
      under_way->lines.push_back(text);
      store_locked();
    }
  }
  // The lock is already released here, so writing the event does not hold up other callers. This
  // part also runs when no job is under way, so such a line reaches the event log alone.
  if (!events_) return;
  Event event = new_event("machine-care", text);
  if (asker) event = event_with_session(std::move(event), asker->session, asker->label);
  record_event(*events_, event);
}

// An id that is not in the list is ignored. Finishing the same job twice replaces its time and
// outcome.
void CareJobs::finish(const std::string& id, const std::expected<std::string, std::string>& answer) {
  const std::scoped_lock hold(lock_);
  const auto found = std::ranges::find(jobs_, id, &CareJob::id);
  if (found == jobs_.end()) return;
  found->finished = now_secs();
  found->failed = !answer.has_value();
  found->outcome = answer ? *answer : "Not done: " + answer.error();
  store_locked();
}

std::string job_progress_text(const std::vector<std::string>& lines) {
  if (lines.empty()) return "Nothing is done yet: it is still reading what qualifies.";
  const std::size_t n = lines.size();
  std::string text = n <= k_progress_lines ? std::to_string(n) + (n == 1 ? " act so far:" : " acts so far:")
                                           : std::to_string(n) + " acts so far; the latest:";
  // With 9 lines the loop starts at index 9 - 8 = 1 and shows the second to the ninth. The
  // comparison comes first because n - 8 would wrap round for a shorter list.
  for (std::size_t i = n > k_progress_lines ? n - k_progress_lines : 0; i < n; ++i) text += "\n- " + lines[i];
  return text;
}

std::string care_time_text(std::uint64_t seconds) {
  // 25509 gives 25509 / 3600 = 7 hours, 25509 / 60 % 60 = 5 minutes and 25509 % 60 = 9 seconds:
  // "07:05:09 UTC". Whole days are dropped, so 86459 reads "00:00:59 UTC". The twelve characters
  // and their terminator fit the buffer of 16.
  const std::uint64_t day = seconds % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u UTC", static_cast<unsigned>(day / 3600),
                static_cast<unsigned>(day / 60 % 60), static_cast<unsigned>(day % 60));
  return text;
}

}  // namespace morvik::ide
