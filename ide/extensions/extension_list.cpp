/*
 * Builds the installed-extension list as JSON and carries out requests to turn an extension on or
 * off or to remove it. Each entry point first asks for the running extension host and works
 * through it when there is one, else through the hostless helpers. A change made through the host
 * holds that host's lock for the one extension until the function returns, while listing alone
 * takes no such lock. After a successful on/off change the list is built afresh, so the caller
 * sees what was stored and not what was asked for.
 */
#include "ide/extensions/extension_list.hpp"

#include "common/clock.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/extension_actions.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-host/restart.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/validation/checks.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/extensions/hostless_extensions.hpp"
#include "ide/extensions/installed_extensions.hpp"

namespace morvik::ide {
namespace {

// What of an installed extension does not work in this host, in the room's words.
std::vector<std::string> host_waits(const extensions::InstalledExtension& installed,
                                    const extensions::HostProfile& profile,
                                    const std::optional<std::string>& withdrawn) {
  // Lines come in a fixed order: actions, panels, agents, then the withdrawal. One extension can
  // give several, so two panels on a host that draws none give two lines; an empty list means
  // nothing is held back.
  std::vector<std::string> lines;
  const auto& contributes = installed.manifest.contributes;
  for (const auto& action : contributes.actions) {
    if (auto run = extensions::resolve_run_target(contributes.actions, action.id); !run)
      lines.push_back(action.plain + ": " + run.error() + ".");
  }
  if (!profile.panels) {
    for (const auto& panel : contributes.panels)
      lines.push_back("The panel " + panel.title +
                      ": this host draws no panels, so it does not show here; its program and actions still work.");
  }
  if (!profile.agent_profiles) {
    for (const auto& agent : contributes.profiles)
      lines.push_back("The agent " + agent.id +
                      ": it is installed and can be read, but this host's orchestrator does not start agents from a "
                      "pack yet, so it cannot be started.");
  }
  if (withdrawn) lines.push_back("It no longer runs: " + *withdrawn);
  return lines;
}

// The same without an extension host: what needs the program host, and the panels' kept places.
std::vector<std::string> hostless_waits(const extensions::InstalledExtension& installed) {
  std::vector<std::string> lines;
  const auto& contributes = installed.manifest.contributes;
  for (const auto& action : contributes.actions) {
    // This path resolves with resolve_action_chain where host_waits uses resolve_run_target, and
    // it consults no host profile. The panels below are therefore listed unconditionally.
    if (auto run = extensions::resolve_action_chain(contributes.actions, action.id); !run)
      lines.push_back(action.plain + ": " + run.error() + ".");
  }
  for (const auto& panel : contributes.panels)
    lines.push_back("The panel " + panel.title + ": its place is kept (" + panel.placement +
                    "); its contents show once panels are built (EQ-078).");
  return lines;
}

}  // namespace

std::string extensions_list_json(const ExtensionsStore& store) {
  // A failure to get a host becomes a null pointer, which the choices below test. Holding the
  // shared pointer keeps the host alive while its profile and trust are in use.
  const auto host = running_extension_host(&store).value_or(nullptr);
  const auto& profile = host ? host->profile() : extensions::built_in_host_profile();
  std::string out = "[";
  for (const auto& installed : installed_extensions(store.folder)) {
    // The lookup takes the content hash as well as the id, and it needs the host's library trust.
    // Without a host nothing is reported as withdrawn.
    const auto withdrawn = host ? extensions::install_revocation(store.folder, host->library_trust,
                                                                 installed.manifest.id, installed.choices.content_hash)
                                : std::nullopt;
    // The text starts as "[" with size 1, so the first entry gets no comma and each later one
    // does: two entries give [{...},{...}].
    if (out.size() > 1) out += ",";
    out += R"({"manifest":)" + json::write_text(installed.manifest) + R"(,"choices":)" +
           json::write_text(installed.choices) + R"(,"enrolled":)" +
           json::write_text(extensions::read_enrolled_skills(store.folder, installed.manifest.id)) + R"(,"waits":)" +
           json::write_text(host ? host_waits(installed, profile, withdrawn) : hostless_waits(installed)) +
           R"(,"program":)" +
           (host ? json::write_text(extensions::extension_program_state(*host, installed))
                 : std::string(installed.manifest.is_program() ? R"({"state":"stopped"})" : "null")) +
           "}";
  }
  return out + "]";
}

std::expected<std::string, std::string> set_extension_enabled(ExtensionsStore& store, std::string_view id,
                                                              bool enabled) {
  auto running = running_extension_host(&store);
  if (!running) {
    if (auto done = set_enabled_without_host(store, id, enabled); !done) return std::unexpected(done.error());
    return extensions_list_json(store);
  }
  const std::shared_ptr<extensions::ExtensionHost> host = *running;
  const std::string name(id);
  // One change of this extension at a time, from the unloading of its program to its loading.
  const auto operation = host->operation_lock(name);
  // Declared after `operation`, so the mutex is released before that handle goes away.
  std::lock_guard one_at_a_time(*operation);
  (void)extensions::unload_extension(*host, name);
  auto installed = extensions::update_extension_choices(*host, name, enabled);
  if (!installed) return std::unexpected(installed.error());
  // Old actions are taken out in both directions. When turning on, this must come before
  // registering, because the registry refuses an id it already holds.
  host->services().remove_extension_actions(name);
  const extensions::Manifest& manifest = installed->manifest;
  extensions::HostEvent event;
  event.at = now_secs();
  event.kind = enabled ? "extension-enabled" : "extension-disabled";
  event.summary = manifest.name + " (" + name + ") was turned " + (enabled ? "on." : "off.");
  // A blank name leaves `by` as it was, so the event names nobody rather than a string of spaces.
  if (std::string person = host->services().current_person_name(); !text::trim_white_space(person).empty())
    event.by = std::move(person);
  std::optional<std::string> not_started;
  if (enabled) {
    (void)extensions::register_extension_programs(*host, *installed);
    // Recorded before the program is started, so the event stands even if loading fails. The
    // extension is then on without a running program, and the caller gets that sentence in place
    // of the list.
    host->services().post_event(std::move(event));
    if (manifest.is_program()) {
      if (auto loaded = extensions::load_extension(host, name); !loaded)
        not_started = manifest.name + " is on, but its program did not start: " + loaded.error();
    }
  } else {
    host->services().post_event(std::move(event));
  }
  if (not_started) return std::unexpected(*not_started);
  // Reads the extension back from the folder, so one that can no longer be loaded answers as not
  // installed instead of with a list.
  if (!extensions::load_installed_extension(host->extensions_folder(), id, host->profile(), host->desktop_checks()))
    return std::unexpected(extensions::not_installed(name));
  return extensions_list_json(store);
}

std::expected<std::string, std::string> remove_installed_extension(ExtensionsStore& store, std::string_view id) {
  auto host = running_extension_host(&store);
  if (!host) return remove_without_host(store, id);
  // set_extension_enabled takes this same lock for the same id, so a removal cannot begin between
  // its unloading and its loading.
  const auto operation = (*host)->operation_lock(id);
  std::lock_guard one_at_a_time(*operation);
  return extensions::remove_or_leave_waiting(**host, id, (*host)->services().current_person_name());
}

}  // namespace morvik::ide
