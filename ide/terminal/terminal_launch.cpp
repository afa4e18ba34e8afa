#include "ide/terminal/terminal_launch.hpp"

#include <signal.h>

#include <thread>

#include "common/runtime/detached_work.hpp"

namespace morvik::ide {
namespace {

// The registry could not take the terminal: end the child and reap it rather than leave it behind.
void abandon(platform::PtyChild& child, const std::optional<platform::Job>& job) {
  if (job) job->kill_now();
  child.signal(SIGKILL);
  (void)child.wait();
}

}  // namespace

std::expected<StartedTerminal, std::string> start_terminal(const TerminalLaunch& launch, SessionEndContext end) {
  auto spawned = platform::spawn_in_pty(launch.command, launch.size);
  if (!spawned) return std::unexpected(spawned.error());
  std::shared_ptr<platform::PtyMaster> master = std::move(spawned->master);
  std::shared_ptr<platform::PtyChild> child = std::move(spawned->child);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  const std::uint64_t started = child->started();

  std::optional<platform::Job> job;
  if (child->started() != 0) job.emplace(pid, child->started(), master->terminal_device());

  TerminalInput input = start_terminal_writer(master->writer());
  auto screen = std::make_shared<LockedScreen>(launch.size.rows, launch.size.cols);
  {
    TerminalScreen& s = *screen->lock_anyway();  // nobody else holds it yet
    if (launch.startup_watch) {
      const auto now = end.clock->steady_now();
      s.startup_watch = StartupWatch{StartupWatch::Phase::starting, 0, now, now, {}};
    }
    s.main_listener = launch.channel;
  }

  TerminalRegistry& registry = *end.terminals;
  {
    auto screens = registry.screens.lock();
    if (!screens) {
      abandon(*child, job);
      return std::unexpected(std::string("the terminal list is unavailable"));
    }
    (**screens)[end.session_id] = screen;
  }
  TerminalProcess process;
  process.master = master;
  process.input = input;
  process.process_id = pid;
  process.killer = child;
  if (job) process.job = std::make_shared<TerminalProcess::JobHandle>(*job);
  std::optional<TerminalProcess> replaced;
  bool listed = false;
  {
    auto terminals = registry.terminals.lock();
    if (terminals) {
      listed = true;
      if (auto it = (*terminals)->find(end.session_id); it != (*terminals)->end()) {
        replaced = std::move(it->second);
        it->second = std::move(process);
      } else {
        (*terminals)->emplace(end.session_id, std::move(process));
      }
    }
  }
  if (!listed) {
    process.job.reset();
    abandon(*child, job);
    // The screen published a moment ago belongs to a start that did not happen.
    if (auto screens = registry.screens.lock()) (**screens).erase(end.session_id);
    return std::unexpected(std::string("the terminal list is unavailable"));
  }
  replaced.reset();  // outside the lock: ending the replaced job reads the process table

  std::thread reader(pump_terminal_output, std::optional<TerminalInput>(input), master->reader(), screen);
  // Counted from here, so an end of the program that comes before the thread runs still waits for it.
  std::thread([work = runtime::detached_work().hold(), end = std::move(end), child = std::move(child),
               reader = std::move(reader), screen = std::move(screen)]() mutable {
    note_session_exit(std::move(end), std::move(child), std::move(reader), std::move(screen));
  }).detach();
  return StartedTerminal{pid, started};
}

}  // namespace morvik::ide
