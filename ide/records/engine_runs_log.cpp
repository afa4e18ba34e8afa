/*
 * Appends engine runs as single JSON lines to a log file and keeps that file from growing without
 * bound. A run passes from append_engine_run, which looks up the configured path, to
 * append_engine_run_to, which builds the line, makes the folder, trims if needed and appends. One
 * process-wide mutex guards both the stored path and the file work. It is not recursive, so the
 * path lookup must release it before the append takes it. A failed file step drops the run without
 * telling the caller.
 */
#include "ide/records/engine_runs_log.hpp"

#include <mutex>
#include <optional>

#include "common/fs/append.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/second_name.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

// Empty until set_engine_runs_log_path fills it. Read or write it only while holding log_lock().
std::optional<std::filesystem::path>& log_path() {
  static std::optional<std::filesystem::path> path;
  return path;
}

// Times before the epoch become 0, because a negative count cast to unsigned would turn into a
// huge number.
std::uint64_t whole_seconds(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t whole_milliseconds(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration.count()) / 1'000'000;
}

// Cuts a file larger than the threshold back to its last lines. False when the file is too large
// and could not be cut: this run is then not logged.
bool trim_if_large(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A size that cannot be read, as when the file does not exist yet, counts as nothing to trim, so
  // a first run can still create the log.
  if (ec || size <= k_engine_runs_trim_bytes) return true;
  auto text = fs::read_state_file(file, fs::k_state_file_limit);
  if (!text) return false;
  std::vector<std::string_view> lines;
  // The collected lines are views into `text`, which must stay alive and unchanged until `kept` is
  // built.
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    // Needed for a last line without a line feed: npos + 1 wraps to 0, so remove_prefix would
    // remove nothing and the loop would never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Of 3,000 lines the first 1,000 are dropped; of 1,500 long lines none are, however large the
  // file is.
  const std::size_t first = lines.size() > k_engine_runs_kept ? lines.size() - k_engine_runs_kept : 0;
  std::string kept;
  for (std::size_t i = first; i < lines.size(); ++i) {
    kept += lines[i];
    kept += '\n';
  }
  return fs::write_file_atomic(file, kept, {.temp_suffix = "tmp", .keep_extension = true}).has_value();
}

}  // namespace

std::string engine_run_line(std::chrono::system_clock::time_point at, std::string_view engine,
                            const std::filesystem::path& repository, std::chrono::nanoseconds duration, bool ok) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("at");
  w.number(whole_seconds(at));
  w.key("engine");
  w.string(text::lossy_utf8(engine));
  w.key("repository");
  w.string(text::lossy_utf8(repository.native()));
  w.key("ms");
  w.number(whole_milliseconds(duration));
  w.key("ok");
  w.boolean(ok);
  w.end_object();
  return w.take();
}

void append_engine_run_to(const std::filesystem::path& file, std::chrono::system_clock::time_point at,
                          std::string_view engine, const std::filesystem::path& repository,
                          std::chrono::nanoseconds duration, bool ok) {
  const std::string line = engine_run_line(at, engine, repository, duration, ok) + "\n";
  std::lock_guard guard(log_lock());
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return;
  // Before the file is cut or appended to: a line appended under a second name would land in the
  // other name's file.
  if (!fs::set_aside_second_name(file, "engine runs")) return;
  if (!trim_if_large(file)) return;
  (void)fs::append_to_file(file, line, {.own_line = true});
}

void set_engine_runs_log_path(std::filesystem::path file) {
  std::lock_guard guard(log_lock());
  log_path() = std::move(file);
}

void append_engine_run(std::string_view engine, const std::filesystem::path& repository,
                       std::chrono::nanoseconds duration, bool ok) {
  std::optional<std::filesystem::path> file;
  {
    // Copied out under the lock in its own scope: append_engine_run_to locks the same mutex, so
    // holding it any longer would deadlock.
    std::lock_guard guard(log_lock());
    file = log_path();
  }
  if (!file) return;
  append_engine_run_to(*file, std::chrono::system_clock::now(), engine, repository, duration, ok);
}

}  // namespace morvik::ide
