/*
 * Does the slow work behind the start hooks: building a static site in a terminal session,
 * starting a development server, and watching its output for an address. Sessions and the registry
 * are reached through getters and weak pointers, so an idle hook does not keep them alive. The
 * build notes its terminal and source fingerprint in the registry's work table, where a vanished
 * entry means the preview was closed. The last function bundles all of this into the hooks a start
 * receives.
 */
#include "ide/preview_pages/preview_work.hpp"

#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "common/crypto/sha256.hpp"
#include "common/runtime/runtime.hpp"
#include "ide/git/git.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t k_build_memory_mb = 1500;
constexpr std::size_t k_terminal_lines = 200;
// Applies to each git command, and a fingerprint runs three, so it can take about 90 seconds at
// worst.
constexpr std::chrono::seconds k_git_limit{30};
const std::string k_closed = "The preview was closed.";

// One preview build at a time: a second waits here for the first to end.
std::mutex g_build_slot;

std::string terminal_text(SessionsContext& sessions, const std::string& session) {
  const auto screen = sessions.terminals ? find_terminal(*sessions.terminals, session) : std::nullopt;
  return screen ? terminal_screen_text(**screen, k_terminal_lines) : std::string();
}

// A session that is no longer in the list counts as ended, which lets the waiting loops below
// finish.
bool session_live(SessionsContext& sessions, const std::string& session) {
  const auto found = find_session(*sessions.sessions, session);
  return found && found->live;
}

void stop_terminal(SessionsContext& sessions, const std::string& session) {
  if (sessions.terminals) (void)stop_session_terminal(*sessions.terminals, session);
}

std::string unavailable_program(const std::string& program) {
  return "`" + program + "` is not installed on this machine.";
}

std::string untracked_stamps(const std::filesystem::path& folder, const std::string& status) {
  std::string stamps;
  std::size_t start = 0;
  while (start < status.size()) {
    std::size_t end = status.find('\n', start);
    if (end == std::string::npos) end = status.size();
    const std::string_view line(status.data() + start, end - start);
    if (line.starts_with("?? ")) {
      struct stat info {};
      const std::string path = (folder / std::string(line.substr(3))).string();
      // lstat describes a symbolic link itself, not its target. A file that vanished after the
      // status was taken is skipped.
      if (::lstat(path.c_str(), &info) == 0) {
        stamps += std::string(line.substr(3)) + " " + std::to_string(info.st_size) + " " +
                  std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\n";
      }
    }
    // Steps over the newline. For a last line without one, end equals the size, so start passes it
    // and the loop stops.
    start = end + 1;
  }
  return stamps;
}

}  // namespace

// Two equal results mean the same commit, the same list of changes and the same content hash.
// There is no result when git fails or runs out of time on the first two commands, as in a
// repository without a commit; a failed diff counts as empty text instead.
std::optional<std::string> worktree_fingerprint(const std::filesystem::path& folder) {
  const auto run = [&](std::vector<std::string> args) -> std::optional<std::string> {
    auto answer = run_git_whole(folder, args, {}, k_git_limit);
    if (!answer || answer->status != 0) return std::nullopt;
    return std::move(answer->out);
  };
  const auto head = run({"rev-parse", "HEAD"});
  if (!head) return std::nullopt;
  const auto status = run({"status", "--porcelain", "--untracked-files=all"});
  if (!status) return std::nullopt;
  // The content of the changes, so a second edit of a file already changed is seen too.
  const auto diff = run({"diff", "HEAD"}).value_or("");
  // The commit and status stay readable, while the diff and the stamps are hashed, so a large
  // change does not make a large fingerprint.
  return *head + "\n" + *status + "\n" + crypto::sha256_hex(diff + untracked_stamps(folder, *status));
}

