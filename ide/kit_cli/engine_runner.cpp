#include "ide/kit_cli/engine_runner.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/text/os_error.hpp"
#include "ide/git/git_command.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

constexpr auto k_poll_interval = 60ms;
constexpr auto k_setup_deadline = 600s;
constexpr auto k_deadline_grace = 30s;
// Once the engine has ended, what programs it left behind still write into its pipes is read for at
// most this long, so they cannot hold up the answer.
constexpr auto k_drain_after_exit = 1s;

bool names_a_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

struct Words {
  std::vector<std::string> words;
  std::optional<std::string> timeout;
  const std::vector<std::string>* arguments = nullptr;
};

Words request_words(const KitRequest& request) {
  using namespace kit_request;
  return std::visit(
      [](const auto& r) -> Words {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Decisions>) {
          Words w{{"brain", "decisions"}, "120"};
          if (r.all) w.words.push_back("--all");
          return w;
        } else if constexpr (std::is_same_v<R, Status>) {
          return {{"brain", "status"}, "120"};
        } else if constexpr (std::is_same_v<R, Capture>) {
          return {{"brain", "capture"}, "120", &r.arguments};
        } else if constexpr (std::is_same_v<R, Check>) {
          return {{"check"}, "600"};
        } else if constexpr (std::is_same_v<R, EngineIdentity>) {
          return {{"engine", "identity"}, "120"};
        } else {
          switch (r.step) {
            case KitSetupStep::Adopt:
              return {{"brain", "adopt"}, std::nullopt, &r.arguments};
            case KitSetupStep::AdoptApply:
              return {{"brain", "adopt", "--apply"}, std::nullopt, &r.arguments};
            case KitSetupStep::InitDryRun:
              return {{"brain", "init", "--dry-run"}, std::nullopt, &r.arguments};
            case KitSetupStep::Init:
              break;
          }
          return {{"brain", "init"}, std::nullopt, &r.arguments};
        }
      },
      request);
}

// Both output streams of a running engine, read as they come so the engine never blocks on a full
// pipe.
class Streams {
 public:
  Streams(platform::UniqueFd out, platform::UniqueFd err) : out_(std::move(out)), err_(std::move(err)) {}

  bool open() const { return out_.get() >= 0 || err_.get() >= 0; }

  // Waits up to `wait` for output or for `exit_fd` to turn readable, reading whatever came.
  void pump(std::chrono::milliseconds wait, int exit_fd) {
    pollfd fds[3] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}, {exit_fd, POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(wait.count())) <= 0) return;
    take(fds[0], out_, out_bytes);
    take(fds[1], err_, err_bytes);
  }

  std::string out_bytes;
  std::string err_bytes;

 private:
  static void take(const pollfd& p, platform::UniqueFd& fd, std::string& into) {
    if (fd.get() < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char buffer[65536];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();  // the end of the stream, or a read error: keep what was read so far
    }
  }

  platform::UniqueFd out_;
  platform::UniqueFd err_;
};

// Stops the engine and everything it started (it runs as a job of its own).
Envelope stop(platform::Child& child, Envelope answer) {
  (void)child.signal_group(SIGKILL);
  (void)child.signal(SIGKILL);
  (void)child.wait();
  return answer;
}

}  // namespace

std::optional<std::filesystem::path> find_kit_engine() {
  if (const char* named = std::getenv(std::string(k_engine_variable).c_str())) {
    const std::filesystem::path path(named);
    if (names_a_file(path)) return path;
    return std::nullopt;
  }
  auto self = platform::current_executable();
  if (!self || !self->has_parent_path()) return std::nullopt;
  const auto beside = self->parent_path() / k_engine_file_name;
  if (names_a_file(beside)) return beside;
  return std::nullopt;
}

std::vector<std::string> kit_engine_arguments(const std::string& repository, const KitRequest& request) {
  Words w = request_words(request);
  std::vector<std::string> args = std::move(w.words);
  args.insert(args.end(), {"--json", "--repo", repository});
  if (w.timeout) args.insert(args.end(), {"--timeout", *w.timeout});
  if (w.arguments) args.insert(args.end(), w.arguments->begin(), w.arguments->end());
  return args;
}

std::chrono::seconds kit_engine_deadline(const KitRequest& request) {
  if (std::holds_alternative<kit_request::KitSetup>(request)) return k_setup_deadline;
  const Words w = request_words(request);
  return std::chrono::seconds(std::stoi(*w.timeout)) + k_deadline_grace;
}

Envelope run_kit_engine(const std::string& repository, const KitRequest& request, const ShouldStop& should_stop,
                        const KitRunOptions& options) {
  const auto engine = find_kit_engine();
  if (!engine) return own_outcome_envelope("engine-unavailable", std::string(k_engine_missing_message));

  platform::Command command;
  // The engine starts in the repository: a relative `MORVIK_BIN` still names the file it named here,
  // never a file of that name in the person's repository, nor one on the search path.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(*engine, ec);
  command.program = (ec ? *engine : program).string();
  command.args = kit_engine_arguments(repository, request);
  command.cwd = repository;
  command.env_set.emplace_back(k_git_no_optional_locks);  // the engine runs git in the person's repository
  command.in = platform::Stdio::null();
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::pipe();
  // A job of its own: stopping it, the deadline and the program's end reach every process it starts.
  command.grouping = platform::Grouping::new_session;
  // Nor does it outlive the program when the program is killed. The system ties it to the thread
  // that starts it, and that is this one, which waits for it to the end (or kills it) before it
  // returns.
  command.ends_with_parent = true;
  auto started = platform::spawn(command);
  if (!started)
    return own_outcome_envelope("engine-unavailable", "Zuv Izive Kit's engine could not be started (" +
                                                          text::os_error_text(started.error()) + ").");
  platform::Child child = std::move(*started);
  Streams streams(std::move(child.stdout_pipe()), std::move(child.stderr_pipe()));

  const auto deadline_length =
      options.deadline ? *options.deadline : std::chrono::milliseconds(kit_engine_deadline(request));
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + deadline_length;
  const auto cancelled = [] { return own_outcome_envelope("cancelled", "Stopped, as asked."); };

  if (should_stop && should_stop()) return stop(child, cancelled());
  std::optional<int> code;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline_length).count();
      return stop(child, own_outcome_envelope("timeout", "Zuv Izive Kit's engine took longer than " +
                                                             std::to_string(seconds) + " seconds, so it was stopped."));
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    streams.pump(std::min<std::chrono::milliseconds>(k_poll_interval, left), child.exit_fd());
    auto ended = child.try_wait();
    if (!ended) {
      (void)child.signal(SIGKILL);
      return own_outcome_envelope("engine-failed", "Zuv Izive Kit's engine could not be waited for (" +
                                                       text::os_error_text(ended.error()) + ").");
    }
    if (*ended) {
      code = **ended;
      break;
    }
    if (should_stop && should_stop()) return stop(child, cancelled());
  }

  const auto drain_end = std::chrono::steady_clock::now() + k_drain_after_exit;
  while (streams.open()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= drain_end) break;
    streams.pump(std::chrono::ceil<std::chrono::milliseconds>(drain_end - now), -1);
  }
  return read_engine_answer(streams.out_bytes, streams.err_bytes, *code);
}

}  // namespace morvik::ide
