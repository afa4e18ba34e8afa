#include "ide/projects/project_command_table.hpp"

#include "common/json/value.hpp"
#include "ide/app/command_table.hpp"
#include "ide/projects/project_commands.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

void register_projects_commands(CommandTable& table) {
  for (const ProjectsCommand& command : projects_commands()) {
    table.set(command.name, [run = command.run](const CommandArgs& args, CommandContext& ctx) -> CommandResult {
      auto main = ctx.state<MainState>();
      if (!main) return std::unexpected(std::string(k_project_list_unavailable));
      auto answer = run(main->projects_context, args.tree());
      if (!answer) return std::unexpected(std::move(answer.error()));
      return Json::parse(*answer);
    });
  }
}

}  // namespace morvik::ide