std::expected<std::filesystem::path, std::string> build_static_preview(PreviewRegistry& registry,
                                                                       const PreviewWorkReach& reach,
                                                                       const std::string& id,
                                                                       const std::filesystem::path& repository,
                                                                       const std::filesystem::path& folder) {
  // Held until the build ends, polling included. A waiting build therefore checks the compile slot
  // and free memory when its turn comes, not when it was asked for.
  std::lock_guard slot(g_build_slot);
  const auto machine = machine_snapshot(reach.data_folder, reach.env, std::nullopt);
  if (const auto* held = std::get_if<SlotHeld>(&machine.slot)) {
    return std::unexpected("Not built: " + held->holder +
                           " holds the compile slot, and a build would compete with it; it is built once the slot "
                           "is free.");
  }
  // An unknown amount of free memory does not prevent the build. 1499 MB is refused and 1500 MB is
  // enough.
  if (machine.free_mb && *machine.free_mb < k_build_memory_mb) {
    return std::unexpected("Not built: only " + std::to_string(*machine.free_mb) +
                           " MB of memory is free and a build needs about " + std::to_string(k_build_memory_mb) +
                           " MB.");
  }
  // Taken before the build starts, so an edit made while it runs leaves the folder with a
  // different fingerprint from the recorded one.
  const auto fingerprint = worktree_fingerprint(folder);
  // A preview that has gone merely leaves the label empty; the work entry checked after the start
  // decides whether it was closed.
  const auto preview = find_preview_by_id(registry, id);
  const std::string label = preview ? preview->label : std::string();
  const auto program = platform::resolve_program("npm", {"run", "build"});
  if (!program) return std::unexpected(unavailable_program("npm"));
  auto sessions = reach.sessions ? reach.sessions() : nullptr;
  if (!sessions) return std::unexpected(k_closed);
  // BROWSER=none is a common way to tell web development tools not to open a browser window of
  // their own.
  auto started = start_session_in_folder(*sessions, repository, folder, "Preview build · " + label,
                                         AgentCommand{program->program, program->args}, {{"BROWSER", "none"}});
  if (!started) return std::unexpected(std::move(started.error()));
  const auto start = Clock::now();
  const std::string session = started->id;
  bool closed = false;
  // Records the terminal so that whoever stops the preview can find it. A missing entry means the
  // preview was closed while the session was starting, so nobody else knows of this terminal and
  // it is stopped here, once the lock is released.
  if (auto work = registry.work.lock()) {
    const auto entry = (*work)->find(id);
    if (entry == (*work)->end())
      closed = true;
    else
      entry->second.terminal = session;
  }
  if (closed) {
    stop_terminal(*sessions, session);
    return std::unexpected(k_closed);
  }
  bool timed_out = false;
  // Ends when the process exits, when the session leaves the list, or at the limit. The limit is
  // looked at once per poll, so a build can overrun it by about one interval.
  while (session_live(*sessions, session)) {
    if (Clock::now() - start > reach.build_limit) {
      stop_terminal(*sessions, session);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(reach.build_poll);
  }
  // The entry is looked up again because the preview may have been closed during the wait. The
  // terminal is cleared now that its session is over, and the fingerprint is stored whether or not
  // the build succeeded.
  if (auto work = registry.work.lock()) {
    if (const auto entry = (*work)->find(id); entry != (*work)->end()) {
      entry->second.terminal.reset();
      entry->second.built_from = fingerprint;
    }
  }
  const std::string output = terminal_text(*sessions, session);
  if (timed_out) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(reach.build_limit).count();
    return std::unexpected("The build did not finish within " + std::to_string(minutes) +
                           " minutes, so it was stopped:\n" + last_lines(output));
  }
  // Success is judged by the files, not by the exit status. The elapsed time tells the check how
  // recent the output must be, so after a 40-second build a folder left by an earlier one should
  // not pass as its result.
  if (auto site = fresh_build_output(folder, Clock::now() - start)) return *site;
  return std::unexpected("The build left no fresh index.html in dist/, build/, out:\n" + last_lines(output));
}

std::expected<std::string, std::string> start_dev_server(const PreviewWorkReach& reach,
                                                         const std::filesystem::path& repository,
                                                         const std::filesystem::path& folder, const std::string& label,
                                                         const DevServerCommand& command) {
  // Resolved before the sessions are asked for, so a program that is not installed is reported
  // without opening a terminal.
  const auto program = platform::resolve_program(command.program, command.args);
  if (!program) return std::unexpected(unavailable_program(command.program));
  auto sessions = reach.sessions ? reach.sessions() : nullptr;
  if (!sessions) return std::unexpected(std::string("the session list is unavailable"));
  auto started = start_session_in_folder(*sessions, repository, folder, label,
                                         AgentCommand{program->program, program->args}, {{"BROWSER", "none"}});
  if (!started) return std::unexpected(std::move(started.error()));
  // The server has only been launched at this point; finding its address is the watcher's task.
  return started->id;
}

