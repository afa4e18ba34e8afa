#pragma once
// The setup step: what start-up does once before any command is served; the program runs it on a
// thread of its own while the main window's page loads, and holds the page's calls meanwhile.
// `set_up_state` settles the folders, opens the diagnostics log, installs the crash note,
// loads every store into the one main state, wires the change notifiers, starts the extension
// library, gives leftover agent worktrees back as ended sessions and starts the records thread.
// `register_states` then registers the managed states this part of start-up owns.
//
// The program runs, in order:
//
//   ... the windows (main window, glass, viewer) ...
//   auto state = set_up_state(environment);          // the stores and the main state
//   ... the servers, listeners and long-lived threads ...
//   register_remaining_states(app.states, *state);   // the loop slot, the main state, the room layout, …
//
// Later steps extend the sequence by taking what they need from `SetUpState` (the folders, the
// diagnostics log, the main state) rather than reading the environment again.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "ide/app/main_state.hpp"
#include "ide/context/folders.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::ide {

class Emitter;
class RoomLayout;
class LoopSlot;

// What start-up reads from outside.
struct SetupEnvironment {
  platform::EnvReader env = platform::process_environment();
  // The known folders; by default those the environment tells.
  std::optional<KnownFolders> known;
  // Where the program's resources (the kit) are; by default the executable's folder.
  std::optional<std::filesystem::path> resource_folder;
  std::shared_ptr<Emitter> emitter;       // the interface's events; an emitter without windows when null
  std::shared_ptr<StateRegistry> states;  // managed states registered during the steps (1 and 2)
  const Clock* clock = &real_clock();
  int process_id = 0;  // 0: this process's id
  // The extension library's key and address; by default those this build carries.
  std::optional<LibrarySettings> library;
  // Installs the crash note for this process (the program and its command tool do; tests that
  // run several start-ups in one process leave it to one test).
  bool install_crash_note = true;
};

// What the setup step has made, for the steps that follow it.
struct SetUpState {
  Folders folders;
  std::optional<std::string> home_text;  // the home folder as text, hidden in notes
  std::shared_ptr<DiagnosticsLog> diagnostics;
  std::shared_ptr<LoopSlot> loop;  // empty: start-up never attaches a loop
  std::shared_ptr<MainState> main;
  std::shared_ptr<RoomLayout> layout;
  // Keeps the process-wide event sender slot filled with this run's emitter while the state lives
  // (empty when the slot was already filled).
  std::shared_ptr<void> event_senders;
};

// The setup step from its first statement to the records thread. Fails only when a known folder it
// needs cannot be found ("unknown path: …"); every other problem is recorded where the person or
// the diagnostics can see it, and start-up goes on.
std::expected<SetUpState, std::string> set_up_state(const SetupEnvironment& environment);

// Registers the managed states made here that the commands look up by type: the program's
// folders, every feature's store (`register_feature_states`), the room layout and the sessions'
// starter of one-program terminals (the diagnostics state and the structured route are registered
// during the setup step itself; the loop slot by `register_remaining_states`). A type already
// registered keeps its first object.
void register_states(StateRegistry& states, const SetUpState& state);

// Registers the main state, the emitter and each store and registry the main state holds on its own,
// by its type. Tests that make a main state by hand register it through this.
void register_feature_states(StateRegistry& states, const std::shared_ptr<MainState>& main);

// "YYYYMMDD-HHMMSS-<process id>" for a start time (UTC).
std::string run_identifier(std::chrono::system_clock::time_point start, int process_id);

}  // namespace morvik::ide
