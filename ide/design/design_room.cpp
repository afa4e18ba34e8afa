/*
 * Opens the design room by going from a folder to its repository's top level, then to a design
 * session, a preview and the look configuration. The session links these steps: its id selects the
 * preview and its folder is where the configuration is read. An opening holds one lock for the
 * whole program, because finding a session and making one are separate steps. Reloading follows
 * the same links by lookup alone, takes no such lock and starts nothing.
 */
#include "ide/design/design_room.hpp"

#include <algorithm>
#include <mutex>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/git/git.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/agent_worktree.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

namespace sfs = std::filesystem;

const json::Record<DesignRoom>& json_codec(json::Tag<DesignRoom>) {
  // The JSON names are given apart from the members' names, as with `repositoryPath`, so renaming
  // a member leaves what the interface receives unchanged.
  static const auto codec = json::record<DesignRoom>("DesignRoom")
                                .field("repository", &DesignRoom::repository)
                                .field("repositoryPath", &DesignRoom::repository_path)
                                .field("project", &DesignRoom::project)
                                .field("session", &DesignRoom::session)
                                .field("worktree", &DesignRoom::worktree)
                                .field("branch", &DesignRoom::branch)
                                .field("preview", &DesignRoom::preview)
                                .field("sizes", &DesignRoom::sizes)
                                .field("pages", &DesignRoom::pages);
  return codec;
}

namespace {

// Without this lock two openings of one repository could both find no session and each make one.
std::mutex& opening_lock() {
  static std::mutex lock;
  return lock;
}

// Git answers with the root of the working tree, so any subfolder leads to the same repository.
// The error_code form makes a folder that cannot be examined count as missing instead of throwing.
std::expected<std::string, std::string> top_level(const std::string& folder) {
  std::error_code ec;
  if (!sfs::is_directory(folder, ec)) return std::unexpected(std::string("no folder"));
  return run_git(folder, {"rev-parse", "--show-toplevel"});
}

}  // namespace

// Only the label's prefix is compared, so the path decides which repository the session belongs
// to, not the name that follows in the label.
bool is_design_session_of(const Session& session, std::string_view top) {
  return session.worktree && session.label.starts_with(k_design_label_prefix) &&
         fs::same_path_key(session.repo_path, top);
}

std::optional<Session> find_live_design_session(const SessionsContext& sessions, std::string_view top) {
  // Searches a snapshot, so the session found may have stopped by the time the caller uses it.
  for (const Session& s : sessions_snapshot(*sessions.sessions))
    if (s.live && is_design_session_of(s, top)) return s;
  return std::nullopt;
}

std::optional<Session> find_kept_design_session(const SessionsContext& sessions, std::string_view top) {
  if (auto live = find_live_design_session(sessions, top)) return live;
  for (const Session& s : sessions_snapshot(*sessions.sessions)) {
    std::error_code ec;
    // A stopped session whose worktree was deleted has nothing left to resume, so it is passed
    // over and the caller goes on to make a new one. A live session is taken above without this
    // check.
    if (!s.live && is_design_session_of(s, top) && sfs::is_directory(s.cwd, ec)) return s;
  }
  return std::nullopt;
}

// Looks first and makes afterwards without locking, so callers must not run it twice at once for
// the same repository; open_design_room does so under its lock.
std::expected<Session, std::string> ensure_design_session(SessionsContext& sessions, const std::string& top) {
  if (auto kept = find_kept_design_session(sessions, top))
    return kept->live ? *kept : resume_agent_session(sessions, kept->id, 100, 30, std::nullopt, AccountEnv{});
  // Here the lookup serves only as a test that git knows the folder, before anything is created in
  // it.
  if (!top_level(top))
    return std::unexpected(top +
                           " keeps no history, so Design has no safe copy to write into. Start a private history "
                           "for it first.");
  // Resolved before the worktree is made, so a missing shell does not leave an unused worktree and
  // branch behind.
  auto command = agent_cli_command(AgentKind::shell);
  if (!command) return std::unexpected(std::move(command.error()));
  const std::uint64_t now = now_secs();
  auto worktree = create_agent_worktree(sessions.worktrees, top, "design", now);
  if (!worktree) return std::unexpected(std::move(worktree.error()));
  const std::string name = repository_name_of_path(top);
  LaunchRequest request;
  request.record.role = SessionRole::agent;
  request.record.agent = AgentKind::shell;
  // This label, the repository path and the worktree flag are what is_design_session_of tests. If
  // one of them were not set, the next opening would not recognise this session and would make
  // another.
  request.record.label = std::string(k_design_label_prefix) + name;
  request.record.repo_path = top;
  request.record.repo_name = name;
  request.record.cwd = worktree->path.string();
  request.record.branch = worktree->branch;
  request.record.worktree = true;
  request.record.live = true;
  request.record.started_at = now;
  request.command = std::move(*command);
  request.cols = 100;
  request.rows = 30;
  return launch_session(sessions, std::move(request));
}

