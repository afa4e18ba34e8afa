/*
 * Runs each program on a detached thread of its own and lets other threads reach it through its
 * request queue. Callers find the program in the host's table, send a request and wait on a
 * channel for the reply. Stopping takes the program out of that table first, then raises its flag,
 * and then waits for the run marker, whose other end the program's thread holds until it is done.
 */
#include "extensions-host/program_thread.hpp"

#include <system_error>
#include <thread>

#include "common/runtime/runtime.hpp"
#include "extensions-host/extension_log.hpp"

namespace morvik::extensions {

std::expected<void, std::string> start_program_thread(std::unique_ptr<ProgramStore> program,
                                                      sync::Receiver<ProgramRequest> requests,
                                                      sync::Sender<std::monostate> run_marker,
                                                      const std::shared_ptr<RunningExtension>& record) {
  // The thread holds the record weakly, so a program that is still running does not keep its own
  // record alive. The busy flag is shared apart from it and can be cleared even when the record is
  // gone.
  const std::weak_ptr<RunningExtension> weak = record;
  auto busy = record->busy;
  try {
    std::thread thread([program = std::move(program), requests = std::move(requests),
                        run_marker = std::move(run_marker), weak, busy]() mutable {
      runtime::name_this_thread("extension " + program->state.id);
      try {
        run_program(*program, std::move(requests), weak, busy);
      } catch (...) {
        // Whatever escaped a call ends the program as a failure in its own words.
        const HostError failure = describe_program_stop(
            program->state, wasm::CallError{wasm::CallError::Kind::error, runtime::current_panic_text()});
        // Logged before the host is looked up, so the failure is written down even when the host
        // or the record has gone.
        append_extension_log(program->state.folder, "failed: " + display_host_error(failure), *program->state.clock);
        auto host = program->state.host.lock();
        auto self = weak.lock();
        if (host && self) report_program_failure(*host, self, failure, *program->state.clock);
        busy->store(false);
      }
      // Without this reset the store would go together with the other captures, and a waiter on
      // the marker could go on while the store still existed.
      program.reset();  // the store and all the program's memory go before the run marker closes
    });
    // Read before detach, after which the thread object no longer gives the id. unload_extension
    // compares it with its caller's thread.
    record->thread.store(thread.get_id());
    thread.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

ExtensionProgramState extension_program_state(ExtensionHost& host, const std::string& id) {
  // A running program hides an older failure kept under the same id.
  if (find_running_extension(host, id)) return {ExtensionProgramState::State::running, {}};
  auto failures = host.last_failures.lock();
  if (!failures) return {};
  const auto it = (*failures)->find(id);
  if (it == (*failures)->end()) return {};
  return {ExtensionProgramState::State::failed, it->second};
}

std::expected<std::string, std::string> run_program_action(ExtensionHost& host, const std::string& id,
                                                           const std::string& action,
                                                           const std::optional<std::string>& session,
                                                           const std::string& input) {
  const auto program = find_running_extension(host, id);
  if (!program) {
    const auto state = extension_program_state(host, id);
    if (state.state == ExtensionProgramState::State::failed) return std::unexpected(id + " has stopped: " + state.why);
    return std::unexpected(id + " is not running.");
  }
  const HostLimits limits = copy_limits(host);
  // Each call has its own reply channel, so answers to different callers cannot mix.
  auto [reply, answer] = sync::Channel<std::expected<std::string, HostError>>::unbounded();
  switch (send_request(*program, RunActionRequest{std::move(reply), action, input, session})) {
    case SendOutcome::closed:
      return std::unexpected(id + " has stopped.");
    case SendOutcome::full:
      return std::unexpected(id + " is busy; try again shortly.");
    case SendOutcome::sent:
      break;
  }
  // With a call time of 10 s and a request time of 30 s the caller waits at most 45 s.
  const auto deadline =
      std::chrono::steady_clock::now() + limits.call_time + limits.request_time + std::chrono::seconds(5);
  auto got = answer.recv_until(deadline);
  // The outer result tells whether a reply came at all, the inner one whether the program's call
  // succeeded.
  if (!got) return std::unexpected(id + " did not answer in time.");
  if (!*got) return std::unexpected(display_host_error(got->error()));
  // An answer of exactly the limit still passes. The sentence gives the limit in whole MiB, so
  // 4,194,304 bytes reads as 4.
  if ((*got)->size() > limits.answer_bytes)
    return std::unexpected(
        display_host_error({ErrorCause::too_large,
                            "Its answer is larger than " + std::to_string(limits.answer_bytes / 1'048'576) + " MiB."}));
  return std::move(**got);
}

UnloadOutcome unload_extension(ExtensionHost& host, const std::string& id) {
  std::shared_ptr<RunningExtension> program;
  // Found and erased under one lock, so of two callers unloading the same id only one gets the
  // program. The lock is released before the wait below.
  if (auto table = host.running.lock()) {
    if (const auto it = (*table)->find(id); it != (*table)->end()) {
      program = std::move(it->second);
      (*table)->erase(it);
    }
  }
  // Nothing is loaded, yet an earlier run of this id may still be winding down, and then the
  // answer is not finished.
  if (!program) return {false, false, !last_run_still_finishing(host, id)};
  // Busy is read before the flag goes up, because the flag may end the very call it reports.
  UnloadOutcome out{true, program->busy->load(), false};
  // epoch_deadline_reached sees the flag at its next check, which stops guest code that would not
  // get round to reading the stop request.
  program->turned_off->store(true);
  remove_extension_registrations(host.services(), *program);
  (void)send_request(*program, StopRequest{});
  // On its own thread the program would be waiting for itself to end, so the full wait would pass
  // for nothing.
  if (program->thread.load() == std::this_thread::get_id()) {
    out.finished = true;
    return out;
  }
  std::optional<RunMarker> marker;
  // Taking the marker out leaves the slot empty, so one caller waits on it, and the slot is
  // unlocked again before the wait.
  if (auto held = program->run_marker.lock()) marker = std::exchange(**held, std::nullopt);
  if (!marker) {
    out.finished = true;
    return out;
  }
  auto ended = marker->recv_until(std::chrono::steady_clock::now() + k_stop_wait);
  // A disconnect is the expected sign of the end: the thread has dropped its sender.
  if (ended || ended.error() == sync::RecvFailure::disconnected) {
    out.finished = true;
    return out;
  }
  // Time ran out. The marker is kept under the id, in place of any older one, so the end of this
  // run can still be noticed later.
  if (auto runs = host.earlier_runs.lock()) (**runs).insert_or_assign(id, std::move(*marker));
  return out;
}

}  // namespace morvik::extensions
