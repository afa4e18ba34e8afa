/*
 * Turns an installed extension into a running program and works out what its actions finally run.
 * load_extension makes its refusals first, then compiles, links and instantiates on the caller's
 * thread, and only then enters a record in the host's running table and hands the store to a
 * program thread. From that entry on, a failure has shared state to undo or report. Registering
 * actions and sending the start request come last, since start_program needs the thread to answer.
 * follow_run is the one walk over hand-overs, shared by resolve_run_target and
 * resolve_action_chain.
 */
#include "extensions-host/loading.hpp"

#include <algorithm>

#include "common/fs/inside_folder.hpp"
#include "common/fs/read_file.hpp"
#include "extensions-host/extension_log.hpp"
#include "extensions-host/guest_calls.hpp"
#include "extensions-host/program_cache.hpp"
#include "extensions-host/program_host.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {
namespace {

// The pointer leads into `actions` and holds only while that vector is unchanged. With duplicate
// ids the first one wins.
const Action* find_action(const std::vector<Action>& actions, const std::string& id) {
  const auto it = std::find_if(actions.begin(), actions.end(), [&](const Action& a) { return a.id == id; });
  return it == actions.end() ? nullptr : &*it;
}

// Registers the actions whose final run is the program's own; a refusal is told to the services
// and the next action follows. Never fails the load.
void register_program_actions(ExtensionHost& host, const InstalledExtension& installed) {
  if (!installed.choices.granted.actions_register) return;
  const auto& actions = installed.manifest.contributes.actions;
  for (const auto& action : actions) {
    const auto run = resolve_run_target(actions, action.id);
    // What counts is the end of the chain, so an action that hands over to a program action is
    // registered too. Say runs are skipped, and so are chains that fail to resolve, such as a
    // loop.
    if (!run || !std::holds_alternative<RunProgram>(*run)) continue;
    if (auto refused = host.services().register_action(new_extension_action_record(installed.manifest.id, action)))
      host.services().report_failure(installed.manifest.id, action.plain + " was not registered: " + *refused);
  }
}

// Sends the start request and waits for its answer at most the call time and 5 s.
std::expected<void, HostError> start_program(RunningExtension& program, const HostLimits& limits) {
  // Each request carries its own reply channel, so an answer that comes after the deadline cannot
  // be taken for the answer to another request.
  auto [reply, answer] = sync::Channel<std::expected<void, HostError>>::unbounded();
  if (send_request(program, StartRequest{std::move(reply)}) != SendOutcome::sent)
    return std::unexpected(HostError{ErrorCause::failed, "it could not be reached"});
  // The extra 5 s leave a start that uses its whole call time room to report its own result before
  // this wait gives up.
  auto got = answer.recv_until(std::chrono::steady_clock::now() + limits.call_time + std::chrono::seconds(5));
  if (!got) return std::unexpected(HostError{ErrorCause::timed_out, "it did not finish starting in time"});
  return *got;
}

}  // namespace

std::expected<std::filesystem::path, std::string> extension_folder(const std::filesystem::path& extensions_folder,
                                                                   const std::string& id) {
  // The id becomes a path component, and joining "../pub" would lead out of the extensions folder,
  // so it is checked before the join.
  if (!is_valid_extension_id(id)) return std::unexpected(not_an_extension_id(id));
  return extensions_folder / id;
}

