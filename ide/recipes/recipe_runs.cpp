/*
 * Carries recipe runs forward and keeps their progress on disk, so a run can be picked up after
 * the program that carried it ends. Starting or resuming saves the run as running and hands it to
 * `run_steps`, which rereads it, takes the next step, saves the outcome and loops until the run is
 * done, stopped, or waits for a card or for a step by hand. `settle_waiting_run` brings a run back
 * once its card is answered, and `recover_interrupted_run` once its carrier has died; both go on
 * through `run_steps`. Runs are changed under `runs_lock`, and a small carrier note for each
 * running run is kept in step with them.
 */
#include "ide/recipes/recipe_runs.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/unicode.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/actions/actions_registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/tool_call_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {
namespace {

std::int64_t now(const RecipeRunning& running) { return static_cast<std::int64_t>(now_secs(*running.clock)); }

std::string no_run(std::string_view id) { return "There is no run " + std::string(id) + "."; }

std::string step_count(const Run& run) { return std::to_string(run.recipe.steps.size()); }

// The program carrying a running run, as its note beside the runs file says: the process (its id
// and its start time, so a reused id is never taken for it) and the step whose tool it has called
// and not yet reported on. A run is running only while a program carries it; one whose program has
// ended was interrupted.
struct Carrier {
  std::uint32_t pid = 0;
  std::uint64_t started = 0;
  // Holds the step's number counted from 1, so it compares with `run.at + 1` and not with
  // `run.at`. Empty means that no tool call is outstanding.
  std::optional<std::uint64_t> under_way;
};

// Run ids are "r" and a number; any other id in an edited file gets no note.
bool plain_run_id(std::string_view id) {
  // The id becomes a file name in `carrier_file`, so an empty one, or one with a slash, a dot or a
  // capital, is turned away before a path is built from it.
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::filesystem::path carrier_file(const std::filesystem::path& data_folder, std::string_view id) {
  // The note sits in a folder next to the runs file: run "r7" has "runs-carried/r7.txt".
  return runs_file(data_folder).parent_path() / "runs-carried" / (std::string(id) + ".txt");
}

// The note "{pid} {start time} {step under way or -}".
std::optional<Carrier> read_carrier(const std::filesystem::path& data_folder, std::string_view id) {
  // No answer here covers an odd id, an unreadable note and a malformed one alike;
  // `recover_interrupted_run` treats all three as having no note.
  if (!plain_run_id(id)) return std::nullopt;
  const auto text = fs::read_state_bytes(carrier_file(data_folder, id), 256);
  if (!text) return std::nullopt;
  Carrier carrier;
  const char* at = text->data();
  const char* end = at + text->size();
  // Reads one number and moves `at` past it, skipping spaces first because `from_chars` does not.
  // On failure `at` stays where the digits should have been. The generic parameter lets the same
  // code fill the 32-bit process id and the 64-bit start time, and a value too large for its field
  // counts as a failure.
  const auto number = [&](auto& into) {
    while (at < end && *at == ' ') ++at;
    const auto [past, error] = std::from_chars(at, end, into);
    if (error != std::errc()) return false;
    at = past;
    return true;
  };
  if (!number(carrier.pid) || !number(carrier.started)) return std::nullopt;
  // A "-" is no digit, so the read fails and the step stays empty. "4120 88213 3" gives process
  // 4120, start time 88213 and step 3; "4120 88213 -" gives the same process with no step under
  // way.
  if (std::uint64_t step = 0; number(step)) carrier.under_way = step;
  return carrier;
}

bool carrier_lives(const Carrier& carrier) {
  // All three must hold: the process is found, it is alive, and it started when the note says. A
  // later process that was given the same id fails the last test, so the run counts as abandoned.
  const auto process = platform::read_process(carrier.pid);
  return process && process->alive() && process->started == carrier.started;
}

// Notes this program as the carrier of run `id`, with the step whose tool it is about to call.
// Callers hold `runs_lock`.
std::expected<void, std::string> note_carrier(const std::filesystem::path& data_folder, std::string_view id,
                                              std::optional<std::uint64_t> under_way) {
  if (!plain_run_id(id)) return {};
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const auto self = platform::read_process(pid);
  const std::string note = std::to_string(pid) + " " + std::to_string(self ? self->started : 0) + " " +
                           (under_way ? std::to_string(*under_way) : "-") + "\n";
  // The failure is handed back because `run_steps` must not call a tool whose note could not be
  // written. `follow_carrier` ignores it instead, as by then the run itself is already saved.
  if (auto written = fs::write_file_atomic(carrier_file(data_folder, id), note); !written)
    return std::unexpected(written.error().sentence());
  return {};
}

// Keeps the carrier note in step with the run's state: a running run is carried by this program with
// no step under way; any other run is carried by no one. Callers hold `runs_lock`.
void follow_carrier(const std::filesystem::path& data_folder, const Run& run) {
  // Writing the note anew without a step is also what clears the step under way once its outcome
  // has been saved.
  if (run.state == RunState::running) {
    (void)note_carrier(data_folder, run.id, std::nullopt);
  } else if (plain_run_id(run.id)) {
    (void)fs::remove_entry(carrier_file(data_folder, run.id));
  }
}

// Reads the runs, changes the run `id` with `change` and writes them all back, under the lock.
// `change` may refuse with a sentence, which is answered and nothing is written.
std::expected<Run, std::string> change_run(const RecipeRunning& running, std::string_view id,
                                           const std::function<std::optional<std::string>(Run&)>& change) {
  // One lock spans the read, the change and the write, so two changes in this program cannot
  // overwrite each other's result. `change` runs with the lock held and must not call anything
  // that takes it again.
  std::lock_guard held(runs_lock());
  StoredRuns stored = read_runs(running.places.data_folder);
  const auto run = std::find_if(stored.runs.begin(), stored.runs.end(), [&](const Run& r) { return r.id == id; });
  if (run == stored.runs.end()) return std::unexpected(no_run(id));
  // An empty answer from `change` means go ahead, even when it altered nothing; a sentence means
  // refuse. `change` edits the entry inside `stored`, a local copy, so whatever it altered before
  // refusing is dropped.
  if (auto refused = change(*run)) return std::unexpected(std::move(*refused));
  if (auto saved = save_runs(running.places.data_folder, stored); !saved) return std::unexpected(saved.error());
  // The note follows the saved run, not the other way round. If the program ends between the two
  // after step 3, the file says three steps are behind it while the note still names step 3, and
  // recovery sees from the mismatch that step 3 was reported.
  follow_carrier(running.places.data_folder, *run);
  return *run;
}

void record_run_event(const RecipeRunning& running, const Run& run, std::optional<std::uint64_t> step,
                      std::string_view message) {
  // Without an event log the run goes on just the same; events tell of a change and nothing here
  // reads them back.
  if (!running.events) return;
  std::string summary = "Recipe “" + run.recipe.name + "”";
  if (step) summary += ", step " + std::to_string(*step) + " of " + step_count(run);
  summary += ": " + std::string(message);
  Event event = event_with_project(new_event("recipe", std::move(summary), *running.clock), run.project);
  // A run an agent started is filed under that agent's session. Any other run gets a session name
  // of its own built from the run id, such as "recipe-r7", so that its events stay together, along
  // with the name of whoever started it when that is not blank.
  if (const auto* session = std::get_if<SessionRunner>(&run.runner)) {
    event = event_with_session(std::move(event), session->id, session->label);
  } else {
    event = event_with_session(std::move(event), "recipe-" + run.id, "Recipe \u00b7 " + run.recipe.name);
    event = event_with_by_if_set(std::move(event), text::trim_white_space(run.by));
  }
  json::Writer payload;
  payload.begin_object();
  payload.key("run");
  payload.string(run.id);
  // The key is written even when the event concerns the whole run; its value is then null, so the
  // payload has the same keys each time.
  payload.key("step");
  if (step)
    payload.number(static_cast<std::uint64_t>(*step));
  else
    payload.null();
  payload.key("of");
  payload.number(static_cast<std::uint64_t>(run.recipe.steps.size()));
  payload.key("state");
  payload.string(json_codec(json::Tag<RunState>{}).word(run.state));
  payload.end_object();
  event.payload = payload.take();
  record_event(*running.events, event);
}

// The session in whose name the run's steps are taken, or none when it has ended.
std::optional<Session> runner_session(const RecipeRunning& running, const Run& run,
                                      const std::optional<Session>& calling) {
  const auto* session = std::get_if<SessionRunner>(&run.runner);
  // `run_steps` takes the label out of a `SessionRunner` when this function gives none, and
  // `std::get` throws for any other runner. So a run without a `SessionRunner` has to get its
  // session here.
  if (!session) return recipe_runner_session(running.places.projects, run);
  // The calling session is taken as it is when it is the one that runs the recipe. Otherwise the
  // session is looked up and must still be live, which is the road after an approval or a
  // recovery, where no caller is passed.
  if (calling && calling->id == session->id) return calling;
  if (!running.sessions) return std::nullopt;
  auto found = find_session(*running.sessions, session->id);
  if (found && found->live) return found;
  return std::nullopt;
}

// Taken just before a tool is called, so that `raised_card` can tell the cards that came up during
// the call from those already there.
std::set<std::string> card_ids(const RecipeRunning& running) {
  std::set<std::string> ids;
  if (!running.inbox) return ids;
  for (const Stored& card : inbox_items_sorted(*running.inbox)) ids.insert(card.id);
  return ids;
}

// The first card the step raised: new since `before`, raised by the runner session, not answered.
std::optional<std::string> raised_card(const RecipeRunning& running, const std::set<std::string>& before,
                                       std::string_view asker) {
  if (!running.inbox) return std::nullopt;
  for (const Stored& card : inbox_items_sorted(*running.inbox)) {
    // A tool's answer is only text and does not name a card, so the card is found by comparison.
    // Checking the asker keeps out cards that other sessions raised in the meantime. A card that
    // has already been answered is passed over, and the step then counts as one that raised none.
    if (!before.contains(card.id) && card.from_session == asker && !card.answer) return card.id;
  }
  return std::nullopt;
}

// Carries out a tool step: the tool through the program's own road, or an extension's action
// through its runner.
std::expected<std::string, std::string> carry_out(const RecipeRunning& running, const Session& session,
                                                  const CheckedStep& step) {
  // The two roads take arguments in different forms: an action gets them converted to ordered
  // JSON, while a tool gets the root of a parsed value. `arguments` is a local that lives until
  // the tool has returned, so the reference stays good for the whole call.
  if (step.from_extension) {
    const auto action = running.places.registry ? find_action(*running.places.registry, step.action) : std::nullopt;
    if (!action) return std::unexpected("There is no action " + step.action + ".");
    return action->runner(extensions::SessionRef{session.id, session.label}, json::to_ordered(step.arguments));
  }
  // `call_tool` is empty when no road was registered, and calling an empty `std::function` would
  // throw.
  if (!running.call_tool) return std::unexpected("There is no tool called " + step.tool.value_or("") + ".");
  const auto arguments = json::parse(step.arguments.text);
  if (!arguments) return std::unexpected("Its arguments are not a JSON object {…}.");
  return running.call_tool(session, step.tool.value_or(""), arguments->root());
}

enum class Pass { go_on, answer };

}  // namespace

RecipeRunning recipe_running(const StateRegistry& states) {
  // A store missing from `states` leaves a null pointer or an empty path here, and the functions
  // below check the pointers they use.
  const auto folders = states.get<Folders>();
  const auto runs = states.get<ActionRuns>();
  RecipeRunning running{.places = {.data_folder = folders ? folders->data : std::filesystem::path(),
                                   .projects = states.get<ProjectsStore>().get(),
                                   .registry = runs ? &runs->registry : nullptr},
                        .inbox = states.get<InboxStore>().get(),
                        .events = states.get<EventLog>().get(),
                        .sessions = states.get<SessionRegistry>().get(),
                        .tool_calls = states.get<ToolCallLog>().get()};
  // The function pointer is copied, but `states` is captured by reference, so a `RecipeRunning`
  // kept beyond the registry must not be used. `watch_waiting_runs` holds the registry for the
  // whole look for this reason.
  if (const auto road = states.get<RecipeToolRoad>(); road && road->call)
    running.call_tool = [&states, call = road->call](const Session& caller, std::string_view tool,
                                                     const json::Value& arguments) {
      return call(states, caller, tool, arguments);
    };
  return running;
}

std::expected<Run, std::string> stop_run_at_refused_step(const RecipeRunning& running, std::string_view id,
                                                         std::uint64_t n, std::string_view words) {
  auto stopped = change_run(running, id, [&](Run& run) -> std::optional<std::string> {
    // `run.at` is left alone, so the refused step stays the next one. A run refused at step 3
    // keeps `at` at 2, and resuming it without naming a step tries step 3 again.
    run.outcomes.push_back({.n = n, .outcome = "refused", .said = std::string(words), .at = now(running)});
    run.state = RunState::stopped;
    run.said = "Stopped at step " + std::to_string(n) + ": " + std::string(words) + " Resume from step " +
               std::to_string(n) + " to try it again.";
    return std::nullopt;
  });
  // The event is written only when the stop was saved, so the log does not tell of a state the
  // file does not hold.
  if (stopped) record_run_event(running, *stopped, n, "stopped — " + std::string(words));
  return stopped;
}

std::expected<Run, std::string> run_steps(const RecipeRunning& running, std::string_view id,
                                          const std::optional<Session>& calling) {
  // Each turn starts from the stored run rather than from memory, so a change saved by someone
  // else between two steps is seen before another tool is called. A turn that does not end the run
  // here has moved `at` on by one.
  for (;;) {
    auto found = find_stored_run(running.places.data_folder, id);
    if (!found) return std::unexpected(no_run(id));
    const Run run = std::move(*found);
    if (run.state != RunState::running) return run;
    // `at` counts the steps behind the run and so also indexes the next one. With 3 steps, `at` 2
    // means step 3 is next and `at` 3 means none is left. A run resumed after a last step done by
    // hand also ends here.
    if (run.at >= run.recipe.steps.size()) {
      auto done = change_run(running, id, [](Run& r) -> std::optional<std::string> {
        r.state = RunState::done;
        r.said = "Every step is done.";
        return std::nullopt;
      });
      if (done) record_run_event(running, *done, std::nullopt, "every step is done.");
      return done;
    }
    const std::uint64_t n = run.at + 1;
    // Looked up for every step, since a session can end while an earlier step is running.
    const auto session = runner_session(running, run, calling);
    if (!session) {
      const auto& label = std::get<SessionRunner>(run.runner).label;
      return stop_run_at_refused_step(
          running, id, n, label + ", which ran it, has ended: run the recipe again yourself, or from another agent.");
    }
    // Checked again although `start_recipe_run` checked every step, because a run may wait for
    // long and an extension's action can be gone by the time its step comes.
    const CheckedStep step = check_step(running.places.registry, n, run.recipe.steps[run.at]);
    if (step.problem) return stop_run_at_refused_step(running, id, n, *step.problem);

    if (step.how == StepHow::by_hand) {
      const std::string hand = step.hand.value_or("");
      auto waiting = change_run(running, id, [&](Run& r) -> std::optional<std::string> {
        // `at` is not moved and no outcome is added yet. `resume_run` does both when the person
        // carries on without naming a step.
        r.state = RunState::by_hand;
        r.said = "Step " + std::to_string(n) + " is yours to do by hand — " + step.plain + ": " + hand +
                 ". When it is done, carry on from step " + std::to_string(n + 1) + ".";
        return std::nullopt;
      });
      if (waiting) record_run_event(running, *waiting, n, step.words + " — yours to do by hand (" + hand + ").");
      return waiting;
    }

    // The note says the step's tool was called, so a program that ends before the step reports
    // leaves it to the person rather than to a second call.
    {
      // Locked for the note alone and released before the tool is called, since a tool may take
      // long and other runs need the lock meanwhile.
      std::lock_guard held(runs_lock());
      if (auto noted = note_carrier(running.places.data_folder, id, n); !noted)
        return stop_run_at_refused_step(running, id, n, "It was not taken: " + noted.error());
    }
    // Must come before the call; taken afterwards, the set would already contain the step's own
    // card and the run would go on without waiting for its answer.
    const auto before = card_ids(running);
    auto answered = carry_out(running, *session, step);
    if (running.tool_calls)
      record_tool_call(*running.tool_calls, session->id, session->label, "tools/call", step.tool,
                       answered ? std::nullopt : std::optional(answered.error()));
    // A refusal from the tool stops the run at this step. The check comes after the call has been
    // logged, so refused calls appear in the tool-call log as well.
    if (!answered) return stop_run_at_refused_step(running, id, n, answered.error());
    const auto card = raised_card(running, before, session->id);

    // A step that proposes does not hold the run up even when it raised a card: its outcome is
    // "offered" and the next step follows at once. Other steps go on only when they raised no open
    // card.
    if (step.how == StepHow::proposes || !card) {
      const bool offered = step.how == StepHow::proposes;
      auto moved = change_run(running, id, [&](Run& r) -> std::optional<std::string> {
        r.outcomes.push_back({.n = n, .outcome = offered ? "offered" : "done", .said = *answered, .at = now(running)});
        // Saved together with the outcome in one write, so the file cannot hold a step's outcome
        // while still naming that step as the next one.
        ++r.at;
        return std::nullopt;
      });
      if (!moved) return moved;
      record_run_event(running, *moved, n,
                       offered ? step.words + " — offered for you to record" + (card ? " (" + *card + ")" : "") +
                                     "; nothing is recorded until you tap Record."
                               : step.words + " — done.");
      continue;
    }

    auto waiting = change_run(running, id, [&](Run& r) -> std::optional<std::string> {
      r.outcomes.push_back({.n = n, .outcome = "asked", .said = *answered, .at = now(running)});
      // `at` stays on the step while the run waits; `settle_waiting_run` moves it once the answer
      // approves.
      r.state = RunState::waiting;
      r.waiting_on = *card;
      r.said = "Step " + std::to_string(n) + " waits for you in Needs you (" + *card + "): " + step.plain +
               ". It carries on when you approve.";
      return std::nullopt;
    });
    if (!waiting) return waiting;
    record_run_event(running, *waiting, n, step.words + " — waits for you in Needs you (" + *card + ").");
    // The person may answer between the tool raising the card and the run being saved as waiting.
    // The look started by that answer would find nothing waiting, so the card is looked at once
    // more here. When it is still unanswered the call changes nothing and the waiting run is
    // answered.
    if (auto settled = settle_waiting_run(running, id)) return *settled;
    return waiting;
  }
}

std::optional<Run> settle_waiting_run(const RecipeRunning& running, std::string_view id) {
  // These two flags carry the result out of the change. Both stay false when there was nothing to
  // settle, which `change_run` does not report as a refusal.
  bool approved = false;
  bool declined = false;
  std::uint64_t n = 0;
  auto changed = change_run(running, id, [&](Run& run) -> std::optional<std::string> {
    if (run.state != RunState::waiting || !run.waiting_on || !running.inbox) return std::nullopt;
    const auto card = find_inbox_card(*running.inbox, *run.waiting_on);
    if (!card || !card->answer) return std::nullopt;
    n = run.at + 1;
    // Clearing the card and leaving the waiting state in the same write means one answer counts
    // once: a second look finds the run no longer waiting and adds no outcome.
    run.waiting_on.reset();
    const std::string& answer = *card->answer;
    // For a question or a choice any answer lets the run go on, since the answer itself is what
    // was asked for. For other kinds the text has to begin with "Approved" or "Done", spelled with
    // the capital; anything else counts as declined.
    if (card->kind == "question" || card->kind == "choice" || answer.starts_with("Approved") ||
        answer.starts_with("Done")) {
      run.outcomes.push_back({.n = n, .outcome = "done", .said = answer, .at = now(running)});
      ++run.at;
      run.state = RunState::running;
      approved = true;
    } else {
      // `at` stays on the declined step, so resuming without a step number asks again. Going on
      // without it takes an explicit number: with step 3 of 5 declined, that is 4.
      run.outcomes.push_back({.n = n, .outcome = "declined", .said = answer, .at = now(running)});
      run.state = RunState::stopped;
      run.said = "Stopped at step " + std::to_string(n) + ": you declined it — " + answer + " Resume from step " +
                 std::to_string(n) + " to be asked again, or from step " + std::to_string(n + 1) +
                 " to go on without it.";
      declined = true;
    }
    return std::nullopt;
  });
  if (!changed) return std::nullopt;
  if (declined) {
    record_run_event(running, *changed, n, "declined in Needs you; stopped.");
    return *changed;
  }
  if (!approved) return std::nullopt;
  record_run_event(running, *changed, n, "approved in Needs you.");
  // No calling session is passed, because the answer came from the person and not from the agent.
  // A run that belongs to an agent therefore needs that agent's session to be live still.
  auto carried = run_steps(running, id, std::nullopt);
  if (!carried) return std::nullopt;
  return *carried;
}

std::optional<Run> recover_interrupted_run(const RecipeRunning& running, std::string_view id) {
  bool handed = false;
  std::uint64_t n = 0;
  Run run;
  {
    // Looking at the carrier and taking its place happen under one hold of the lock. A second look
    // in this program then finds a live carrier and leaves the run alone, so its steps are not
    // carried twice.
    std::lock_guard held(runs_lock());
    StoredRuns stored = read_runs(running.places.data_folder);
    const auto found = std::find_if(stored.runs.begin(), stored.runs.end(), [&](const Run& r) { return r.id == id; });
    if (found == stored.runs.end() || found->state != RunState::running) return std::nullopt;
    const auto carrier = read_carrier(running.places.data_folder, id);
    if (carrier && carrier_lives(*carrier)) return std::nullopt;
    // The step that would come next, compared with the one in the note. With `at` 2 and a note
    // naming step 3, the tool was called and never reported, so the run stops. With `at` 3 and the
    // same note, step 3 was saved before the program ended, so the run goes on at step 4. With no
    // steps left there is nothing to interrupt, and `run_steps` marks the run done.
    n = found->at + 1;
    // Without a note nothing says the next step's tool was not called, as a program older than the
    // note may have called it.
    handed = found->at < found->recipe.steps.size() && (!carrier || carrier->under_way == n);
    if (handed) {
      found->outcomes.push_back(
          {.n = n, .outcome = "interrupted", .said = "The program ended while it was under way.", .at = now(running)});
      found->state = RunState::stopped;
      found->said =
          "Stopped at step " + std::to_string(n) + ": the program ended while it was under way, so it " +
          "may be done in part or in whole. Resume from step " + std::to_string(n) + " to take it again" +
          (n < found->recipe.steps.size() ? ", or from step " + std::to_string(n + 1) + " to go on without it." : ".");
    }
    if (auto saved = save_runs(running.places.data_folder, stored); !saved) return std::nullopt;
    // Deletes the dead program's note when the run was stopped, or replaces it with this program's
    // when the run goes on. It has to happen before the lock is released.
    follow_carrier(running.places.data_folder, *found);
    // Copied out because `found` points into `stored`, which is gone once the block ends.
    run = *found;
  }
  if (handed) {
    record_run_event(running, run, n, "stopped — the program ended while it was under way.");
    return run;
  }
  record_run_event(running, run, std::nullopt,
                   "carried on from step " + std::to_string(n) + " after the program that ran it ended.");
  auto carried = run_steps(running, id, std::nullopt);
  if (!carried) return std::nullopt;
  return *carried;
}

void recheck_waiting_runs(const RecipeRunning& running) {
  std::vector<std::string> waiting;
  std::vector<std::string> carried;
  {
    // Only the ids are gathered under the lock. It is released before the runs are taken up, as
    // the two functions called below take it themselves and may run tools.
    std::lock_guard held(runs_lock());
    for (const Run& run : read_runs(running.places.data_folder).runs) {
      if (run.state == RunState::waiting) waiting.push_back(run.id);
      if (run.state == RunState::running) carried.push_back(run.id);
    }
  }
  // These runs are carried one after another on this thread, so a long one delays those behind it.
  // Each call checks the state again, which makes an id that has moved on since the list was made
  // harmless.
  for (const std::string& id : carried) (void)recover_interrupted_run(running, id);
  for (const std::string& id : waiting) (void)settle_waiting_run(running, id);
}

void watch_waiting_runs(const std::shared_ptr<const StateRegistry>& states, EventLog& events) {
  // Each look holds the registry, and so every store it reaches, until it is done; the event log's
  // watch holds it only weakly, so an answer recorded after the registry is gone starts no look.
  const auto look = [](std::string name, std::shared_ptr<const StateRegistry> held) {
    // The thread owns a reference to the registry, and the `RecipeRunning` built from it holds
    // plain pointers into it, so the stores last as long as the look does.
    runtime::spawn_thread(std::move(name), [held = std::move(held)] { recheck_waiting_runs(recipe_running(*held)); });
  };
  events.subscribe({"answered"}, [look, weak = std::weak_ptr<const StateRegistry>(states)](const Event&) {
    if (auto held = weak.lock()) look("answered", std::move(held));
  });
  // Comes after the subscription, so a card answered while this is being set up is caught by one
  // or the other.
  look("recipe-runs", states);
}

std::expected<Run, std::string> start_recipe_run(const RecipeRunning& running, std::string_view project, Runner runner,
                                                 std::string by, Recipe recipe, std::optional<std::string> file,
                                                 std::uint64_t from, const std::optional<Session>& calling) {
  // Every problem is gathered before refusing, so the person sees all the steps to mend at once
  // and no run is stored for a recipe that cannot finish.
  std::string problems;
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const CheckedStep step = check_step(running.places.registry, i + 1, recipe.steps[i]);
    if (step.problem)
      problems += (problems.empty() ? "" : " ") + ("Step " + std::to_string(step.n) + ": " + *step.problem);
  }
  if (!problems.empty()) return std::unexpected("“" + recipe.name + "” cannot run: " + problems);
  // Read now because `recipe` is moved into the run below, while the event still needs the number.
  const std::size_t count = recipe.steps.size();
  // Steps count from 1. This also keeps `from - 1` from wrapping round at 0, and refuses a recipe
  // without steps, since any `from` is above a count of 0.
  if (from < 1 || from > count)
    return std::unexpected("“" + recipe.name + "” has steps 1 to " + std::to_string(count) + "; there is no step " +
                           std::to_string(from) + ".");
  Run run;
  {
    std::lock_guard held(runs_lock());
    StoredRuns stored = read_runs(running.places.data_folder);
    // The id is picked and the run stored under the same hold of the lock, so two starts in this
    // program cannot be given the same one.
    run = Run{.id = next_run_id(stored),
              .recipe = std::move(recipe),
              .file = std::move(file),
              .project = std::string(project),
              .runner = std::move(runner),
              .by = std::move(by),
              .at = from - 1,
              .state = RunState::running,
              .started_at = now(running)};
    stored.runs.push_back(run);
    if (auto saved = save_runs(running.places.data_folder, stored); !saved) return std::unexpected(saved.error());
    // Noted before the lock is released. A look that found the run running but without a note
    // would take it for interrupted and stop it before its first step.
    follow_carrier(running.places.data_folder, run);
  }
  const std::string_view who = text::trim_white_space(run.by);
  record_run_event(running, run, std::nullopt,
                   "started" + (who.empty() ? std::string() : " by " + std::string(who)) + ", from step " +
                       std::to_string(from) + " of " + std::to_string(count) + ".");
  return run_steps(running, run.id, calling);
}

