#pragma once
// Opening the design room for a repository: its top-level folder, the design session that works in
// a worktree of its own (found live, resumed, or made with a new worktree and branch), a preview of
// the application for that session, the frame sizes and pages its look configuration names, and
// the project that holds it. Everything the room writes goes into that worktree, never into the
// repository's checkout.
//
// Openings run one at a time in the whole program. The preview is only started (its build, if any,
// runs in the background), so an opening never waits on a build while others wait on it.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/look/look_config.hpp"

namespace morvik::ide {

struct SessionsContext;
class PreviewRegistry;
struct PreviewStartHooks;
class ProjectsStore;

struct DesignRoom {
  std::string repository;
  std::string repository_path;
  std::optional<std::string> project;
  std::string session;
  std::string worktree;
  std::optional<std::string> branch;
  std::string preview;
  std::vector<Size> sizes;  // narrowest first; equal widths in the file's order
  std::vector<std::string> pages;
};
const json::Record<DesignRoom>& json_codec(json::Tag<DesignRoom>);

// What an opening uses of the rest of the program.
struct DesignNeeds {
  std::shared_ptr<SessionsContext> sessions;
  std::shared_ptr<PreviewRegistry> previews;
  std::shared_ptr<PreviewStartHooks> start_hooks;
  std::shared_ptr<ProjectsStore> projects;
};

// The label every design session has: "Design · " and the repository's display name.
inline constexpr std::string_view k_design_label_prefix = "Design \xC2\xB7 ";

// True when `session` is the design session of the repository `top`: a worktree of its own, the
// design label, and the repository's path.
bool is_design_session_of(const Session& session, std::string_view top);

// The first live design session of `top` in the registry's order.
std::optional<Session> find_live_design_session(const SessionsContext& sessions, std::string_view top);

// The design session whose worktree holds what the room wrote for `top`: the live one, else the
// first stopped one whose worktree folder is still there (the one a later need resumes).
std::optional<Session> find_kept_design_session(const SessionsContext& sessions, std::string_view top);

// The repository's design session: the live one; else the stopped one whose worktree is still
// there, resumed; else a new one in a new worktree and branch. Sentences: "{top} keeps no history,
// so Design has no safe copy to write into. Start a private history for it first.", and those of
// starting the shell, making the worktree and launching or resuming the session.
std::expected<Session, std::string> ensure_design_session(SessionsContext& sessions, const std::string& top);

// The first project (archived ones too) holding a repository at `path`.
std::optional<std::string> project_of_repository(const ProjectsStore* projects, std::string_view path);

// The opening. "{folder} is not inside a git repository." when git finds none; the session's,
// the preview's and the look configuration's sentences pass through.
std::expected<DesignRoom, std::string> open_design_room(const DesignNeeds& needs, const std::string& folder);

}  // namespace morvik::ide

namespace morvik::ide {

// Reloads the pages of the repository's design preview (its own page, then its frames, narrowest
// first), each waited for; a missing session, preview or page, a failed preview and a reload that
// fails are passed over.
void reload_design_previews(const DesignNeeds& needs, const std::string& repository_path);

}  // namespace morvik::ide