// Having no store, or no list to read from it, counts as belonging to no project, so the room
// still opens.
std::optional<std::string> project_of_repository(const ProjectsStore* projects, std::string_view path) {
  if (!projects) return std::nullopt;
  auto list = projects->projects_snapshot();
  if (!list) return std::nullopt;
  for (const auto& project : *list)
    for (const auto& repository : project.repositories)
      if (fs::same_path_key(repository.path, path)) return project.name;
  return std::nullopt;
}

std::expected<DesignRoom, std::string> open_design_room(const DesignNeeds& needs, const std::string& folder) {
  // The projects store is not required here, since it only supplies the optional project name.
  if (!needs.sessions || !needs.previews || !needs.start_hooks)
    return std::unexpected(std::string("This part of Morvik is not built yet."));
  std::lock_guard lock(opening_lock());
  auto top = top_level(folder);
  // A git failure and an empty answer get the same sentence, which names the folder as it was
  // given.
  if (!top || top->empty()) return std::unexpected(folder + " is not inside a git repository.");
  auto session = ensure_design_session(*needs.sessions, *top);
  if (!session) return std::unexpected(std::move(session.error()));
  // The preview only starts here; a build it needs runs in the background.
  auto preview = start_preview(needs.previews, *needs.start_hooks, *top, session->id);
  // A failure from here on leaves the session running; the next opening finds it live and goes on
  // with it.
  if (!preview) return std::unexpected(std::move(preview.error()));
  // Read from the session's worktree and not from the repository's checkout, so changes made in
  // the worktree count.
  auto look = read_look_config(session->cwd);
  if (!look) return std::unexpected(std::move(look.error()));
  std::stable_sort(look->sizes.begin(), look->sizes.end(),
                   [](const Size& a, const Size& b) { return a.width < b.width; });
  DesignRoom room;
  room.repository = session->repo_name;
  room.repository_path = session->repo_path;
  room.project = project_of_repository(needs.projects.get(), session->repo_path);
  room.session = session->id;
  room.worktree = session->cwd;
  room.branch = session->branch;
  room.preview = preview->id;
  room.sizes = std::move(look->sizes);
  room.pages = std::move(look->pages);
  return room;
}

}  // namespace morvik::ide

namespace morvik::ide {

// Does not need the start hooks, because it acts only on a session and a preview that already
// exist.
void reload_design_previews(const DesignNeeds& needs, const std::string& repository_path) {
  if (!needs.sessions || !needs.previews) return;
  const auto session = find_live_design_session(*needs.sessions, repository_path);
  if (!session) return;
  const auto preview = find_preview(*needs.previews, repository_path, session->id);
  if (!preview || preview->state == "failed") return;
  // The preview's own page is held under the preview id and each frame's page under its frame key,
  // so one list of keys covers both kinds.
  std::vector<std::string> keys = {preview->id};
  for (const Frame& frame : frames_of_preview(*needs.previews, preview->id)) keys.push_back(frame.key);
  // Each result is dropped on purpose: one page that fails to reload must not keep the rest from
  // being reloaded.
  for (const auto& key : keys)
    if (auto page = preview_page_handle(*needs.previews, key)) (void)cdp::cdp_reload_page(*(*page)->connection);
}

}  // namespace morvik::ide
