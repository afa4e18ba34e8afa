#pragma once
// The desktop program's start-up before the event loop, and the wiring of the command surface onto
// a window shell (the GTK one in the program, the in-memory one in tests and command-line tools).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/runtime/runtime.hpp"
#include "ide/app/dispatcher.hpp"
#include "ide/context/config.hpp"
#include "ide/shell/plugins.hpp"

namespace morvik::ide {

// Single-instance handling is wanted only when MORVIK_IDE_CONFIG is not set, MORVIK_FOUNDER_HOME
// is not set (a variable set to the empty text counts as set), and nothing named
// "founder-build.json" lies in the executable's folder (an unknown folder counts as nothing
// found). The tests stop at the first that fails.
bool single_instance_wanted(const std::function<bool(const char* name)>& is_set,
                            const std::optional<std::filesystem::path>& executable_folder);
// The folder of this program's executable, when it can be told.
std::optional<std::filesystem::path> executable_folder();

// Builds the fixed configuration on a thread of its own with an 8 MiB stack and waits for it. A
// panic while building comes back as its text; a thread that cannot be made is a panic ("unable
// to create thread with 8MiB stack").
std::expected<context::AppContext, std::string> build_context_on_own_thread();

// Starts the detached housekeeping thread that clears stale preview browser profiles from the
// temporary folder and reports on standard error when it removed any or found some in use.
void start_housekeeping();

// The program begins to close: the session list kept over a restart is written as it stands, and
// no more, so the sessions the closing ends are kept as they were. Does nothing when none is kept.
void freeze_kept_sessions(const StateRegistry& states);

// The program's end: nothing it started outlives it (agents, terminals, a clone still running),
// first asked to stop and after `grace` killed; each session's end counts as asked for, and is
// noted, and the program's other counted work on threads of its own has ended (see
// common/runtime/detached_work.hpp), before the caller goes on to take down the shell and the state
// that work reaches.
void end_program_children(std::chrono::milliseconds grace);

// Installs machine care's let-go hook once the main window exists: a let-go request goes to the
// windows as the `care-let-go` event. Does nothing when no machine reach is registered.
void install_let_go_hook(StateRegistry& states, std::shared_ptr<Emitter> emitter);

// The main window: label "main", 1440 × 900 (at least 960 × 600), no system frame, #171717.
shell::WindowOptions main_window_options(bool visible);

// Everything the command surface needs, made once and shared with the tasks.
struct App {
  std::shared_ptr<StateRegistry> states;
  std::shared_ptr<Emitter> emitter;
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<CommandTable> table;
  std::shared_ptr<Dispatcher> dispatcher;
  std::shared_ptr<shell::Plugins> plugins;
  // While the app lives, the `report` tool offered to agents takes its input schema from the
  // orchestrator's own tools.
  std::shared_ptr<void> report_schema_source;
};

struct WireOptions {
  runtime::RuntimeOptions runtime;
  bool make_runtime = true;  // false: task commands run on the calling thread (tests)
  std::string shell_version;
};

// Makes the emitter over the shell's windows, the runtime, the command table with every built
// command, the dispatcher and the shell's plug-ins, and sets the shell's invoke handler. The
// shell and the context must outlive the result.
App wire_app(shell::Shell& shell, const context::AppContext& context, WireOptions options = {});

}  // namespace morvik::ide
