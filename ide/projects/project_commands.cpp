/*
 * Turns each project command into a read or an edit of the list in the context's store, and mostly
 * answers with that list and the state of its repositories. An edit runs through the store's
 * change call, either here for one member or in the project_edits functions. The follow-ups run
 * only once it has succeeded: the mark in the event log, the forgotten layouts, the deleted
 * permissions file. A refusal travels as text, which becomes either the command's error or the
 * answer's `problem`. The recent projects join a snapshot of the list with the event log in
 * memory.
 */
#include "ide/projects/project_commands.hpp"

#include <algorithm>
#include <unordered_map>

#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_commands.hpp"
#include "ide/projects/permissions_path.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/private_history.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/project_start.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// Takes a failed list as readily as a good one: the error text comes out as the answer's
// `problem`, with no projects beside it. Commands that have no error of their own report a refusal
// this way.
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

// Does nothing unless both the event log and the hook are set. Callers reach it only after the
// edit has succeeded, which keeps refused commands out of the log.
void mark_done_by_hand(ProjectsContext& ctx, std::string_view project, std::string_view action,
                       const std::string& arguments) {
  if (!ctx.events || !ctx.done_by_hand) return;
  ctx.done_by_hand(*ctx.events, ctx.data_folder, std::string(project), std::nullopt, action, arguments, *ctx.clock);
}

// Replaces one project's member under the change protocol.
template <class Member>
std::expected<ProjectList, std::string> set_project_member(ProjectsContext& ctx, std::string_view name,
                                                           Member Project::*member, const Member& value) {
  // The match is exact, case included, and an error returned from the callback becomes the result
  // of the whole change. The value is written even when it equals the old one, so such an edit
  // still rewrites the file.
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
  // The list trims the name for itself but does not hand the result back, so the same trim is
  // repeated here: for "  Shop " the log has to say "Shop", the name the list holds.
  const std::string trimmed(text::trim_white_space(name));
  mark_done_by_hand(ctx, trimmed, "project.create", one_member_object("name", trimmed));
  return answer_of(ctx, added);
}

ProjectsAnswer project_archive(ProjectsContext& ctx, std::string_view name, bool away) {
  // Left empty, this clears the mark, so bringing a project back is the same member write as
  // putting it away. Archiving twice replaces the time and the person.
  std::optional<Archived> archived;
  if (away) archived = Archived{unix_seconds(ctx.clock->wall_now()), person_name(ctx.data_folder)};
  return answer_of(ctx, set_project_member(ctx, name, &Project::archived, archived));
}

std::expected<ProjectsAnswer, std::string> project_remove(ProjectsContext& ctx, std::string_view name) {
  auto removed = remove_project_from_list(ctx, name);
  if (!removed) return std::unexpected(std::move(removed.error()));
  // By now the project has left the list, so neither step may fail the command, and the result of
  // the deletion is dropped. The permissions path depends on the name alone within the data
  // folder, so a file left there would be found again by a new project of that name.
  if (ctx.forget_room_layouts) ctx.forget_room_layouts(name);
  (void)morvik::fs::remove_entry(project_permissions_path(ctx.data_folder, name));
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
    // The overload with an error code does not throw: a missing or unreadable path simply counts
    // as no directory. This check comes before the project is looked up, so a bad folder is
    // refused first even for an unknown project.
    if (!stdfs::is_directory(stdfs::path(*folder), error)) {
      return std::unexpected(*folder + " is not a folder on this computer.");
    }
    records = RecordsFolder{*folder, at, std::move(by)};
  }
  auto changed = set_project_member(ctx, name, &Project::records, records);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Resolved from the list this change returned rather than from a new snapshot, so the answer
  // belongs to this edit even if another one follows at once.
  return project_records_folder_in(*changed, ctx.data_folder, name);
}

