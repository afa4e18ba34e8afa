/*
 * Restarts an extension in a fixed order: read it, unload its program, apply the change that
 * waited, read it again, register it and start it. Each step adds a sentence, and `finish` joins
 * them into the outcome's `says`. After the first read nothing is returned as an error; later
 * failures become sentences. When the old run has not ended, the waiting change and the new start
 * are both left for another restart.
 */
#include "extensions-host/restart.hpp"

#include "common/json/read.hpp"
#include "extensions-host/extension_actions.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {

// `why` is left out of the JSON when empty, so a running program is written with its state alone.
const json::Record<ProgramStateView>& json_codec(json::Tag<ProgramStateView>) {
  static const auto codec = json::record<ProgramStateView>("ProgramState")
                                .field("state", &ProgramStateView::state)
                                .field("why", &ProgramStateView::why, json::optional | json::omit_empty);
  return codec;
}

// The optional fields here are written as null when empty, so these keys are always present.
const json::Record<RestartOutcome>& json_codec(json::Tag<RestartOutcome>) {
  static const auto codec = json::record<RestartOutcome>("RestartReport")
                                .field("id", &RestartOutcome::id)
                                .field("name", &RestartOutcome::name)
                                .field("applied", &RestartOutcome::applied, json::optional)
                                .field("stillWaits", &RestartOutcome::still_waits, json::optional)
                                .field("program", &RestartOutcome::program, json::optional)
                                .field("interrupted", &RestartOutcome::interrupted)
                                .field("says", &RestartOutcome::says);
  return codec;
}

// Asks the running table before the remembered failures, so a program that started again after a
// failure shows as running.
std::optional<ProgramStateView> extension_program_state(ExtensionHost& host, const InstalledExtension& installed) {
  if (!installed.manifest.is_program()) return std::nullopt;
  const std::string& id = installed.manifest.id;
  if (find_running_extension(host, id)) return ProgramStateView{"running", std::nullopt};
  if (auto failures = host.last_failures.lock()) {
    if (const auto it = (*failures)->find(id); it != (*failures)->end()) return ProgramStateView{"failed", it->second};
  }
  return ProgramStateView{"stopped", std::nullopt};
}

namespace {

// The waiting change of `id` as the store lists it, with its holders now.
std::optional<Pending> listed_change(ExtensionHost& host, std::string_view id) {
  for (auto& change : pending_extension_changes(host))
    if (change.id == id) return std::move(change);
  return std::nullopt;
}

// Starts with a space because it is added behind a finished sentence: holders Ann with 12 and Bob
// with 34 give " Held by Ann (12), Bob (34)." No holders give nothing.
std::string held_words(const Pending& change) {
  if (change.held_by.empty()) return {};
  std::string list;
  for (const auto& holder : change.held_by)
    list += (list.empty() ? "" : ", ") + holder.name + " (" + std::to_string(holder.pid) + ")";
  return " Held by " + list + ".";
}

}  // namespace

std::expected<RestartOutcome, std::string> restart_extension(const std::shared_ptr<ExtensionHost>& host,
                                                             std::string_view id, const Clock& clock) {
  const auto& folder = host->extensions_folder();
  // Read before anything is stopped, so an unknown id changes nothing. The name is taken from this
  // copy and is still at hand after a removal.
  const auto installed = load_installed_extension(folder, id, host->profile(), host->desktop_checks());
  if (!installed) return std::unexpected(not_installed(id));
  RestartOutcome outcome{std::string(id), installed->manifest.name, {}, {}, {}, false, {}};
  std::vector<std::string> says;
  // The program has to end before the waiting change is tried, as that change needs the
  // extension's folder free.
  const UnloadOutcome stopped = unload_extension(*host, outcome.id);
  host->services().remove_extension_actions(outcome.id);
  says.push_back(outcome.name + " was restarted.");
  if (stopped.call_cut_off) {
    says.push_back("A call it was making was cut off.");
    outcome.interrupted = true;
  }
  // Every later return goes through here, since `says` is filled in nowhere else.
  const auto finish = [&] {
    outcome.says = says.empty() ? std::string() : says[0];
    for (std::size_t i = 1; i < says.size(); ++i) outcome.says += " " + says[i];
    return outcome;
  };
  // The old run may still be using its files, so the waiting change is not tried either, only
  // reported.
  if (!stopped.finished) {
    // Unloading took the registrations away; they are put back although no program is started.
    if (installed->choices.enabled) (void)register_extension_programs(*host, *installed);
    says.push_back(
        "Its program was told to stop in the middle of a call that is still waiting on a request or a "
        "process it started, so it was not started again beside it. Restart " +
        outcome.name + " again once that call has ended.");
    outcome.still_waits = listed_change(*host, id);
    outcome.program = extension_program_state(*host, *installed);
    return finish();
  }
  // A waiting record is used only when the id inside it matches the one asked for.
  if (const auto waiting = read_pending_change(folder, id); waiting && waiting->shown.id == id) {
    auto tried = apply_waiting_extension_change(*host, installed->choices.enabled, *waiting, clock);
    // This refers into `tried`, so each case writes its sentence before moving the change into the
    // outcome. Moved first, its versions and reason could be gone from the words.
    const Pending& change = tried.change;
    switch (tried.result) {
      case WaitingApplied::Result::nothing:
        break;
      case WaitingApplied::Result::still_waits:
        says.push_back("Its change to " + (change.to ? *change.to : std::string("be removed")) +
                       " still waits, because " + change.why + "." + held_words(change));
        outcome.still_waits = std::move(tried.change);
        break;
      // An update from 1.0 to 1.1 reads "It went from 1.0 to 1.1, as it waited to."; going back
      // reads "It went back from 1.1 to 1.0".
      case WaitingApplied::Result::applied:
        if (change.change == ChangeKind::remove)
          says.push_back("It was removed, as it waited to be.");
        else
          says.push_back(std::string(change.change == ChangeKind::update ? "It went from " : "It went back from ") +
                         change.from + " to " + change.to.value_or("") + ", as it waited to.");
        outcome.applied = std::move(tried.change);
        break;
      case WaitingApplied::Result::not_applied:
        says.push_back("Its change that waited was not applied: " + tried.error + ". " + change.from + " stays.");
        break;
    }
  }
  // The change may have replaced the manifest or removed the extension, so the first copy is no
  // longer used from here on.
  const auto again = load_installed_extension(folder, id, host->profile(), host->desktop_checks());
  // After a removal there is nothing to read, and the outcome's program stays empty.
  if (!again) return finish();
  if (!again->choices.enabled) {
    says.push_back("It is switched off, so it stays off.");
  } else {
    (void)register_extension_programs(*host, *again);
  }
  if (!again->manifest.is_program()) return finish();
  if (again->choices.enabled) {
    // A failed start is told in the sentences, and the restart itself still succeeds.
    if (auto loaded = load_extension(host, outcome.id))
      says.push_back("Its program is running.");
    else
      says.push_back("Its program did not start: " + loaded.error());
  }
  // Taken after the attempt to start, so it shows how that went.
  outcome.program = extension_program_state(*host, *again);
  return finish();
}

}  // namespace morvik::extensions
