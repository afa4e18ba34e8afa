#include "ide/sources/sources_command_table.hpp"

#include "common/json/value.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/app/command_table.hpp"
#include "ide/app/main_state.hpp"
#include "ide/sources/github_accounts.hpp"
#include "ide/sources/sources_commands.hpp"

namespace morvik::ide {

void register_sources_commands(CommandTable& table) {
  for (const SourcesCommand& command : sources_commands()) {
    table.set(command.name, [run = command.run](const CommandArgs& args, CommandContext& ctx) -> CommandResult {
      auto main = ctx.state<MainState>();
      if (!main) return std::unexpected(std::string(k_project_list_unavailable));
      // A copy of the context for this call, with the accounts as they are now.
      ProjectsContext projects = main->projects_context;
      std::shared_ptr<AccountsStore> accounts = main->accounts ? main->accounts : ctx.state<AccountsStore>();
      if (accounts) use_github_accounts(projects, accounts);
      CloneProgress progress;
      if (args.has("onEvent")) {
        auto channel = ctx.channel(args);
        if (!channel) return std::unexpected(std::move(channel.error()));
        progress = [channel = *channel](std::string_view line) { channel.send(Json{{"line", std::string(line)}}); };
      }
      auto answer = run(projects, args.tree(), progress);
      if (!answer) return std::unexpected(std::move(answer.error()));
      return Json::parse(*answer);
    });
  }
}

}  // namespace morvik::ide
