/*
 * Connects command names to the project functions. Every handler but one follows the same path:
 * look up ProjectsContext in the command's state, answer the unavailable sentence when there is
 * none, then pass the decoded arguments to the function and return its answer unchanged. The
 * argument structs and their codecs settle which keys are read; checks on the values are left to
 * the functions called. The handlers capture nothing, so they hold no state between calls.
 */
#include "ide/projects/project_command_table.hpp"

#include "ide/command/registry.hpp"
#include "ide/projects/private_history.hpp"
#include "ide/projects/project_commands.hpp"
#include "ide/projects/project_start.hpp"

namespace morvik::ide {
namespace {

// The lambdas need this as an explicit return type: they return std::unexpected on one path and
// the function's answer on the other, and the compiler could not deduce one type from both.
template <class T>
using Answer = std::expected<T, std::string>;

// Shared by four commands, so a new field here would affect create, remove, records and
// folder_suggest alike.
struct NameArgs {
  std::string name;
};
struct ArchiveArgs {
  std::string name;
  // The initializer covers a freshly built struct; the codec registers the key without
  // json::defaulted, as it does for name.
  bool away = false;
};
struct RecordsSetArgs {
  std::string name;
  // An absent folder stays distinct from an empty string and reaches project_records_set as
  // nullopt.
  std::optional<std::string> folder;
};
struct RepositoryArgs {
  std::string project;
  std::string path;
};
struct UsesArgs {
  std::string project;
  std::string path;
  std::vector<std::string> uses;
};
struct StartArgs {
  std::string name;
  std::optional<std::string> folder;
  // Taken as plain text; the table passes it to project_start without checking it.
  std::string keep;
};
struct PathArgs {
  std::string path;
};

// Each codec is built on the first call and lives until the program ends, so the returned
// reference stays valid. The Tag's type picks the overload, and argument-dependent lookup can find
// it from generic code because the struct is in the same namespace.
const json::Record<NameArgs>& json_codec(json::Tag<NameArgs>) {
  static const auto codec = json::Record<NameArgs>("NameArgs").field("name", &NameArgs::name);
  return codec;
}
const json::Record<ArchiveArgs>& json_codec(json::Tag<ArchiveArgs>) {
  static const auto codec =
      json::Record<ArchiveArgs>("ArchiveArgs").field("name", &ArchiveArgs::name).field("away", &ArchiveArgs::away);
  return codec;
}
const json::Record<RecordsSetArgs>& json_codec(json::Tag<RecordsSetArgs>) {
  static const auto codec = json::Record<RecordsSetArgs>("RecordsSetArgs")
                                .field("name", &RecordsSetArgs::name)
                                .field("folder", &RecordsSetArgs::folder, json::optional);
  return codec;
}
const json::Record<RepositoryArgs>& json_codec(json::Tag<RepositoryArgs>) {
  static const auto codec = json::Record<RepositoryArgs>("RepositoryArgs")
                                .field("project", &RepositoryArgs::project)
                                .field("path", &RepositoryArgs::path);
  return codec;
}
const json::Record<UsesArgs>& json_codec(json::Tag<UsesArgs>) {
  static const auto codec = json::Record<UsesArgs>("UsesArgs")
                                .field("project", &UsesArgs::project)
                                .field("path", &UsesArgs::path)
                                .field("uses", &UsesArgs::uses);
  return codec;
}
const json::Record<StartArgs>& json_codec(json::Tag<StartArgs>) {
  static const auto codec = json::Record<StartArgs>("StartArgs")
                                .field("name", &StartArgs::name)
                                .field("folder", &StartArgs::folder, json::optional)
                                .field("keep", &StartArgs::keep);
  return codec;
}
const json::Record<PathArgs>& json_codec(json::Tag<PathArgs>) {
  static const auto codec = json::Record<PathArgs>("PathArgs").field("path", &PathArgs::path);
  return codec;
}

// std::unexpected converts to a std::expected of any value type with this error type, so one
// helper serves handlers with different answers.
std::unexpected<std::string> unavailable() { return std::unexpected(std::string(k_project_list_unavailable)); }

}  // namespace

// The strings are the names callers send, so renaming one breaks them.
void register_projects_commands(CommandRegistry& commands) {
  commands.add("projects_list", [](CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return projects_list(*projects);
  });
  commands.add("project_create", [](const NameArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return project_create(*projects, a.name);
  });
  commands.add("project_archive", [](const ArchiveArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return project_archive(*projects, a.name, a.away);
  });
  commands.add("project_remove", [](const NameArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return project_remove(*projects, a.name);
  });
  commands.add("project_records", [](const NameArgs& a, CommandContext& ctx) -> Answer<RecordsLocation> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return project_records(*projects, a.name);
  });
  commands.add("project_records_set", [](const RecordsSetArgs& a, CommandContext& ctx) -> Answer<RecordsLocation> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return project_records_set(*projects, a.name, a.folder);
  });
  commands.add("repository_add", [](const RepositoryArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return repository_add(*projects, a.project, a.path);
  });
  commands.add("repository_remove", [](const RepositoryArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return repository_remove(*projects, a.project, a.path);
  });
  commands.add("repository_uses", [](const UsesArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return repository_uses(*projects, a.project, a.path, a.uses);
  });
  // A handler without an argument struct takes the context alone.
  commands.add("projects_recent", [](CommandContext& ctx) -> Answer<std::vector<RecentProject>> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return projects_recent(*projects);
  });
  // The one handler that needs no ProjectsContext, so its context is unnamed and it answers even
  // when that state is absent.
  commands.add("project_folder_suggest", [](const NameArgs& a, CommandContext&) -> Answer<FolderSuggestion> {
    return project_folder_suggest(a.name);
  });
  commands.add("project_start", [](const StartArgs& a, CommandContext& ctx) -> Answer<ProjectsAndArrival> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return project_start(*projects, a.name, a.folder, a.keep);
  });
  // The path is not compared with the project list, so a folder outside the list can be given a
  // history too.
  commands.add("history_start", [](const PathArgs& a, CommandContext& ctx) -> Answer<ProjectsAnswer> {
    auto projects = ctx.state<ProjectsContext>();
    if (!projects) return unavailable();
    return history_start(*projects, a.path);
  });
}

}  // namespace morvik::ide
