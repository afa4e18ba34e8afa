#include "ide/sources/sources_command_table.hpp"

#include "common/json/value.hpp"
#include "common/runtime/runtime.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/app/command_table.hpp"
#include "ide/sources/github_accounts.hpp"
#include "ide/sources/sources_commands.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

namespace {

// What the page hears of a clone as it goes: {"line": text} on its `onEvent` channel.
std::expected<CloneProgress, std::string> progress_channel(const CommandArgs& args, const CommandContext& ctx) {
  if (!args.has("onEvent")) return CloneProgress{};
  auto channel = ctx.channel(args);
  if (!channel) return std::unexpected(std::move(channel.error()));
  return [channel = *channel](std::string_view line) { channel.send(Json{{"line", std::string(line)}}); };
}

void answer(const SourcesCommand& command, const CommandArgs& args, CommandContext& ctx, const Responder& responder) {
  auto main = ctx.state<MainState>();
  if (!main) return responder.reject(std::string(k_project_list_unavailable));
  // A copy of the context for this call, with the accounts as they are now.
  ProjectsContext projects = main->projects_context;
  std::shared_ptr<AccountsStore> accounts = main->accounts ? main->accounts : ctx.state<AccountsStore>();
  if (accounts) use_github_accounts(projects, accounts);
  auto progress = progress_channel(args, ctx);
  if (!progress) return responder.reject(std::move(progress.error()));
  auto result = command.run(projects, args.tree(), *progress);
  if (result)
    responder.resolve_json(std::move(*result));
  else
    responder.reject(std::move(result.error()));
}

}  // namespace

void register_sources_commands(CommandTable& table) {
  for (const SourcesCommand& command : sources_commands()) {
    // These run git (a clone may take minutes) or `gh` without a time limit: they wait on the
    // blocking pool, not on a command task.
    table.set_async(command.name, [&command](CommandArgs args, CommandContext ctx, Responder responder) {
      auto work = [&command, args = std::move(args), ctx = std::move(ctx), responder]() mutable {
        try {
          answer(command, args, ctx, responder);
        } catch (...) {
          const std::string what = runtime::current_panic_text();
          runtime::on_task_panic(what);
          responder.reject(command.name == "repository_add_from"
                               ? "adding stopped unexpectedly: " + what
                               : "the command " + std::string(command.name) + " stopped unexpectedly: " + what);
        }
      };
      if (ctx.runtime() != nullptr)
        ctx.runtime()->spawn_blocking(std::move(work));
      else
        work();
    });
  }
}

}  // namespace morvik::ide
