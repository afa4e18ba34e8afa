#pragma once
// The runner of the node bridge: starts `node` or `git` for one answer, under a deadline, with its
// output captured, and stops the run as a whole (the child and every process it started).
//
// The run leads a new session of its own, which is its job: stopping it kills the session's
// process group and then every process of the session (and what descends from them) still found.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvik::engine {

// The run ended by itself. Both texts are the captured bytes as UTF-8, each invalid sequence
// replaced by U+FFFD; the exit code is the child's, or 128 + the signal that ended it.
struct ProcessFinished {
  std::string out;
  std::string err;
  std::optional<int> exit_code;
};

// The deadline passed (or the child could no longer be waited for) and the run was stopped; the
// texts hold what it printed before.
struct ProcessTimedOut {
  std::string out;
  std::string err;
};

// One of the streams passed the output cap; the run was stopped and its output dropped.
struct ProcessOverflowed {};

// The program could not be started: "{program}: {error}".
struct ProcessNotStarted {
  std::string reason;
};

using ProcessRun = std::variant<ProcessFinished, ProcessTimedOut, ProcessOverflowed, ProcessNotStarted>;

// How much of each stream a run may print before it is stopped.
inline constexpr std::size_t k_process_output_cap = std::size_t{32} << 20;

struct ProcessLimits {
  std::chrono::nanoseconds timeout;
  std::size_t output_cap = k_process_output_cap;
  // After the child ended, how long its pipes are still read (a process it left behind may hold them).
  std::chrono::nanoseconds drain_after_exit = std::chrono::seconds(2);
  // Variables set in the child's environment beside GIT_OPTIONAL_LOCKS.
  std::vector<std::pair<std::string, std::string>> env;
};

// The program file a bare name starts from: the first executable file of that name in the
// absolute folders of `path_value` (empty and relative entries are passed over, so a file in the
// working folder is never taken). A name with "/" is taken as it is.
std::optional<std::filesystem::path> resolve_trusted_program(const std::string& program, const char* path_value);

// Runs `program` (a bare name, resolved from this process's PATH as above) with `args`, in the
// folder `cwd`, standard input from /dev/null, GIT_OPTIONAL_LOCKS=0 added to the environment.
// Blocks the calling thread until the result is known; every process of the run is gone by then,
// but for one that left the session and closed its output.
ProcessRun run_process(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const ProcessLimits& limits);

}  // namespace morvik::engine
