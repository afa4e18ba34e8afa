#pragma once
// The desktop program's side of the extension host: the nineteen services every extension program,
// the loaders and the library reach the desktop program through, most of them thin adapters onto
// the desktop program's stores, several of them fixed refusals for what this host does not offer
// yet. The services hold only weak handles to the stores they use, so nothing of the extension
// system keeps them alive: once a store is gone, its operations answer their "closing" forms
// ("The IDE is closing.", nothing, an empty list). Safe from any thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extensions-host/extension_host.hpp"
#include "extensions-host/fetch.hpp"
#include "extensions-host/host_services.hpp"
#include "ide/actions/actions_registry.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class ProjectsStore;
struct ActionRuns;
struct ExtensionsStore;

// What the services reach, filled by the composition root.
struct HostServicesReach {
  // The extensions' own state: the data folder `person.json` lies in and the event log.
  std::weak_ptr<ExtensionsStore> extensions;
  std::weak_ptr<ActionRuns> action_runs;
  std::weak_ptr<ProjectsStore> projects;
  std::weak_ptr<SessionRegistry> sessions;
  // Hands words to a live session as `from` says them: what the delivery answers.
  std::function<std::expected<void, std::string>(const std::string& session, const std::string& from,
                                                 const std::string& words)>
      deliver;
  // The authorities a fetch trusts (tests give their own).
  extensions::FetchOptions fetch;
};

class DesktopHostServices final : public extensions::HostServices {
 public:
  explicit DesktopHostServices(HostServicesReach reach) : reach_(std::move(reach)) {}

  // The host the actions this object registers are run on; set once, right after the host is made.
  void attach(std::weak_ptr<extensions::ExtensionHost> host) { host_ = std::move(host); }

  std::string current_person_name() override;
  void post_event(extensions::HostEvent event) override;
  void report_failure(const std::string&, const std::string&) override {}
  std::optional<std::string> register_action(extensions::ExtensionActionRecord record) override;
  // Enters an action carried out by `run` itself, with no program host: the registry's refusal, or
  // "The IDE is closing.".
  std::optional<std::string> register_runner(extensions::ExtensionActionRecord record, ActionRunner run);
  void remove_action(const std::string& action_id) override;
  void remove_extension_actions(const std::string& extension) override;
  std::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, std::string> take_out_skills(
      const std::string& id, const std::string& repository) override;
  std::optional<std::string> action_owner(const std::string& action_id) override;
  std::vector<extensions::ProjectSummary> list_projects() override;
  std::expected<std::string, std::string> read_brain(const std::string& project, const std::string& view) override;
  std::optional<std::string> session_writing_in(const std::filesystem::path& folder) override;
  std::string start_agent_profiles(std::vector<extensions::AgentProfile> profiles) override;
  void extension_changed(const std::string&, bool) override {}
  std::expected<std::string, std::string> inbox_ask(const std::string& extension, const std::string& name,
                                                    const std::string& question,
                                                    const std::optional<std::string>& detail) override;
  std::expected<std::string, std::string> say_to_orchestrator(const std::string& extension,
                                                              const std::optional<extensions::SessionRef>& session,
                                                              const std::string& words,
                                                              const nlohmann::ordered_json& arguments) override;
  std::string run_ide_action(const std::string& action, const std::optional<extensions::SessionRef>& session) override;
  std::expected<extensions::ProcessOutput, extensions::HostError> run_process(
      extensions::ProcessRequest request) override;
  std::string start_agent_tool(extensions::AgentToolRequest request) override;
  std::string post_to_panel() override;
  std::expected<extensions::FetchAnswer, extensions::HostError> fetch_url(extensions::FetchRequest request) override;
  std::optional<std::string> folder_writer(const std::filesystem::path& repository) override;

 private:
  HostServicesReach reach_;
  std::weak_ptr<extensions::ExtensionHost> host_;
};

}  // namespace morvik::ide
