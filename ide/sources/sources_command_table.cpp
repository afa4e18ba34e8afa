#include "ide/sources/sources_command_table.hpp"

#include "ide/accounts/accounts_store.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/sources/add_from_source.hpp"
#include "ide/sources/github_accounts.hpp"
#include "ide/sources/github_list.hpp"
#include "ide/sources/source_read.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

struct ReadArgs {
  std::string project;
  std::string input;
};
struct AddArgs {
  std::string project;
  std::string input;
  std::optional<std::string> into;
  std::optional<std::string> account;
  std::optional<std::string> keep;
  std::optional<ChannelRef> on_event;
};

const json::Record<ReadArgs>& json_codec(json::Tag<ReadArgs>) {
  static const auto codec =
      json::Record<ReadArgs>("ReadArgs").field("project", &ReadArgs::project).field("input", &ReadArgs::input);
  return codec;
}
const json::Record<AddArgs>& json_codec(json::Tag<AddArgs>) {
  static const auto codec = json::Record<AddArgs>("AddArgs")
                                .field("project", &AddArgs::project)
                                .field("input", &AddArgs::input)
                                .field("into", &AddArgs::into, json::optional)
                                .field("account", &AddArgs::account, json::optional)
                                .field("keep", &AddArgs::keep, json::optional)
                                .field("onEvent", &AddArgs::on_event, json::optional);
  return codec;
}

// A copy of the projects context for one call, with git and `gh` put under the person's GitHub
// accounts as they are now.
Answer<ProjectsContext> projects_with_accounts(const CommandContext& ctx) {
  auto projects = ctx.state<ProjectsContext>();
  if (!projects) return std::unexpected(std::string(k_project_list_unavailable));
  ProjectsContext copy = *projects;
  if (auto accounts = ctx.state<AccountsStore>()) use_github_accounts(copy, accounts);
  return copy;
}

// What the page hears of a clone as it goes: {"line": text} on its `onEvent` channel.
struct ProgressLine {
  std::string line;
};
const json::Record<ProgressLine>& json_codec(json::Tag<ProgressLine>) {
  static const auto codec = json::Record<ProgressLine>("ProgressLine").field("line", &ProgressLine::line);
  return codec;
}

Answer<SourceAnswer> source_read(const ReadArgs& a, CommandContext& ctx) {
  auto projects = projects_with_accounts(ctx);
  if (!projects) return std::unexpected(std::move(projects.error()));
  return read_source(*projects, a.project, a.input);
}

Answer<ProjectsAndArrival> repository_add_from(const AddArgs& a, CommandContext& ctx) {
  auto projects = projects_with_accounts(ctx);
  if (!projects) return std::unexpected(std::move(projects.error()));
  AddFromSource request{a.project, a.input, a.into, a.account, std::nullopt};
  if (a.keep) {
    auto keep = read_keep_choice(*a.keep);
    if (!keep) return std::unexpected(std::move(keep.error()));
    request.keep = *keep;
  }
  CloneProgress progress;
  if (a.on_event) {
    progress = [channel = ctx.channel(*a.on_event)](std::string_view line) {
      channel.send(ProgressLine{std::string(line)});
    };
  }
  return add_repository_from_source(*projects, request, progress);
}

Answer<GitHubRepositories> github_repositories(const ProjectArgs& a, CommandContext& ctx) {
  auto projects = projects_with_accounts(ctx);
  if (!projects) return std::unexpected(std::move(projects.error()));
  return list_github_repositories(*projects, a.project);
}

}  // namespace

void register_sources_commands(CommandRegistry& commands) {
  // These run git (a clone may take minutes) or `gh` without a time limit: they wait on the
  // blocking pool, not on a command task.
  commands.add("source_read", source_read, {.work = Work::blocking});
  commands.add("repository_add_from", repository_add_from, {.work = Work::blocking, .stopped = "adding"});
  commands.add("github_repositories", github_repositories, {.work = Work::blocking});
}

}  // namespace morvik::ide
