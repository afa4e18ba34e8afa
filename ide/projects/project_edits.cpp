/*
 * Carries out the edits of the project list and tells the rest of the program about them. Checks
 * that depend on the list run inside the store's change call, so they judge the very list they
 * then alter. Examining a folder and asking for live sessions come before that call; the worktree
 * scan, the log entry and the orchestrator's brief come after it and only on success. Projects are
 * looked up by exact name, while clashes between new and existing names ignore ASCII case. A
 * bounded queue behind a lock keeps the latest repository changes for readers.
 */
#include "ide/projects/project_edits.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/examine.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/repository_name.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// Lowering ASCII letters keeps the length, so texts of different sizes are ruled out at once.
// Other letters keep their case: `Café` equals `CAFé` but not `CAFÉ`.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// The pointer leads into `list` and holds only until the list itself gains or loses a project.
Project* find_project(ProjectList& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Project& p) { return p.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// The last normal component of a path text as text; empty when it has none.
std::string last_component(std::string_view path) { return text::lossy_utf8(last_normal_component(path)); }

// The normal component before the last one; none when there is none.
std::optional<std::string> parent_component(std::string_view path) {
  const std::string_view last = last_normal_component(path);
  if (last.empty()) return std::nullopt;
  // `last` is a view into `path`, so the difference of the two pointers is the offset where it
  // begins. For `/src/api` that is 5, and the last component of the remaining `/src/` is `src`.
  // For `/api` only `/` remains, which gives no parent.
  std::string parent = last_component(path.substr(0, static_cast<std::size_t>(last.data() - path.data())));
  if (parent.empty()) return std::nullopt;
  return parent;
}

std::string not_part_of(std::string_view folder, std::string_view project) {
  return std::string(folder) + " is not part of \"" + std::string(project) + "\".";
}

// Runs after an addition or a removal has been stored, and does nothing where the hook is not set.
void after_repository_change(ProjectsContext& ctx, std::string_view project) {
  if (ctx.refresh_orchestrator_brief) ctx.refresh_orchestrator_brief(project);
}

}  // namespace

// Expects a name that is already trimmed; one made of spaces would pass as not empty. The limit
// counts characters, not bytes, and a name of exactly that length is accepted.
std::optional<std::string> project_name_refusal(std::string_view trimmed) {
  if (trimmed.empty()) return "A project needs a name.";
  if (text::utf8_character_count(trimmed) > k_project_name_limit) {
    return "A project name is at most " + std::to_string(k_project_name_limit) + " characters long.";
  }
  return std::nullopt;
}

std::expected<ProjectList, std::string> add_project_to_list(ProjectsContext& ctx, std::string_view name) {
  const std::string trimmed(text::trim_white_space(name));
  // The name is judged under the lock, after the list's own load error: a list that could not be
  // read answers that first, whatever the name.
  return ctx.store->change([&](ProjectList& list) -> std::expected<void, std::string> {
    if (auto refusal = project_name_refusal(trimmed)) return std::unexpected(std::move(*refusal));
    // `shop` is refused when `Shop` exists, although lookups treat them as two names. This keeps
    // new projects from differing from another by ASCII case alone.
    for (const Project& p : list) {
      if (equal_ignoring_ascii_case(p.name, trimmed)) {
        return std::unexpected("There is already a project called \"" + trimmed + "\".");
      }
    }
    list.push_back(Project{.name = trimmed});
    return {};
  });
}

std::expected<ProjectList, std::string> remove_project_from_list(ProjectsContext& ctx, std::string_view name) {
  return ctx.store->change([&](ProjectList& list) -> std::expected<void, std::string> {
    // Every project of that name goes, should a file hold it twice; zero erased is what tells that
    // there was none.
    if (std::erase_if(list, [&](const Project& p) { return p.name == name; }) == 0) {
      return std::unexpected(no_project_called(name));
    }
    return {};
  });
}

