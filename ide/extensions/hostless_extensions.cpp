#include "ide/extensions/hostless_extensions.hpp"

#include "extensions-host/loading.hpp"
#include "ide/extensions/host_services.hpp"

namespace morvik::ide {

std::vector<std::string> register_extension_actions(const std::shared_ptr<DesktopHostServices>& services,
                                                    const extensions::InstalledExtension& installed) {
  std::vector<std::string> problems;
  if (!services || !installed.choices.granted.actions_register) return problems;
  const extensions::Manifest& manifest = installed.manifest;
  const auto& actions = manifest.contributes.actions;
  for (const auto& action : actions) {
    auto run = extensions::resolve_action_chain(actions, action.id);
    if (!run) {
      problems.push_back(action.plain + ": " + run.error() + ".");
      continue;
    }
    ActionRunner runner;
    if (const auto* say = std::get_if<extensions::RunSay>(&*run)) {
      runner = [services, name = manifest.name, words = say->text](const std::optional<extensions::SessionRef>& session,
                                                                   const nlohmann::ordered_json& arguments) {
        return services->say_to_orchestrator(name, session, words, arguments);
      };
    } else {
      runner = [services, own = std::get<extensions::RunAction>(*run).id](
                   const std::optional<extensions::SessionRef>& session,
                   const nlohmann::ordered_json&) -> std::expected<std::string, std::string> {
        return std::unexpected(services->run_ide_action(own, session));
      };
    }
    if (auto refused =
            services->register_runner(extensions::new_extension_action_record(manifest.id, action), std::move(runner)))
      problems.push_back(action.plain + ": " + *refused);
  }
  return problems;
}

}  // namespace morvik::ide
