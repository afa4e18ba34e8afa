/*
 * Runs a program in a session of its own and collects its standard output and standard error under
 * a time limit and a size limit. One loop polls the pipes and the child's exit, first while the
 * program runs and then, once it has exited, for a short drain. Pipes are read before the exit is
 * checked in each round. Whichever way the loop ends, the session is killed before the result is
 * returned.
 */
#include "engine/node-bridge/process.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/text/utf8.hpp"
#include "platform/job.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A moment already past gives zero, since ppoll rejects a negative time. 1.5 s left becomes 1
// second and 500000000 nanoseconds.
timespec timespec_until(Clock::time_point when) {
  const auto left = std::max(when - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

// Kills the run's session: its process group at once, then every member still found.
void stop_run(platform::Child& child, const platform::Job* job) {
  (void)child.signal_group(SIGKILL);
  (void)child.signal(SIGKILL);
  if (job) (void)job->terminate(std::chrono::milliseconds(500));
}

}  // namespace

// A name with a slash is returned as it is, unchecked. Otherwise only absolute PATH entries are
// searched: with ":bin:/usr/bin" the empty and relative entries are skipped, as they would depend
// on the current folder.
std::optional<fs::path> resolve_trusted_program(const std::string& program, const char* path_value) {
  if (program.find('/') != std::string::npos) return fs::path(program);
  std::string_view rest = path_value ? path_value : "";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / program;
      if (platform::is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

ProcessRun run_process(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                       const ProcessLimits& limits) {
  const auto resolved = resolve_trusted_program(program, std::getenv("PATH"));
  if (!resolved)
    return ProcessNotStarted{program + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message()};
  platform::Command command{.program = resolved->string(), .args = args, .arg0 = program, .cwd = cwd};
  command.env_set = {{"GIT_OPTIONAL_LOCKS", "0"}};
  command.env_set.insert(command.env_set.end(), limits.env.begin(), limits.env.end());
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::pipe();
  command.grouping = platform::Grouping::new_session;
  auto started = platform::spawn(command);
  if (!started) return ProcessNotStarted{program + ": " + started.error().message()};
  platform::Child& child = *started;
  // Read right after the start, because the job is keyed by pid and start time together. If it
  // cannot be read there is no job, and stopping reaches only the process group and the child.
  const auto leader = platform::read_process(static_cast<std::uint32_t>(child.pid()));
  std::optional<platform::Job> job;
  if (leader) job.emplace(leader->pid, leader->started, 0);

  const auto deadline = Clock::now() + limits.timeout;
  std::array<std::string, 2> texts;
  platform::UniqueFd* pipes[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  std::optional<int> exit_code;
  // Doubles as the loop's state: empty while the program runs, set once it has exited. The drain
  // is bounded because a descendant may keep a pipe open long after the program is gone.
  std::optional<Clock::time_point> drain_end;
  bool timed_out = false;
  std::array<char, 64 * 1024> buffer;

  while (true) {
    pollfd fds[3];
    int source[3];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!*pipes[i]) continue;
      fds[count] = {pipes[i]->get(), POLLIN, 0};
      source[count++] = i;
    }
    // Both pipes have ended, so there is no need to wait out the drain.
    if (drain_end && count == 0) break;
    const bool watch_exit = !drain_end && child.exit_fd() >= 0;
    if (watch_exit) {
      fds[count] = {child.exit_fd(), POLLIN, 0};
      source[count++] = -1;
    }
    Clock::time_point wake = drain_end ? *drain_end : deadline;
    // Without a descriptor that signals the exit, the loop wakes every 20 ms to ask for it.
    if (!drain_end && !watch_exit) wake = std::min(wake, Clock::now() + std::chrono::milliseconds(20));
    const timespec ts = timespec_until(wake);
    if (::ppoll(fds, count, &ts, nullptr) < 0 && errno != EINTR) {
      timed_out = !drain_end;
      break;
    }
    bool overflowed = false;
    for (nfds_t k = 0; k < count; ++k) {
      // Source -1 is the exit descriptor: it only wakes the loop, and try_wait below collects the
      // status.
      if (fds[k].revents == 0 || source[k] < 0) continue;
      platform::UniqueFd& pipe = *pipes[source[k]];
      // One read per pipe and round, so a program that never stops printing cannot hold off the
      // deadline check.
      const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
      if (n > 0) {
        texts[source[k]].append(buffer.data(), static_cast<std::size_t>(n));
        // The limit holds for each stream separately, and output of exactly that size still
        // passes.
        overflowed = overflowed || texts[source[k]].size() > limits.output_cap;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        pipe.reset();  // the end, or a read error: what was read so far stands
      }
    }
    if (overflowed) {
      stop_run(child, job ? &*job : nullptr);
      return ProcessOverflowed{};
    }
    if (!drain_end) {
      auto status = child.try_wait();
      if (!status) {
        timed_out = true;
        break;
      }
      if (*status) {
        exit_code = **status;
        drain_end = Clock::now() + limits.drain_after_exit;
        continue;
      }
      if (Clock::now() >= deadline) {
        timed_out = true;
        break;
      }
    } else if (Clock::now() >= *drain_end) {
      break;
    }
  }
  // Whatever the run left in its session ends with it.
  stop_run(child, job ? &*job : nullptr);
  (void)child.wait();
  if (timed_out) {
    // What the stopped processes still had in the pipes, read without waiting on a writer that left.
    const auto end = Clock::now() + std::chrono::milliseconds(200);
    // The 200 ms are shared by both pipes, not granted to each.
    for (int i = 0; i < 2; ++i) {
      while (*pipes[i] && Clock::now() < end) {
        pollfd fd{pipes[i]->get(), POLLIN, 0};
        const timespec ts = timespec_until(end);
        if (::ppoll(&fd, 1, &ts, nullptr) <= 0) break;
        const ssize_t n = ::read(pipes[i]->get(), buffer.data(), buffer.size());
        if (n <= 0) break;
        texts[i].append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
    return ProcessTimedOut{text::lossy_utf8(texts[0]), text::lossy_utf8(texts[1])};
  }
  // The text is converted once whole, so a character split between two reads is not damaged.
  return ProcessFinished{text::lossy_utf8(texts[0]), text::lossy_utf8(texts[1]), exit_code};
}

}  // namespace morvik::engine
