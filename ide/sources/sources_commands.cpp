/*
 * Answers three commands by turning JSON arguments into typed structs, calling the sources
 * functions and giving back JSON text or an error sentence. A fixed table pairs each name with a
 * closure that decodes the arguments first and runs its body only when that succeeds.
 * run_sources_command goes through the same table but starts from JSON text, which it parses
 * itself.
 */
#include "ide/sources/sources_commands.hpp"

#include <array>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "ide/sources/add_from_source.hpp"
#include "ide/sources/github_list.hpp"
#include "ide/sources/source_read.hpp"

namespace morvik::ide {

namespace {

using Answer = std::expected<std::string, std::string>;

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
};
struct ProjectArgs {
  std::string project;
};

const json::Record<ReadArgs>& read_args() {
  // Built on the first call and kept for the life of the program, so the reference handed out
  // stays valid; the language makes this first construction safe across threads.
  static const auto codec =
      json::Record<ReadArgs>("ReadArgs").field("project", &ReadArgs::project).field("input", &ReadArgs::input);
  return codec;
}
const json::Record<AddArgs>& add_args() {
  static const auto codec = json::Record<AddArgs>("AddArgs")
                                .field("project", &AddArgs::project)
                                .field("input", &AddArgs::input)
                                .field("into", &AddArgs::into, json::optional)
                                .field("account", &AddArgs::account, json::optional)
                                .field("keep", &AddArgs::keep, json::optional);
  return codec;
}
const json::Record<ProjectArgs>& project_args() {
  static const auto codec = json::Record<ProjectArgs>("ProjectArgs").field("project", &ProjectArgs::project);
  return codec;
}

template <class Args, class Body>
auto with_args(const json::Record<Args>& (*codec)(), std::string_view command, Body body) {
  // The closure keeps the codec as a function pointer and calls it only when the command runs.
  // `command` is kept as a view, so its text must outlive the closure; the table passes string
  // literals.
  return
      [codec, command, body](ProjectsContext& ctx, const json::Value& args, const CloneProgress& progress) -> Answer {
        auto read = json::read_args(codec(), args, command);
        if (!read) return std::unexpected(std::move(read.error()));
        return body(ctx, *read, progress);
      };
}

Answer repository_add_from(ProjectsContext& ctx, const AddArgs& a, const CloneProgress& progress) {
  // The keep choice starts empty because its text must be read first; when the caller sends none
  // it stays empty.
  AddFromSource request{a.project, a.input, a.into, a.account, std::nullopt};
  if (a.keep) {
    // A choice that cannot be read ends the command here, before any adding has begun.
    auto keep = read_keep_choice(*a.keep);
    if (!keep) return std::unexpected(std::move(keep.error()));
    request.keep = *keep;
  }
  auto added = add_repository_from_source(ctx, request, progress);
  if (!added) return std::unexpected(std::move(added.error()));
  return projects_with_arrival_json(*added);
}

const std::array<SourcesCommand, 3>& command_list() {
  // The count must match the rows: with fewer than three, the rest would be filled with an empty
  // name and an empty function, which throws when called.
  static const std::array<SourcesCommand, 3> commands{{
      {"source_read", with_args(read_args, "source_read",
                                [](ProjectsContext& ctx, const ReadArgs& a, const CloneProgress&) -> Answer {
                                  auto answer = read_source(ctx, a.project, a.input);
                                  if (!answer) return std::unexpected(std::move(answer.error()));
                                  return source_answer_json(*answer);
                                })},
      {"repository_add_from", with_args(add_args, "repository_add_from", repository_add_from)},
      {"github_repositories", with_args(project_args, "github_repositories",
                                        [](ProjectsContext& ctx, const ProjectArgs& a, const CloneProgress&) -> Answer {
                                          return github_repositories_json(list_github_repositories(ctx, a.project));
                                        })},
  }};
  return commands;
}

}  // namespace

std::span<const SourcesCommand> sources_commands() { return command_list(); }

std::expected<std::string, std::string> run_sources_command(ProjectsContext& ctx, std::string_view name,
                                                            std::string_view args_json, const CloneProgress& progress) {
  for (const SourcesCommand& command : sources_commands()) {
    if (command.name != name) continue;
    // Parsed only once the name has matched, so an unknown command is reported as such even when
    // its arguments are malformed. `args` stays in scope until the command returns, since the
    // command works on its root.
    auto args = json::parse(args_json, json::Keys::last_wins);
    if (!args) return std::unexpected("invalid args `args` for command `" + std::string(name) + "`: " + args.error());
    return command.run(ctx, args->root(), progress);
  }
  return std::unexpected("unknown command " + std::string(name));
}

}  // namespace morvik::ide