std::expected<Run, std::string> resume_run(const RecipeRunning& running, std::string_view id,
                                           std::optional<std::uint64_t> from, const std::optional<Session>& calling) {
  // A run whose program ended is taken up first, by whoever may resume it.
  const auto stored = find_stored_run(running.places.data_folder, id);
  const auto* owner = stored ? std::get_if<SessionRunner>(&stored->runner) : nullptr;
  // Recovery changes the run and may call tools, so an agent that does not own it must not set it
  // off; such an agent falls through to the refusal below. When a run is recovered, that result is
  // the answer and `from` is not applied.
  if (!calling || (owner && owner->id == calling->id)) {
    if (auto recovered = recover_interrupted_run(running, id)) return *recovered;
  }
  auto resumed = change_run(running, id, [&](Run& run) -> std::optional<std::string> {
    // Asked again inside the change, where the run is read under the lock. An agent may resume
    // only a run of its own session, while a call without a session may resume any.
    if (calling) {
      const auto* session = std::get_if<SessionRunner>(&run.runner);
      if (!session || session->id != calling->id)
        return run.id + " is not yours to resume: it was started by " + run.by + ".";
    }
    // A running run would otherwise be carried twice, and a waiting one would pass its card
    // unanswered.
    switch (run.state) {
      case RunState::running:
        return run.id + " is running.";
      case RunState::waiting:
        return run.id + " waits for you in Needs you (" + run.waiting_on.value_or("?") +
               "): it carries on when you answer there.";
      default:
        break;
    }
    // A named step wins over the state, so a finished run can be taken again from there and a step
    // by hand can be left without an outcome. Without one, a stopped run keeps its `at` and tries
    // the same step again.
    if (from) {
      if (*from < 1 || *from > run.recipe.steps.size())
        return "“" + run.recipe.name + "” has steps 1 to " + step_count(run) + "; there is no step " +
               std::to_string(*from) + ".";
      run.at = *from - 1;
    } else if (run.state == RunState::by_hand) {
      run.outcomes.push_back(
          {.n = run.at + 1, .outcome = "by hand", .said = "Done by the person's own hand.", .at = now(running)});
      // Resuming is the person's word that the step is done. With step 2 by hand, `at` goes from 1
      // to 2 and step 3 comes next.
      ++run.at;
    } else if (run.state == RunState::done) {
      return run.id + " is done: name the step to run it again from.";
    }
    run.state = RunState::running;
    run.waiting_on.reset();
    return std::nullopt;
  });
  if (!resumed) return resumed;
  record_run_event(running, *resumed, std::nullopt, "carried on from step " + std::to_string(resumed->at + 1) + ".");
  return run_steps(running, id, calling);
}

