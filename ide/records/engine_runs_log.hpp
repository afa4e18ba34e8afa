#pragma once
// The engine-runs log, `kit-in-use.jsonl` in the data folder: one compact JSON line for each time a
// record view, a record capture or the record-check tool asked the engine, saying how long the
// engine took and whether its answer was usable. Best effort: nothing that goes wrong here is
// reported to the caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

inline constexpr std::string_view k_engine_runs_log_name = "kit-in-use.jsonl";
// The log is cut back to its last `k_engine_runs_kept` lines when it is larger than this.
inline constexpr std::uintmax_t k_engine_runs_trim_bytes = 524288;
inline constexpr std::size_t k_engine_runs_kept = 2000;

// Fixes the log's place for the rest of the process (start-up calls it with the data folder's
// `kit-in-use.jsonl`). Until it is called, nothing is logged.
void set_engine_runs_log_path(std::filesystem::path file);

// Appends one run to the log fixed above. Safe from any thread: one process-wide lock makes each
// trim-and-append one unit, so lines never interleave and a cut never loses a line. Each line goes
// to the file in one write, after a line feed when an earlier writer's crash left the file without
// one, so a crash never leaves a torn line that a later one runs into. A log with a second name is
// set aside first, said on standard error, and the line begins a log of one name.
void append_engine_run(std::string_view engine, const std::filesystem::path& repository,
                       std::chrono::nanoseconds duration, bool ok);

// The same into `file`, with the wall-clock time `at`; what the process-wide writer uses.
void append_engine_run_to(const std::filesystem::path& file, std::chrono::system_clock::time_point at,
                          std::string_view engine, const std::filesystem::path& repository,
                          std::chrono::nanoseconds duration, bool ok);

// The line without its line feed: {"at":…,"engine":…,"repository":…,"ms":…,"ok":…}.
std::string engine_run_line(std::chrono::system_clock::time_point at, std::string_view engine,
                            const std::filesystem::path& repository, std::chrono::nanoseconds duration, bool ok);

}  // namespace morvik::ide
