#pragma once
// Where a project's plan lives, who may write it, and which file an entry's name names. The home is
// one repository of the project: the first one another repository of the project uses, else the
// first. While a live agent works in the home the person's plan changes are refused.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

struct Repository;
struct Session;
class ProjectsStore;

// What the plan reads besides its files: the data folder that keeps the plan's task links, and the
// project and session lists; and how a task is told to the session that builds it. Start-up
// registers one.
struct PlanReach {
  std::filesystem::path data_folder;
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<SessionRegistry> sessions;
  // Types `words` into the session `session` as the person's and answers how it went in ("sent",
  // "queued", "unconfirmed"), or the sentence that says why it did not. Empty: nobody can be told.
  std::function<std::expected<std::string, std::string>(std::string_view session, std::string_view words)> tell;
};

// The repository that holds the plan: the first, in stored order, whose name some repository of the
// project lists in `uses` (exact names); else the first; none for an empty list.
std::optional<Repository> plan_home_repository(std::span<const Repository> repositories);

// The home folder of the project named exactly `project`. Fails with the project list's own
// sentence, "There is no project called "{project}".", or "{project} has no repository yet, so its
// plan has nowhere to live. Add one first.".
std::expected<std::string, std::string> plan_home(const PlanReach& reach, std::string_view project);

// The labels of the live agent sessions, in registry order, whose working folder is `folder`.
std::vector<std::string> agents_working_in(std::string_view folder, std::span<const Session> sessions);

// `plan_home`, refused with "{labels} is writing in {home}, so the plan is read-only to you until it
// stops." while live agents work in the home.
std::expected<std::string, std::string> plan_home_for_writing(const PlanReach& reach, std::string_view project);

struct EntryPath {
  std::filesystem::path full;
  std::string rel;  // "design/plan/<kind>/<file>"
};

// The file of entry `name` of the collection `kind` (pages, flows, mock): the name made a stem of
// lower-case ASCII letters, digits and single dashes. An existing entry whose stem differs only in
// letter case ("About.md" for "about") is that file, so a name never gets a second file beside it.
// Fails with "The plan has no collection called {kind}." or ""{name}" needs a letter or a digit to
// be a name in the plan.".
std::expected<EntryPath, std::string> plan_entry_path(const std::filesystem::path& home, std::string_view kind,
                                                      std::string_view name);

// "design/plan/<file>" of a document kind, or "The plan has no document called {kind}.".
std::expected<std::string, std::string> plan_document_rel(std::string_view kind);

// Writes `text` as the whole document `kind` of the plan in `home`, making its folder when missing;
// answers its rel, or the sentence of `plan_document_rel` or of the write.
std::expected<std::string, std::string> write_plan_document(const std::filesystem::path& home, std::string_view kind,
                                                            std::string_view text);

// Writes `text` as the whole entry file, making the collection's folder when missing; answers its rel.
std::expected<std::string, std::string> write_plan_entry(const std::filesystem::path& home, std::string_view kind,
                                                         std::string_view name, std::string_view text);

}  // namespace morvik::ide