std::expected<ProjectsAnswer, std::string> repository_add(ProjectsContext& ctx, std::string_view project,
                                                          std::string_view path) {
  auto added = add_repository_to_project(ctx, project, path);
  if (!added) return std::unexpected(std::move(added.error()));
  // The addition has already written its own project-changed event, so this mark is the second
  // record of one act; projects_recent counts on shown_events to tell them as one. It keeps the
  // path as the caller typed it.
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

// Indexes the projects by name and by repository path, passes over the events once to keep the
// latest for each project, then sorts. A list that could not be read gives an empty result, not an
// error.
std::vector<RecentProject> projects_recent(ProjectsContext& ctx) {
  auto projects = ctx.store->projects_snapshot();
  if (!projects) return {};
  std::vector<RecentProject> recent;
  recent.reserve(projects->size());
  // Which projects an event's name or repository path points at, so each event is looked at once.
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
  // Keyed by path_key, so an event about `/src//shop/` finds the repository `/src/shop`. Several
  // projects may share one repository, hence a list of owners.
  std::unordered_map<std::string, std::vector<std::size_t>> by_repository;
  for (std::size_t i = 0; i < projects->size(); ++i) {
    const Project& p = (*projects)[i];
    recent.push_back({p.name, std::nullopt, std::nullopt, std::nullopt});
    by_name[p.name].push_back(i);
    for (const Repository& r : p.repositories) {
      // Projects are visited in rising index order, so if this one already owns the key it stands
      // at the back. The check keeps a project that lists the same path twice from being entered
      // twice.
      std::vector<std::size_t>& owners = by_repository[morvik::fs::path_key(r.path)];
      if (owners.empty() || owners.back() != i) owners.push_back(i);
    }
  }
  // Each act once, as the activity log tells it: an act done by hand is its own record, done by hand.
  const std::vector<ShownEvent> events =
      ctx.events ? shown_events(events_since(*ctx.events, 0)) : std::vector<ShownEvent>{};
  // These point into `events`, which must therefore stay alive and unchanged until the sentences
  // have been copied out below.
  std::vector<const ShownEvent*> latest(projects->size(), nullptr);
  std::vector<std::size_t> counted;
  for (const ShownEvent& shown : events) {
    const Event& e = shown.event;
    counted.clear();
    if (e.project) {
      if (auto it = by_name.find(*e.project); it != by_name.end()) counted = it->second;
    }
    // An event can reach one project by both its name and its repository. The index then stands
    // twice in `counted`, which does no harm: the second round picks the same event again.
    if (e.repository) {
      if (auto it = by_repository.find(morvik::fs::path_key(*e.repository)); it != by_repository.end()) {
        counted.insert(counted.end(), it->second.begin(), it->second.end());
      }
    }
    for (std::size_t i : counted) {
      // With `>=`, the one recorded later wins among events of the same second: of Lab's events at
      // 10, 20 and 20, the last is kept.
      if (latest[i] == nullptr || e.at >= latest[i]->event.at) latest[i] = &shown;
    }
  }
  for (std::size_t i = 0; i < recent.size(); ++i) {
    if (latest[i] == nullptr) continue;
    recent[i].last_at = latest[i]->event.at;
    recent[i].last = latest[i]->sentence;
    recent[i].last_session = latest[i]->event.session;
  }
  // Two projects without an event compare as equal, and the stable sort leaves equals in list
  // order. Times of none, 30, 20, 20 become 30, 20, 20, none.
  std::stable_sort(recent.begin(), recent.end(), [](const RecentProject& a, const RecentProject& b) {
    if (!b.last_at) return a.last_at.has_value();
    return a.last_at && *a.last_at > *b.last_at;
  });
  return recent;
}

const json::Record<RecordsLocation>& json_codec(json::Tag<RecordsLocation>) {
  static const auto codec = json::Record<RecordsLocation>("RecordsLocation")
                                .field("folder", &RecordsLocation::folder)
                                .field("chosen", &RecordsLocation::chosen);
  return codec;
}

const json::Record<RecentProject>& json_codec(json::Tag<RecentProject>) {
  // Built on the first call and shared from then on, so the returned reference stays valid. The
  // interface depends on these key names, not on the member names; an empty optional is written as
  // null.
  static const auto codec = json::Record<RecentProject>("RecentProject")
                                .field("name", &RecentProject::name)
                                .field("lastAt", &RecentProject::last_at)
                                .field("last", &RecentProject::last)
                                .field("lastSession", &RecentProject::last_session);
  return codec;
}

}  // namespace morvik::ide