std::expected<std::pair<ProjectList, Arrival>, std::string> add_repository_to_project(ProjectsContext& ctx,
                                                                                      std::string_view project,
                                                                                      std::string_view folder,
                                                                                      const ChangeOrigin& origin) {
  // The folder is examined before the store's lock is taken, so slow disk work does not hold up
  // other edits. A folder that is refused here never reaches the check of the project's name.
  auto examined = read_arrival(stdfs::path(std::string(folder)), ctx.worktree_folder);
  if (!examined) return std::unexpected(std::move(examined.error()));
  Arrival arrival = std::move(*examined);

  // A reference into `arrival`, used up to the scan below, so `arrival` must not be moved before
  // the return.
  const std::string& path = arrival.path;
  std::string base = last_component(path);
  // A root such as `/` has no last component, and then the whole path serves as the name.
  if (base.empty()) base = path;
  const std::optional<std::string> owner = arrival.remote ? owner_of_git_address(*arrival.remote) : std::nullopt;
  const std::optional<std::string> parent = parent_component(path);

  auto changed = ctx.store->change([&](ProjectList& list) -> std::expected<void, std::string> {
    Project* p = find_project(list, project);
    if (p == nullptr) return std::unexpected(no_project_called(project));
    for (const Repository& r : p->repositories) {
      if (morvik::fs::same_path_nocase(r.path, path)) {
        return std::unexpected(path + " is already part of \"" + std::string(project) + "\".");
      }
    }
    // The first free name wins. For `/src/api` with the remote `github.com:acme/api.git` they are
    // `api`, `acme/api` and `src/api`, in that order. Without a remote or a parent folder there
    // are fewer, and when all are taken the addition is refused rather than numbered.
    std::vector<std::string> candidates{base};
    if (owner) candidates.push_back(*owner + "/" + base);
    if (parent) candidates.push_back(*parent + "/" + base);
    for (const std::string& candidate : candidates) {
      const bool taken = std::any_of(p->repositories.begin(), p->repositories.end(),
                                     [&](const Repository& r) { return equal_ignoring_ascii_case(r.name, candidate); });
      if (taken) continue;
      p->repositories.push_back(Repository{.path = path, .name = candidate});
      return {};
    }
    return std::unexpected("\"" + std::string(project) + "\" already has repositories called " + base +
                           "; rename one before adding another.");
  });
  if (!changed) return std::unexpected(std::move(changed.error()));

  // The name was picked inside the callback, so it is read back from the stored list. This has to
  // come before the note below, whose sentence uses it.
  if (const Project* p = find_project(*changed, project)) {
    for (const Repository& r : p->repositories) {
      if (morvik::fs::same_path_key(r.path, path)) {
        arrival.name = r.name;
        break;
      }
    }
  }
  // The addition is stored at this point, and nothing from here on turns it into a refusal.
  if (ctx.scan_worktrees) ctx.scan_worktrees(path);
  note_project_change(ctx, project, "added " + arrival.name, origin);
  after_repository_change(ctx, project);
  return std::pair{std::move(*changed), std::move(arrival)};
}

std::expected<ProjectList, std::string> remove_repository_from_project(ProjectsContext& ctx, std::string_view project,
                                                                       std::string_view folder,
                                                                       const ChangeOrigin& origin) {
  // Taken from the folder's path, not from the list: a repository listed as `acme/api` at
  // `/src/api` is called `api` in the refusal and in the log.
  std::string name = last_component(folder);
  if (name.empty()) name = text::lossy_utf8(folder);

  // Live sessions block the removal before the list is touched, and before it is known whether the
  // project has this folder at all. Without the hook nothing blocks it. Sessions `s1` and `s2` are
  // listed as "(s1, s2)" with the plural wording.
  if (ctx.live_sessions_in_folder) {
    const std::vector<std::string> sessions = ctx.live_sessions_in_folder(folder);
    if (!sessions.empty()) {
      std::string ids;
      for (const std::string& id : sessions) ids += (ids.empty() ? "" : ", ") + id;
      const bool one = sessions.size() == 1;
      return std::unexpected(name + " stays in \"" + std::string(project) + "\" while " +
                             (one ? "an agent is" : "agents are") + " working in it (" + ids + "). Stop " +
                             (one ? "it" : "them") + " first; the repository and every worktree stay either way.");
    }
  }

  auto changed = ctx.store->change([&](ProjectList& list) -> std::expected<void, std::string> {
    Project* p = find_project(list, project);
    if (p == nullptr) return std::unexpected(no_project_called(project));
    // Only the entry in the list is erased; nothing on disk is touched.
    if (std::erase_if(p->repositories,
                      [&](const Repository& r) { return morvik::fs::same_path_nocase(r.path, folder); }) == 0) {
      return std::unexpected(not_part_of(folder, project));
    }
    return {};
  });
  if (!changed) return changed;
  note_project_change(ctx, project, "took " + name + " out", origin);
  after_repository_change(ctx, project);
  return changed;
}