namespace {

enum class ProgramHost : std::uint8_t { running, none };

// Follows the hand-overs of action `id` to its final run, as `resolve_run_target` says; without a
// program host, a run only a program carries out is refused.
std::expected<ActionRun, std::string> follow_run(const std::vector<Action>& actions, const std::string& id,
                                                 ProgramHost host) {
  // The ids visited so far. With round handing over to trip and trip back to round, the second
  // pass finds round in the list and fails with "it comes back round to round". Each pass adds a
  // new id, so the loop ends after at most as many passes as there are distinct ids.
  std::vector<std::string> seen;
  std::string current = id;
  for (;;) {
    // Null is possible only for the id the caller asked for, because a hand-over is looked up
    // before it becomes `current`.
    const Action* action = find_action(actions, current);
    if (!action) return std::unexpected("it runs " + current + ", which it does not have");
    seen.push_back(current);
    // A spawn is refused with or without a program host; just the wording differs.
    if (const auto* spawn = std::get_if<Spawn>(&action->run)) {
      if (host == ProgramHost::none)
        return std::unexpected("running " + spawn->program + " waits for the program host (EQ-076)");
      return std::unexpected("running " + spawn->program +
                             " by itself waits: a program extension runs it through its host instead");
    }
    // This must stand before the return of a run that is not a hand-over, which would otherwise
    // pass a program run to a caller that cannot carry it out.
    if (host == ProgramHost::none && std::holds_alternative<RunProgram>(action->run))
      return std::unexpected(std::string("program code runs once the program host is built (EQ-076)"));
    const auto* hand_over = std::get_if<RunAction>(&action->run);
    if (!hand_over) return action->run;
    if (std::find(seen.begin(), seen.end(), hand_over->id) != seen.end())
      return std::unexpected("it comes back round to " + hand_over->id);
    // A hand-over to an action the extension lacks is a result, not an error: the caller gets the
    // RunAction with the unknown id.
    if (!find_action(actions, hand_over->id)) return action->run;
    current = hand_over->id;
  }
}

}  // namespace

std::expected<ActionRun, std::string> resolve_run_target(const std::vector<Action>& actions, const std::string& id) {
  return follow_run(actions, id, ProgramHost::running);
}

std::expected<ActionRun, std::string> resolve_action_chain(const std::vector<Action>& actions, const std::string& id) {
  return follow_run(actions, id, ProgramHost::none);
}

ExtensionActionRecord new_extension_action_record(const std::string& extension, const Action& action) {
  ExtensionActionRecord record;
  record.hand = action.hand;
  record.talk = action.talk;
  // The extension's id is the prefix, so equal action ids in two extensions stay apart: "sync" of
  // pub.acts becomes "pub.acts.sync".
  record.id = extension + "." + action.id;
  record.extension = extension;
  record.plain = action.plain;
  record.palette = action.palette;
  if (action.tool) {
    // ordered_json keeps the order of insertion, so the fields come out in the order written here.
    // A missing title or annotations is left out rather than set to null.
    nlohmann::ordered_json tool = nlohmann::ordered_json::object();
    tool["name"] = action.tool->name;
    if (action.tool->title) tool["title"] = *action.tool->title;
    tool["description"] = action.tool->description;
    // An action that declares no schema gets one for an object without named properties, so
    // inputSchema is present either way.
    tool["inputSchema"] =
        action.tool->input_schema
            ? *action.tool->input_schema
            : nlohmann::ordered_json{{"type", "object"}, {"properties", nlohmann::ordered_json::object()}};
    if (action.tool->annotations) tool["annotations"] = *action.tool->annotations;
    record.tool = std::move(tool);
  }
  record.gate = action.gate;
  record.reach = action.reach;
  record.appears = action.appears;
  return record;
}

