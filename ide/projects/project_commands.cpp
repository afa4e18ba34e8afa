#include "ide/projects/project_commands.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/inbox/person.hpp"
#include "ide/landing/done_by_hand.hpp"
#include "ide/permissions/permissions_path.hpp"
#include "ide/projects/private_history.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/project_start.hpp"

namespace morvik::ide {
namespace fs = std::filesystem;

namespace {

ProjectsAnswer answer_of(ProjectsContext& ctx, const std::expected<ProjectList, std::string>& list) {
  return project_repository_states(ctx.store->file(), list);
}

// `{"key": text}` as a JSON object's text.
std::string one_member_object(std::string_view key, std::string_view value) {
  json::Writer w;
  w.begin_object();
  w.key(key);
  w.string(value);
  w.end_object();
  return w.take();
}

void mark_done_by_hand(ProjectsContext& ctx, std::string_view project, std::string_view action,
                       const std::string& arguments) {
  if (!ctx.events) return;
  record_done_by_hand(*ctx.events, ctx.data_folder, std::string(project), std::nullopt, action, arguments, *ctx.clock);
}

// Replaces one project's member under the change protocol.
template <class Member>
std::expected<ProjectList, std::string> set_project_member(ProjectsContext& ctx, std::string_view name,
                                                           Member Project::*member, const Member& value) {
  return ctx.store->change([&](ProjectList& list) -> std::expected<void, std::string> {
    auto it = std::find_if(list.begin(), list.end(), [&](const Project& p) { return p.name == name; });
    if (it == list.end()) return std::unexpected(no_project_called(name));
    (*it).*member = value;
    return {};
  });
}

}  // namespace

ProjectsAnswer projects_list(ProjectsContext& ctx) { return answer_of(ctx, ctx.store->projects_snapshot()); }

std::expected<ProjectsAnswer, std::string> project_create(ProjectsContext& ctx, std::string_view name) {
  auto added = add_project_to_list(ctx, name);
  if (!added) return std::unexpected(std::move(added.error()));
  const std::string trimmed(text::trim_white_space(name));
  mark_done_by_hand(ctx, trimmed, "project.create", one_member_object("name", trimmed));
  return answer_of(ctx, added);
}

ProjectsAnswer project_archive(ProjectsContext& ctx, std::string_view name, bool away) {
  std::optional<Archived> archived;
  if (away) archived = Archived{unix_seconds(ctx.clock->wall_now()), person_name(ctx.data_folder)};
  return answer_of(ctx, set_project_member(ctx, name, &Project::archived, archived));
}

std::expected<ProjectsAnswer, std::string> project_remove(ProjectsContext& ctx, std::string_view name) {
  auto removed = remove_project_from_list(ctx, name);
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (ctx.forget_room_layouts) ctx.forget_room_layouts(name);
  std::error_code ignored;
  fs::remove(project_permissions_path(ctx.data_folder, name), ignored);
  return answer_of(ctx, removed);
}

std::expected<RecordsLocation, std::string> project_records(ProjectsContext& ctx, std::string_view name) {
  return project_records_folder(*ctx.store, ctx.data_folder, name);
}

std::expected<RecordsLocation, std::string> project_records_set(ProjectsContext& ctx, std::string_view name,
                                                                const std::optional<std::string>& folder) {
  std::optional<RecordsFolder> records;
  if (folder) {
    const std::uint64_t at = unix_seconds(ctx.clock->wall_now());
    std::string by = person_name(ctx.data_folder);
    std::error_code error;
    if (!fs::is_directory(fs::path(*folder), error)) {
      return std::unexpected(*folder + " is not a folder on this computer.");
    }
    records = RecordsFolder{*folder, at, std::move(by)};
  }
  auto changed = set_project_member(ctx, name, &Project::records, records);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return project_records_folder_in(*changed, ctx.data_folder, name);
}

std::expected<ProjectsAnswer, std::string> repository_add(ProjectsContext& ctx, std::string_view project,
                                                          std::string_view path) {
  auto added = add_repository_to_project(ctx, project, path);
  if (!added) return std::unexpected(std::move(added.error()));
  mark_done_by_hand(ctx, project, "repository.add", one_member_object("source", path));
  return answer_of(ctx, std::move(added->first));
}

std::expected<ProjectsAnswer, std::string> repository_remove(ProjectsContext& ctx, std::string_view project,
                                                             std::string_view path) {
  auto removed = remove_repository_from_project(ctx, project, path);
  if (!removed) return std::unexpected(std::move(removed.error()));
  mark_done_by_hand(ctx, project, "repository.remove", one_member_object("repository", path));
  return answer_of(ctx, removed);
}

std::expected<ProjectsAnswer, std::string> repository_uses(ProjectsContext& ctx, std::string_view project,
                                                           std::string_view path, std::vector<std::string> uses) {
  auto changed = set_repository_uses(ctx, project, path, std::move(uses));
  if (!changed) return std::unexpected(std::move(changed.error()));
  return answer_of(ctx, changed);
}

std::vector<RecentProject> projects_recent(ProjectsContext& ctx) {
  auto projects = ctx.store->projects_snapshot();
  if (!projects) return {};
  std::vector<RecentProject> recent;
  recent.reserve(projects->size());
  // Which projects an event's name or repository path points at, so each event is looked at once.
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
  std::unordered_map<std::string, std::vector<std::size_t>> by_repository;
  for (std::size_t i = 0; i < projects->size(); ++i) {
    const Project& p = (*projects)[i];
    recent.push_back({p.name, std::nullopt, std::nullopt});
    by_name[p.name].push_back(i);
    for (const Repository& r : p.repositories) {
      std::vector<std::size_t>& owners = by_repository[morvik::fs::path_key(r.path)];
      if (owners.empty() || owners.back() != i) owners.push_back(i);
    }
  }
  const std::vector<Event> events = ctx.events ? events_since(*ctx.events, 0) : std::vector<Event>{};
  std::vector<const Event*> latest(projects->size(), nullptr);
  std::vector<std::size_t> counted;
  for (const Event& e : events) {
    counted.clear();
    if (e.project) {
      if (auto it = by_name.find(*e.project); it != by_name.end()) counted = it->second;
    }
    if (e.repository) {
      if (auto it = by_repository.find(morvik::fs::path_key(*e.repository)); it != by_repository.end()) {
        counted.insert(counted.end(), it->second.begin(), it->second.end());
      }
    }
    for (std::size_t i : counted) {
      if (latest[i] == nullptr || e.at >= latest[i]->at) latest[i] = &e;
    }
  }
  for (std::size_t i = 0; i < recent.size(); ++i) {
    if (latest[i] == nullptr) continue;
    recent[i].last_at = latest[i]->at;
    recent[i].last = latest[i]->summary;
  }
  std::stable_sort(recent.begin(), recent.end(), [](const RecentProject& a, const RecentProject& b) {
    if (!b.last_at) return a.last_at.has_value();
    return a.last_at && *a.last_at > *b.last_at;
  });
  return recent;
}

std::string records_location_json(const RecordsLocation& location) {
  json::Writer w;
  w.begin_object();
  w.key("folder");
  w.string(location.folder);
  w.key("chosen");
  w.boolean(location.chosen);
  w.end_object();
  return w.take();
}

std::string recent_projects_json(const std::vector<RecentProject>& recent) {
  json::Writer w;
  w.begin_array();
  for (const RecentProject& r : recent) {
    w.begin_object();
    w.key("name");
    w.string(r.name);
    w.key("lastAt");
    json::write(w, r.last_at);
    w.key("last");
    json::write(w, r.last);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

namespace {

struct NameArgs {
  std::string name;
};
struct ArchiveArgs {
  std::string name;
  bool away = false;
};
struct RecordsSetArgs {
  std::string name;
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
  std::string keep;
};
struct PathArgs {
  std::string path;
};

const json::Record<StartArgs>& start_args() {
  static const auto codec = json::Record<StartArgs>("StartArgs")
                                .field("name", &StartArgs::name)
                                .field("folder", &StartArgs::folder, json::optional)
                                .field("keep", &StartArgs::keep);
  return codec;
}
const json::Record<PathArgs>& path_args() {
  static const auto codec = json::Record<PathArgs>("PathArgs").field("path", &PathArgs::path);
  return codec;
}

const json::Record<NameArgs>& name_args() {
  static const auto codec = json::Record<NameArgs>("NameArgs").field("name", &NameArgs::name);
  return codec;
}
const json::Record<ArchiveArgs>& archive_args() {
  static const auto codec =
      json::Record<ArchiveArgs>("ArchiveArgs").field("name", &ArchiveArgs::name).field("away", &ArchiveArgs::away);
  return codec;
}
const json::Record<RecordsSetArgs>& records_set_args() {
  static const auto codec = json::Record<RecordsSetArgs>("RecordsSetArgs")
                                .field("name", &RecordsSetArgs::name)
                                .field("folder", &RecordsSetArgs::folder, json::optional);
  return codec;
}
const json::Record<RepositoryArgs>& repository_args() {
  static const auto codec = json::Record<RepositoryArgs>("RepositoryArgs")
                                .field("project", &RepositoryArgs::project)
                                .field("path", &RepositoryArgs::path);
  return codec;
}
const json::Record<UsesArgs>& uses_args() {
  static const auto codec = json::Record<UsesArgs>("UsesArgs")
                                .field("project", &UsesArgs::project)
                                .field("path", &UsesArgs::path)
                                .field("uses", &UsesArgs::uses);
  return codec;
}

using Answer = std::expected<std::string, std::string>;

Answer as_json(const std::expected<ProjectsAnswer, std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return projects_answer_json(*answer);
}

Answer as_json(const std::expected<RecordsLocation, std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return records_location_json(*answer);
}

// Reads the arguments with `codec` and hands them to `body`.
template <class Args, class Body>
auto with_args(const json::Record<Args>& (*codec)(), std::string_view command, Body body) {
  return [codec, command, body](ProjectsContext& ctx, const json::Value& args) -> Answer {
    auto read = json::read_args(codec(), args, command);
    if (!read) return std::unexpected(std::move(read.error()));
    return body(ctx, *read);
  };
}

const std::array<ProjectsCommand, 13>& command_list() {
  static const std::array<ProjectsCommand, 13> commands{{
      {"projects_list",
       [](ProjectsContext& ctx, const json::Value&) -> Answer { return projects_answer_json(projects_list(ctx)); }},
      {"project_create",
       with_args(name_args, "project_create",
                 [](ProjectsContext& ctx, const NameArgs& a) { return as_json(project_create(ctx, a.name)); })},
      {"project_archive", with_args(archive_args, "project_archive",
                                    [](ProjectsContext& ctx, const ArchiveArgs& a) -> Answer {
                                      return projects_answer_json(project_archive(ctx, a.name, a.away));
                                    })},
      {"project_remove",
       with_args(name_args, "project_remove",
                 [](ProjectsContext& ctx, const NameArgs& a) { return as_json(project_remove(ctx, a.name)); })},
      {"project_records",
       with_args(name_args, "project_records",
                 [](ProjectsContext& ctx, const NameArgs& a) { return as_json(project_records(ctx, a.name)); })},
      {"project_records_set", with_args(records_set_args, "project_records_set",
                                        [](ProjectsContext& ctx, const RecordsSetArgs& a) {
                                          return as_json(project_records_set(ctx, a.name, a.folder));
                                        })},
      {"repository_add", with_args(repository_args, "repository_add",
                                   [](ProjectsContext& ctx, const RepositoryArgs& a) {
                                     return as_json(repository_add(ctx, a.project, a.path));
                                   })},
      {"repository_remove", with_args(repository_args, "repository_remove",
                                      [](ProjectsContext& ctx, const RepositoryArgs& a) {
                                        return as_json(repository_remove(ctx, a.project, a.path));
                                      })},
      {"repository_uses", with_args(uses_args, "repository_uses",
                                    [](ProjectsContext& ctx, const UsesArgs& a) {
                                      return as_json(repository_uses(ctx, a.project, a.path, a.uses));
                                    })},
      {"projects_recent",
       [](ProjectsContext& ctx, const json::Value&) -> Answer { return recent_projects_json(projects_recent(ctx)); }},
      {"project_folder_suggest", with_args(name_args, "project_folder_suggest",
                                           [](ProjectsContext&, const NameArgs& a) -> Answer {
                                             return folder_suggestion_json(project_folder_suggest(a.name));
                                           })},
      {"project_start", with_args(start_args, "project_start",
                                  [](ProjectsContext& ctx, const StartArgs& a) -> Answer {
                                    auto started = project_start(ctx, a.name, a.folder, a.keep);
                                    if (!started) return std::unexpected(std::move(started.error()));
                                    return projects_with_arrival_json(*started);
                                  })},
      {"history_start",
       with_args(path_args, "history_start",
                 [](ProjectsContext& ctx, const PathArgs& a) { return as_json(history_start(ctx, a.path)); })},
  }};
  return commands;
}

}  // namespace

std::span<const ProjectsCommand> projects_commands() { return command_list(); }

std::expected<std::string, std::string> run_projects_command(ProjectsContext& ctx, std::string_view name,
                                                             std::string_view args_json) {
  for (const ProjectsCommand& command : projects_commands()) {
    if (command.name != name) continue;
    auto args = json::parse(args_json, json::Keys::last_wins);
    if (!args) return std::unexpected("invalid args `args` for command `" + std::string(name) + "`: " + args.error());
    return command.run(ctx, args->root());
  }
  return std::unexpected("unknown command " + std::string(name));
}

}  // namespace morvik::ide
