#pragma once
// A program's own thread, and the operations the rest of the desktop program reaches it with:
// running one of its actions, stopping it, and telling its state.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "extensions-host/extension_host.hpp"
#include "extensions-host/guest_calls.hpp"

namespace morvik::extensions {

// Starts the detached thread "extension {id}" (Linux keeps the first 15 bytes of a name), which
// serves the program's requests and drops `program` and its end of the run marker when it ends.
// The system's sentence when no thread can be made.
std::expected<void, std::string> start_program_thread(std::unique_ptr<ProgramStore> program,
                                                      sync::Receiver<ProgramRequest> requests,
                                                      sync::Sender<std::monostate> run_marker,
                                                      const std::shared_ptr<RunningExtension>& record);

// Hands one call to the running program of `id` and waits for its answer, at most the call time
// plus the request time plus 5 s: the answer, or "{id} has stopped: {reason}", "{id} is not
// running.", "{id} has stopped.", "{id} is busy; try again shortly.", "{id} did not answer in time.",
// "Its answer is larger than {n} MiB. (too-large)", or a failure's display.
std::expected<std::string, std::string> run_program_action(ExtensionHost& host, const std::string& id,
                                                           const std::string& action,
                                                           const std::optional<std::string>& session,
                                                           const std::string& input);

struct UnloadOutcome {
  bool was_loaded = false;
  bool call_cut_off = false;  // it was inside a call when told to stop
  bool finished = false;      // it is known to have ended, or need not be waited for
  bool operator==(const UnloadOutcome&) const = default;
};

// Takes the program of `id` out of the host and stops it: turned-off flag, registrations taken
// away, stop request; then, unless called on the program's own thread, waits at most 3 s for its
// thread to end, and otherwise remembers the run as still finishing. Never fails.
UnloadOutcome unload_extension(ExtensionHost& host, const std::string& id);
inline constexpr std::chrono::seconds k_stop_wait{3};

// What the store commands show of a program: running while it is loaded, failed with why while the
// host remembers a failure, stopped otherwise.
struct ExtensionProgramState {
  enum class State { running, failed, stopped };
  State state = State::stopped;
  std::string why;
  bool operator==(const ExtensionProgramState&) const = default;
};
ExtensionProgramState extension_program_state(ExtensionHost& host, const std::string& id);

}  // namespace morvik::extensions