std::expected<void, std::string> load_extension(const std::shared_ptr<ExtensionHost>& host, const std::string& id) {
  // A quick way out that saves the compile. It does not settle a race between two loads; the
  // second look under the table's lock does.
  if (find_running_extension(*host, id)) return {};
  auto read = read_installed_extension(host->extensions_folder(), id, host->profile(), host->desktop_checks());
  // A failed read and an absent extension give the same answer.
  if (!read || !*read) return std::unexpected(not_installed(id));
  const InstalledExtension installed = std::move(**read);
  const Manifest& manifest = installed.manifest;
  const std::string& name = manifest.name;
  if (!installed.choices.enabled) return std::unexpected(name + " is turned off.");
  // A stopped program can still sit in a host call after it has left the running table, so the
  // table alone does not show that the last run is over.
  if (last_run_still_finishing(*host, id))
    return std::unexpected(name +
                           "'s last run is still finishing a call it was making when it was stopped (a request or a "
                           "process it started), so it is not started again beside it. It can be started once that "
                           "call ends.");
  if (auto reason =
          install_revocation(host->extensions_folder(), host->library_trust, id, installed.choices.content_hash))
    return std::unexpected(name + " will not start: " + *reason + ".");
  if (!manifest.entry || !manifest.is_program()) return std::unexpected(name + " has no program to run.");
  auto folder = extension_folder(host->extensions_folder(), id);
  if (!folder) return std::unexpected(folder.error());
  // The entry comes from the manifest, so it is resolved against `files` and refused when it leads
  // out, through a symbolic link for instance.
  auto entry = fs::resolve_inside_folder(*folder / "files", *manifest.entry);
  if (!entry) return std::unexpected(name + "'s program cannot be read: " + entry.error() + ".");
  std::error_code error;
  // The error_code form reports a missing file as a value instead of throwing. The size is looked
  // at before any bytes are read.
  const auto size = std::filesystem::file_size(*entry, error);
  if (error || size > k_max_program_bytes)
    return std::unexpected(name + "'s program " + *manifest.entry + " is missing, or larger than " +
                           std::to_string(k_max_program_bytes >> 20) + " MiB.");
  // The limit is passed again because the file can change between the size check and this read.
  auto bytes = fs::read_file(*entry, k_max_program_bytes);
  if (!bytes) return std::unexpected(name + "'s program cannot be read (" + bytes.error().reason + ").");
  auto engine = program_host();
  if (!engine) return std::unexpected(engine.error());
  auto component =
      compiled_program_cache(host->extensions_folder(), host->library_trust, id, installed.choices.content_hash,
                             {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  if (!component)
    return std::unexpected(name + "'s program is not a component this host can run (" + component.error() + ").");

  ProgramState state;
  state.id = id;
  state.name = name;
  state.host = host;
  state.manifest = manifest;
  state.grants = installed.choices.granted;
  state.folder = *folder;
  // The state has been moved into the store here, so everything below must use program->state and
  // not `state`.
  auto program = std::make_unique<ProgramStore>(std::move(state));
  auto linker = link_program_interfaces(program->state);
  if (!linker) return std::unexpected(linker.error());
  // One copy of the limits serves both the store and the wait for start, so a change to the host's
  // limits during the load cannot split them.
  const HostLimits limits = copy_limits(*host);
  create_program_store(*engine, *program, limits);
  if (auto made = instantiate_program(*program, *component, *linker); !made)
    return std::unexpected(name + " could not be started: " + display_host_error(made.error()));

  // The bounded queue is what lets a sender be told that the program is busy instead of piling up
  // requests.
  auto [requests, receiver] = sync::Channel<ProgramRequest>::bounded(k_request_queue);
  auto [marker_sender, marker] = sync::Channel<std::monostate>::unbounded();
  auto record =
      std::make_shared<RunningExtension>(std::move(requests), id, name, program->state.turned_off, std::move(marker));
  // Must be set before the store moves to its thread, after which `program` is empty here.
  program->state.handle = record;
  {
    // This block ends before the next lock is taken and the thread starts, so the table is not
    // held during either.
    auto table = host->running.lock();
    if (!table) return std::unexpected("The program host is unavailable.");
    // Test and insertion share one lock. Of two loads that both got this far, the later finds the
    // id, drops its own store and succeeds, which leaves one program.
    if ((*table)->contains(id)) return {};
    (*table)->emplace(id, record);
  }
  // Cleared before the thread starts, so that a failure of the new run is not wiped by mistake.
  if (auto failures = host->last_failures.lock()) (*failures)->erase(id);
  if (auto started = start_program_thread(std::move(program), std::move(receiver), std::move(marker_sender), record);
      !started) {
    // The record must not stay behind in the table as a program that runs.
    if (auto table = host->running.lock()) {
      // Compared by record and not just by id, since an unload and a new load may have put another
      // program under this id.
      if (auto it = (*table)->find(id); it != (*table)->end() && it->second == record) (*table)->erase(it);
    }
    return std::unexpected(name + " could not be started (" + started.error() + ").");
  }
  register_program_actions(*host, installed);
  auto started = start_program(*record, limits);
  if (started) return {};
  // Reported only while the table still holds this very record. If the program was unloaded or
  // replaced during its start, the caller alone gets the error.
  if (find_running_extension(*host, id) == record) report_program_failure(*host, record, started.error());
  return std::unexpected(name + " could not be started: " + display_host_error(started.error()));
}

// Runs as a thread body, where nobody takes a return value, so the refusal goes to the services.
void load_extension_job(const std::shared_ptr<ExtensionHost>& host, const std::string& id) {
  if (auto loaded = load_extension(host, id); !loaded) host->services().report_failure(id, loaded.error());
}

}  // namespace morvik::extensions
