/*
 * Finds the installed extension an action id belongs to, checks that it may act, and sends the
 * call to the orchestrator, the desktop program or the extension's running program. The installed
 * extensions are read again on each call. Both functions resolve declared actions through
 * `resolve_run_target`, so a hand-over chain or a loop is judged the same way when run as when
 * registered.
 */
#include "extensions-host/extension_actions.hpp"

#include <algorithm>

#include "extensions-host/loading.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"

namespace morvik::extensions {

std::expected<std::string, std::string> run_extension_action(ExtensionHost& host, const std::string& full_id,
                                                             const std::optional<SessionRef>& session,
                                                             const nlohmann::ordered_json& input) {
  std::optional<InstalledExtension> found;
  for (auto& installed : read_installed_extensions(host.extensions_folder(), host.profile(), host.desktop_checks())) {
    // The dot belongs to the prefix, so `pub.act` does not claim `pub.acts.sync`. With id
    // `pub.acts` the prefix is 9 characters long; the full id `pub.acts.` is just as long and is
    // passed over, as it names no action.
    const std::string prefix = installed.manifest.id + ".";
    if (full_id.starts_with(prefix) && full_id.size() > prefix.size()) {
      found = std::move(installed);
      break;
    }
  }
  if (!found) return std::unexpected("There is no extension's action " + full_id + ".");
  const Manifest& manifest = found->manifest;
  const std::string own = full_id.substr(manifest.id.size() + 1);
  if (!found->choices.enabled) return std::unexpected(manifest.name + " is off.");
  if (!found->choices.granted.actions_register)
    return std::unexpected(manifest.name + " was not granted actions:register.");
  const auto& actions = manifest.contributes.actions;
  const std::optional<std::string> session_id = session ? std::optional(session->id) : std::nullopt;
  const bool contributed = std::any_of(actions.begin(), actions.end(), [&](const Action& a) { return a.id == own; });
  if (!contributed) {
    // Only a name the manifest lacks is looked up among those the running program registered, so a
    // declared action wins over a registered one of the same name.
    if (auto program = find_running_extension(host, manifest.id)) {
      bool registered = false;
      // The lock on the names ends with this statement, before the program is called.
      if (auto names = program->action_names.lock()) registered = (*names)->contains(own);
      if (registered) return run_program_action(host, manifest.id, own, session_id, input.dump());
    }
  }
  auto run = resolve_run_target(actions, own);
  if (!run) return std::unexpected(run.error());
  if (const auto* say = std::get_if<RunSay>(&*run))
    return host.services().say_to_orchestrator(manifest.name, session, say->text, input);
  if (const auto* hand_over = std::get_if<RunAction>(&*run))
    return std::unexpected(host.services().run_ide_action(hand_over->id, session));
  return run_program_action(host, manifest.id, std::get<RunProgram>(*run).text, session_id, input.dump());
}

std::vector<std::string> register_extension_programs(ExtensionHost& host, const InstalledExtension& installed) {
  std::vector<std::string> problems;
  if (!installed.choices.granted.actions_register) return problems;
  if (install_revocation(host.extensions_folder(), host.library_trust, installed.manifest.id,
                         installed.choices.content_hash))
    return problems;
  const auto& actions = installed.manifest.contributes.actions;
  for (const auto& action : actions) {
    auto run = resolve_run_target(actions, action.id);
    if (!run) {
      // One bad action does not stop the rest. The resolution error gets its full stop here, while
      // a refusal below is taken as it comes.
      problems.push_back(action.plain + ": " + run.error() + ".");
      continue;
    }
    if (std::holds_alternative<RunProgram>(*run)) continue;
    if (auto refused = host.services().register_action(new_extension_action_record(installed.manifest.id, action)))
      problems.push_back(action.plain + ": " + *refused);
  }
  return problems;
}

}  // namespace morvik::extensions
