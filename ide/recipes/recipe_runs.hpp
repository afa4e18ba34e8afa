#pragma once
// Carrying recipe runs: starting one, going forward step by step, waiting for the person on a card
// in Needs you, stopping at a step that cannot be taken, resuming, and the run's one status text.
// Every change of a run is read, changed and written back under `runs_lock`; the lock is never held
// while a tool runs, the inbox is read or an event is written. All of it runs on the caller's
// thread and blocks.
//
// A tool step runs its tool with the step's arguments in the name of the session that runs the
// recipe (for a run the person runs, the session that stands for the run), through the same road as
// an agent's call: a seat that may not call the tool is refused, and a tool whose gate asks the
// person raises its card in Needs you, where the run waits.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/actions/stored_runs.hpp"
#include "ide/recipes/recipe_list.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/state_registry.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

struct InboxStore;
class EventLog;
class ToolCallLog;

// Calls the program's own tool `tool` for `caller` with `arguments`: the text items of its answer
// joined with line feeds, or its refusal.
using RecipeToolCall = std::function<std::expected<std::string, std::string>(
    const Session& caller, std::string_view tool, const json::Value& arguments)>;

// The road a tool step takes to the program's own tools: `call` runs `tool` for `caller` with what
// `states` holds. Start-up registers it in the state registry.
struct RecipeToolRoad {
  std::expected<std::string, std::string> (*call)(const StateRegistry& states, const Session& caller,
                                                  std::string_view tool, const json::Value& arguments) = nullptr;
};

// What carrying runs reaches. Any pointer may be null: runs then go without that part (no events,
// no cards to wait on, no sessions but the person's).
struct RecipeRunning {
  RecipePlaces places;
  InboxStore* inbox = nullptr;
  EventLog* events = nullptr;
  SessionRegistry* sessions = nullptr;
  ToolCallLog* tool_calls = nullptr;  // where each tool step is logged as the runner session's call
  RecipeToolCall call_tool;
  const Clock* clock = &real_clock();
};

// What carrying runs reaches in `states` (the data folder, the projects, the extensions' actions, the
// inbox, the event log, the sessions, the tool-call log and the tool road), which must outlive the answer.
RecipeRunning recipe_running(const StateRegistry& states);

inline constexpr std::string_view k_runs_unavailable = "the runs are unavailable";

// Starts a run of `recipe` in `project` from step `from` after checking every step, and carries it
// as far as it goes. `calling` is the session that asked, when an agent did.
std::expected<Run, std::string> start_recipe_run(const RecipeRunning& running, std::string_view project, Runner runner,
                                                 std::string by, Recipe recipe, std::optional<std::string> file,
                                                 std::uint64_t from, const std::optional<Session>& calling);

// Resumes a run that stopped, waits by hand or is done, from `from` or where it stood.
std::expected<Run, std::string> resume_run(const RecipeRunning& running, std::string_view id,
                                           std::optional<std::uint64_t> from, const std::optional<Session>& calling);

// Carries a running run on until a step stops it, waits, or every step is done.
std::expected<Run, std::string> run_steps(const RecipeRunning& running, std::string_view id,
                                          const std::optional<Session>& calling);

// Moves a waiting run on (approved) or stops it (declined) once its card is answered; none when
// nothing changed.
std::optional<Run> settle_waiting_run(const RecipeRunning& running, std::string_view id);

// Takes up run `id` when it is running but the program that carried it has ended (a program
// carrying a run notes so beside the runs file): the run goes on from its next step, or, when that
// step's tool was called and never reported (or nothing says it was not), it stops there with
// outcome "interrupted" for the person to take the step again or go on without it. None when the
// run is not so interrupted or nothing could be written.
std::optional<Run> recover_interrupted_run(const RecipeRunning& running, std::string_view id);

// Takes up every interrupted run and looks at every waiting run again: after each answered card,
// and once at start-up.
void recheck_waiting_runs(const RecipeRunning& running);

// Has the waiting runs looked at again after each card `events` records as answered, and once now
// for the cards answered while the program was closed; each look on a thread of its own, so it
// never holds up the thread that recorded the answer. Called once every store is in `states`; each
// look holds `states` until it is done, and no look starts once `states` is gone.
void watch_waiting_runs(const std::shared_ptr<const StateRegistry>& states, EventLog& events);

// Stops run `id` at step `n` because of `words`.
std::expected<Run, std::string> stop_run_at_refused_step(const RecipeRunning& running, std::string_view id,
                                                         std::uint64_t n, std::string_view words);

// "Run {id} of “{recipe}”: {state}. {said}" and one line per outcome.
std::string run_status_line(const Run& run);

}  // namespace morvik::ide