std::expected<ProjectList, std::string> set_repository_uses(ProjectsContext& ctx, std::string_view project,
                                                            std::string_view folder, std::vector<std::string> uses) {
  return ctx.store->change([&](ProjectList& list) -> std::expected<void, std::string> {
    Project* p = find_project(list, project);
    if (p == nullptr) return std::unexpected(no_project_called(project));
    auto repo = std::find_if(p->repositories.begin(), p->repositories.end(),
                             [&](const Repository& r) { return morvik::fs::same_path_nocase(r.path, folder); });
    if (repo == p->repositories.end()) return std::unexpected(not_part_of(folder, project));
    // All entries are checked before any is stored, so one bad name leaves the old links as they
    // were. An entry must be the exact name of another repository in the same project; the
    // repository's own name is refused. The new list replaces the old one, and an empty list
    // clears it.
    for (const std::string& entry : uses) {
      const bool another = entry != repo->name && std::any_of(p->repositories.begin(), p->repositories.end(),
                                                              [&](const Repository& r) { return r.name == entry; });
      if (!another) {
        return std::unexpected("\"" + entry + "\" is not another repository of \"" + std::string(project) + "\".");
      }
    }
    repo->uses = std::move(uses);
    return {};
  });
}

void note_project_change(ProjectsContext& ctx, std::string_view project, std::string_view summary,
                         const ChangeOrigin& origin) {
  std::string who = person_name(ctx.data_folder);
  if (who.empty()) who = "the person";
  std::string sentence = who + " " + std::string(summary) + " in " + std::string(project);
  // Needs both the approval and an agent: "Ana added api in Shop, approving Helper's proposal." An
  // approval that names no agent reads as done by hand.
  if (origin.approved && origin.agent)
    sentence += ", approving " + *origin.agent + "'s proposal.";
  else
    sentence += ", by hand.";

  const std::uint64_t now = unix_seconds(ctx.clock->wall_now());
  // The log and the recent changes are independent, and either may be absent. The event gets the
  // finished sentence, while the recent change keeps the bare summary with person, agent and
  // approval apart.
  if (ctx.events) {
    Event event = event_with_project(new_event("project-changed", sentence, *ctx.clock), std::string(project));
    if (origin.agent) event.label = *origin.agent;
    record_event(*ctx.events, event_with_by(std::move(event), who));
  }
  if (ctx.recent_changes) {
    ctx.recent_changes->add(
        ProjectChange{std::string(project), std::string(summary), who, origin.agent, now, origin.approved});
  }
}

// Takes the part before the last one, with `/` and `:` both as separators.
// `github.com:acme/api.git` loses its ending, is cut to `github.com:acme`, and yields `acme`.
// Slashes at the end go first, since otherwise `.git` would not be found behind them.
std::optional<std::string> owner_of_git_address(std::string_view address) {
  std::string text(text::trim_white_space(address));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.ends_with(".git")) text.resize(text.size() - 4);
  const std::size_t cut = text.find_last_of("/:");
  if (cut == std::string::npos) return std::nullopt;
  const std::string before = text.substr(0, cut);
  const std::size_t cut2 = before.find_last_of("/:");
  std::string owner = cut2 == std::string::npos ? before : before.substr(cut2 + 1);
  // A dot is taken as the sign of a host: `github.com/api` has no owner, and what stands before
  // the cut is `github.com`. An owner with a dot in its name therefore also counts as none.
  if (owner.empty() || owner.find('.') != std::string::npos) return std::nullopt;
  return owner;
}

// New changes go in at the back and the oldest leave at the front, so at most k_kept remain. If
// the lock is not obtained, the change is dropped without a word to the caller.
void RecentProjectChanges::add(ProjectChange change) {
  auto changes = changes_.lock();
  if (!changes) return;
  (*changes)->push_back(std::move(change));
  while ((*changes)->size() > k_kept) (*changes)->pop_front();
}

// Returns copies, oldest first, so the caller holds no lock while using them. The name is matched
// exactly, and a lock not obtained looks the same as no changes.
std::vector<ProjectChange> RecentProjectChanges::of_project(std::string_view project) const {
  std::vector<ProjectChange> found;
  auto changes = changes_.lock();
  if (!changes) return found;
  for (const ProjectChange& c : **changes) {
    if (c.project == project) found.push_back(c);
  }
  return found;
}

// The range is copied while `changes` still holds the lock, which is released only after the
// result has been built.
std::vector<ProjectChange> RecentProjectChanges::all() const {
  auto changes = changes_.lock();
  if (!changes) return {};
  return {(*changes)->begin(), (*changes)->end()};
}

}  // namespace morvik::ide