std::string run_status_line(const Run& run) {
  const std::string n = std::to_string(run.at + 1);
  std::string state;
  switch (run.state) {
    case RunState::running:
      state = "running";
      break;
    case RunState::waiting:
      state = "waiting for the person in Needs you (" + run.waiting_on.value_or("?") + ")";
      break;
    case RunState::by_hand:
      state = "waiting for the person to do step " + n + " by hand";
      break;
    case RunState::stopped:
      state = "stopped at step " + n;
      break;
    case RunState::done:
      state = "done";
      break;
  }
  std::string line = "Run " + run.id + " of “" + run.recipe.name + "”: " + state + ". " + run.said;
  for (const Outcome& outcome : run.outcomes) {
    std::string_view said = outcome.said;
    // Keeps each outcome to one line of the text by cutting at the first line feed. The carriage
    // return before it goes too: "saved\r\n2 files" gives "saved".
    if (const auto end = said.find('\n'); end != std::string_view::npos) said = said.substr(0, end);
    // The whole text is searched because `said` may already be cut. A lone carriage return at the
    // end of a text without line feeds is kept.
    if (said.ends_with('\r') && outcome.said.find('\n') != std::string::npos) said.remove_suffix(1);
    line += "\n" + std::to_string(outcome.n) + ". " + outcome.outcome + " — ";
    line += said;
  }
  return line;
}

}  // namespace morvik::ide