// Blocks its thread until the page is attached, the sessions are gone or something fails. The
// first two return directly; failures set the problem and break to the shared ending, which stops
// the server and marks the preview failed.
void watch_dev_server(const std::shared_ptr<PreviewRegistry>& registry, const PreviewWorkReach& reach,
                      const std::string& id, const std::string& server, const PreviewErrorSink& errors) {
  const auto start = Clock::now();
  std::string problem;
  for (;;) {
    auto sessions = reach.sessions ? reach.sessions() : nullptr;
    if (!sessions) return;  // the program is going
    const std::string text = terminal_text(*sessions, server);
    // Looked for before the liveness and time checks, so an address already on the screen is used
    // even when the limit has passed. A failed attach is final: the loop does not try again.
    if (const auto address = find_localhost_url(text)) {
      update_preview(*registry, id, [&](Preview& p) { p.url = *address; });
      registry->notify_changed();
      auto attached = attach_preview_page(registry, id, *address, errors);
      if (attached) return;
      problem = attached.error();
      break;
    }
    if (!session_live(*sessions, server)) {
      problem =
          "The development server stopped before it announced its address:\n" + last_lines(text, BlankLines::kept);
      break;
    }
    if (Clock::now() - start > reach.announce_limit) {
      problem = "The development server did not announce its address within two minutes.";
      break;
    }
    // Let go before sleeping, so the watcher does not keep the sessions alive between passes; the
    // next pass asks for them again and leaves if they are gone.
    sessions.reset();
    std::this_thread::sleep_for(reach.watch_poll);
  }
  // Asked for again because the pointer in the loop went out of scope with it. The server id is
  // then cleared from the record, since the terminal it named has been stopped.
  if (auto sessions = reach.sessions ? reach.sessions() : nullptr) stop_terminal(*sessions, server);
  update_preview(*registry, id, [&](Preview& p) {
    p.state = "failed";
    p.problem = problem;
    p.server.reset();
  });
  registry->notify_changed();
}

std::function<std::optional<PreviewStartHooks::SessionFacts>(const std::string& id)> preview_session_facts(
    const PreviewWorkReach& reach) {
  // Captures the getter rather than the sessions, so each call sees the current list and answers
  // nothing once that is gone.
  return [sessions_of = reach.sessions](const std::string& id) -> std::optional<PreviewStartHooks::SessionFacts> {
    auto sessions = sessions_of ? sessions_of() : nullptr;
    if (!sessions) return std::nullopt;
    const auto found = find_session(*sessions->sessions, id);
    if (!found) return std::nullopt;
    return PreviewStartHooks::SessionFacts{found->label, found->cwd, found->branch, found->worktree};
  };
}

PreviewStartHooks preview_start_hooks(std::weak_ptr<PreviewRegistry> registry, PreviewWorkReach reach,
                                      PreviewErrorSink errors) {
  PreviewStartHooks hooks;
  hooks.find_session = preview_session_facts(reach);
  hooks.build = [registry, reach](
                    const std::string& id, const std::filesystem::path& repository,
                    const std::filesystem::path& folder) -> std::expected<std::filesystem::path, std::string> {
    // The strong pointer lasts for the whole call, so the registry cannot be destroyed in the
    // middle of a build.
    auto alive = registry.lock();
    if (!alive) return std::unexpected(k_closed);
    return build_static_preview(*alive, reach, id, repository, folder);
  };
  hooks.start_dev_server = [reach](const std::filesystem::path& repository, const std::filesystem::path& folder,
                                   const std::string& label, const DevServerCommand& command) {
    return start_dev_server(reach, repository, folder, label, command);
  };
  hooks.watch_dev_server = [registry, reach, errors](const std::string& id, const std::string& server) {
    // Each watch gets its own thread because it blocks until the server settles. The weak pointer
    // is locked inside the thread, and from then on the running watch keeps the registry alive.
    runtime::spawn_thread("preview-watch", [registry, reach, errors, id, server] {
      if (auto alive = registry.lock()) watch_dev_server(alive, reach, id, server, errors);
    });
  };
  // Moved only after the watch hook above has copied the sink; moving it earlier would leave that
  // copy empty or unspecified.
  hooks.errors = std::move(errors);
  return hooks;
}

}  // namespace morvik::ide
