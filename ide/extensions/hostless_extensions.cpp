/*
 * Registers an extension's actions on the shared DesktopHostServices, and changes or deletes its
 * folder directly through ExtensionsStore. Both kinds of change load the extension first and
 * record an event last, so one that fails leaves no event. Turning an extension on or off writes
 * the choice to disk before the registered actions are touched. Removing goes from skills to
 * actions to folder. files_lock covers the write or the deletion, and is released before the event
 * is recorded.
 */
#include "ide/extensions/hostless_extensions.hpp"

#include <algorithm>

#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/host_services.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/projects/person.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::ide {
namespace {

std::optional<extensions::InstalledExtension> load_installed(const ExtensionsStore& store, std::string_view id) {
  return extensions::load_installed_extension(store.folder, id, extensions::built_in_host_profile(),
                                              desktop_manifest_dialect());
}

// Records `kind` with `summary` in the person's name, when they have one.
void record_change(const ExtensionsStore& store, std::string kind, std::string summary) {
  if (!store.events) return;
  Event event = new_event(std::move(kind), std::move(summary));
  // A blank name leaves `by` unset instead of storing an empty one.
  if (std::string by = text::trimmed(person_name(store.data_folder)); !by.empty()) event.by = std::move(by);
  store.events->record(event);
}

std::shared_ptr<DesktopHostServices> services_of(const ExtensionsStore& store) {
  const auto* held = store.desktop_services.get();
  // Hands out a share of ownership, so the services stay alive through the caller's work; null
  // means none are set on the store.
  return held ? *held : nullptr;
}

}  // namespace

std::vector<std::string> register_extension_actions(const std::shared_ptr<DesktopHostServices>& services,
                                                    const extensions::InstalledExtension& installed) {
  std::vector<std::string> problems;
  // Whether the extension is enabled is not looked at here; callers must check that before
  // registering.
  if (!services || !installed.choices.granted.actions_register) return problems;
  const extensions::Manifest& manifest = installed.manifest;
  const auto& actions = manifest.contributes.actions;
  for (const auto& action : actions) {
    // Follows hand-overs through the whole list. If a hands over to b and b back to a, neither
    // resolves: each gets a problem line and the loop goes on to the next action.
    auto run = extensions::resolve_action_chain(actions, action.id);
    if (!run) {
      problems.push_back(action.plain + ": " + run.error() + ".");
      continue;
    }
    ActionRunner runner;
    if (const auto* say = std::get_if<extensions::RunSay>(&*run)) {
      // The runner is kept in the registry after this call, so it holds its own copies of the name
      // and words and a share of the services, with no reference into `installed`.
      runner = [services, name = manifest.name, words = say->text](const std::optional<extensions::SessionRef>& session,
                                                                   const nlohmann::ordered_json& arguments) {
        return services->say_to_orchestrator(name, session, words, arguments);
      };
    } else {
      runner = [services, own = std::get<extensions::RunAction>(*run).id](
                   const std::optional<extensions::SessionRef>& session,
                   const nlohmann::ordered_json&) -> std::expected<std::string, std::string> {
        // The text saying how the IDE's own action is done comes back as the runner's error value,
        // so a caller does not take it for a finished run. The arguments are not used.
        return std::unexpected(services->run_ide_action(own, session));
      };
    }
    if (auto refused =
            services->register_runner(extensions::new_extension_action_record(manifest.id, action), std::move(runner)))
      problems.push_back(action.plain + ": " + *refused);
  }
  return problems;
}

std::expected<void, std::string> set_enabled_without_host(ExtensionsStore& store, std::string_view id, bool enabled) {
  const std::string wanted(id);
  std::optional<extensions::InstalledExtension> installed;
  {
    // Loading and writing share one hold of the lock, so another holder cannot change the choices
    // between the two and have its change overwritten.
    auto held = store.files_lock.lock();
    if (!held) return std::unexpected(std::string("the extensions are unavailable"));
    installed = load_installed(store, id);
    if (!installed) return std::unexpected(extensions::not_installed(wanted));
    installed->choices.enabled = enabled;
    // A failed write returns before the registry and the event log are touched, so both still
    // match the choice on disk.
    if (auto written = fs::write_file_atomic(store.folder / wanted / "choices.json",
                                             extensions::serialize_installed_record(installed->choices));
        !written)
      return std::unexpected(written.error().sentence());
  }
  const auto services = services_of(store);
  // Taken away in both cases, so turning on an extension that is already on does not register its
  // actions on top of the old ones.
  if (services) services->remove_extension_actions(wanted);
  if (enabled) (void)register_extension_actions(services, *installed);
  record_change(store, enabled ? "extension-enabled" : "extension-disabled",
                installed->manifest.name + " (" + wanted + ") was turned " + (enabled ? "on." : "off."));
  return {};
}

std::expected<std::string, std::string> remove_without_host(ExtensionsStore& store, std::string_view id) {
  const std::string wanted(id);
  const auto installed = load_installed(store, id);
  if (!installed) return std::unexpected(extensions::not_installed(wanted));
  const std::string& name = installed->manifest.name;
  std::string answer = "Removed " + name + ".";
  std::vector<std::string> repositories;
  for (const auto& record : extensions::read_enrolled_skills(store.folder, id))
    repositories.push_back(record.repository);
  // std::unique drops only neighbouring duplicates, hence the sort: records for b, a, b become a,
  // b, and each repository gets one take-out.
  std::ranges::sort(repositories);
  repositories.erase(std::unique(repositories.begin(), repositories.end()), repositories.end());
  const auto services = services_of(store);
  for (const auto& repository : repositories) {
    // Missing services stop the removal only when there are skills to take out; without enrolled
    // skills the loop does not run.
    if (!services) return std::unexpected(name + " was not removed: the IDE is closing.");
    auto out = services->take_out_skills(wanted, repository);
    if (!out) return std::unexpected(name + " was not removed: " + out.error());
    answer += " " + extensions::take_out_summary(out->first, out->second, repository);
  }
  if (services) services->remove_extension_actions(wanted);
  {
    auto held = store.files_lock.lock();
    if (!held) return std::unexpected(std::string("the extensions are unavailable"));
    const std::filesystem::path folder = store.folder / wanted;
    std::error_code error;
    // The load above ran without the lock, so the folder may have gone since; it is looked for
    // again before deleting.
    if (!std::filesystem::is_directory(folder, error)) return std::unexpected(extensions::not_installed(wanted));
    if (auto removed = platform::remove_tree(folder); !removed)
      return std::unexpected(folder.string() + " could not be removed (" + text::os_error_text(removed.error().error) +
                             ").");
  }
  record_change(store, "extension-removed", name + " (" + wanted + ") was removed.");
  return answer;
}

}  // namespace morvik::ide
