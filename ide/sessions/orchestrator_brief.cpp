/*
 * Renders the Markdown briefs that tell the main, project and repository orchestrators their role,
 * tools and repositories, and writes them into each orchestrator's folder. Every writer takes a
 * snapshot of the project list, builds the text from it and stores the same text under two file
 * names, giving nothing on failure. Writing a project's brief also refreshes the related folders
 * that already exist. The command at the end goes through orchestrator_brief, which writes the
 * brief for the requested level and then reads it back for the answer.
 */
#include "ide/sessions/orchestrator_brief.hpp"

#include <system_error>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/person.hpp"
#include "ide/sessions/orchestrator_guidance.hpp"
#include "ide/sessions/seat_instructions.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

constexpr std::string_view k_not_written = "The orchestrator's folder could not be written.";
// 4 MiB (4,194,304 bytes), the limit passed when a brief is read back after writing.
constexpr std::uint64_t k_brief_limit = 4 << 20;

constexpr std::string_view k_main_tools =
    "`whats_new`, `person_focus`, `message_agent`, `start_orchestrator`, `ask_person` and `read_record`";
// Goes into both the project and the repository brief, so an edit here changes both texts.
constexpr std::string_view k_project_tools =
    "`whats_new`, `person_focus`, `open_session`, `message_agent`, `ask_person`, `propose_decision`, `read_record`, "
    "`keep_record`, `read_history`, `request_landing` and `checkpoint`";

// symlink_status does not follow a link at the end of the path, so a link to a folder counts as no
// folder. The error code keeps a missing path from throwing; it simply gives false.
bool is_folder(const sfs::path& path) {
  std::error_code ec;
  return sfs::is_directory(sfs::symlink_status(path, ec));
}

// A name "api" at /src/api gives "- **api** — `/src/api`". The line has no newline, so callers can
// add a remark or an indent of their own.
std::string repository_line(const Repository& r) { return "- **" + r.name + "** \u2014 `" + r.path + "`"; }

// Matches the name exactly, including case. The result points into `projects`, so the caller must
// keep that vector alive and unchanged while using it.
const Project* find_project(const std::vector<Project>& projects, std::string_view name) {
  for (const Project& p : projects)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

sfs::path main_orchestrator_folder(const SessionsContext& context) { return context.data_folder / "main"; }
sfs::path project_orchestrator_folder(const SessionsContext& context, std::string_view project) {
  return project_folder_path(context.data_folder, project);
}
// The last folder is derived from the repository's name and not from its path, so renaming a
// repository can change where its brief lives.
sfs::path repository_orchestrator_folder(const SessionsContext& context, std::string_view project,
                                         const Repository& repository) {
  return project_orchestrator_folder(context, project) / "repositories" / slug_from_name(repository.name, "repository");
}

// Builds the text from its argument without reading the project list itself. With no projects the
// heading stays and the list under it is empty.
std::string main_brief_text(const std::vector<Project>& projects) {
  std::string list;
  for (const Project& p : projects) {
    list += "- **" + p.name + "**\n";
    // The two-space indent nests each repository under its project's bullet in Markdown.
    for (const Repository& r : p.repositories) list += "  " + repository_line(r) + "\n";
  }
  return "# Main orchestrator\n\n"
         "This folder belongs to the Morvik IDE. The session started here is the main orchestrator: the person\n"
         "talks to it about everything they have, and it goes between all of their projects. Each project has its\n"
         "own orchestrator, and each repository can have one too; it messages them (`message_agent`), starts a\n"
         "project's orchestrator (`start_orchestrator`, naming the project), and proposes changes to which\n"
         "repositories a project holds, for the person to approve with one tap. " +
         role_instructions_text(InstructionTier::main) + "Its tools: " + std::string(k_main_tools) +
         ". It does not\n"
         "edit repositories itself. Whatever it does through a tool, the person can also do by hand.\n"
         "\n"
         "## Projects\n"
         "\n" +
         list + "\n" + conduct_guidance_text() +
         "\nThis file is rewritten from the IDE's project list whenever a project changes.\n";
}

// Runs git once per repository, so the call can block and its text depends on the disk as well as
// on `project`. A folder that gains a git history later keeps its old remark until the brief is
// written again.
std::string project_brief_text(const Project& project) {
  std::string list;
  for (const Repository& r : project.repositories) {
    list += repository_line(r);
    // This git query succeeds anywhere inside a working tree, so a repository entry may be a
    // subfolder of one. A failed query is what marks the entry as a plain folder.
    if (!run_git(r.path, {"rev-parse", "--show-toplevel"})) {
      list += " \u2014 a plain folder with no history: one agent at a time, working in the folder itself";
    }
    list += "\n";
  }
  return "# Orchestrator \u2014 " + project.name +
         "\n\n"
         "This folder belongs to the Morvik IDE. The session started here is the orchestrator of the project\n"
         "\"" +
         project.name +
         "\": the person talks to it, and it runs one agent per repository through the IDE's `morvik`\n"
         "tools (" +
         std::string(k_project_tools) +
         "). It does not edit the repositories itself; each agent works in its own worktree; each\n"
         "repository can also have an orchestrator of its own, and the main orchestrator goes between every\n"
         "project. " +
         role_instructions_text(InstructionTier::project) +
         "Each repository's decisions in force\n"
         "(`read_record`) bind every change made to it. When only the person can decide, it asks them\n"
         "(`ask_person`) rather than guessing; when they state a decision, it offers it for them to record with\n"
         "one tap (`propose_decision`); when they want a repository added or taken out, it proposes that, and\n"
         "nothing changes until they tap. Whatever it does through a tool, the person can also do by hand.\n"
         "\n"
         "## Repositories in this project\n"
         "\n" +
         list + "\n" + conduct_guidance_text() + "\n" + std::string(how_you_work_text()) + "\n" +
         std::string(design_connectors_text()) +
         "\nThis file is rewritten from the IDE's project list whenever the project changes.\n";
}

// Unlike the project brief this runs no git command: the text depends on the two arguments and the
// shared guidance texts. `repository` is expected to be one of the project's own entries, since
// the list of the others is made by leaving it out.
std::string repository_brief_text(const Project& project, const Repository& repository) {
  std::string others;
  // Compares paths and not names, so another repository that happens to share this one's name is
  // still listed.
  for (const Repository& r : project.repositories)
    if (r.path != repository.path) others += repository_line(r) + "\n";
  // Keeps the last list from being empty when the project holds a single repository.
  if (others.empty()) others = "- none yet\n";
  const std::string& name = repository.name;
  return "# Orchestrator \u2014 " + name + ", in " + project.name +
         "\n\n"
         "This folder belongs to the Morvik IDE. The session started here is the orchestrator of one repository,\n"
         "**" +
         name + "** (`" + repository.path + "`), in the project \"" + project.name +
         "\". The person talks to it; it runs subagents in " + name +
         ",\n"
         "each in its own worktree, through the IDE's `morvik` tools (" +
         std::string(k_project_tools) +
         "). It does not edit the repository\n"
         "itself, and it starts agents in " +
         name +
         " only. The project's orchestrator coordinates across the project's\n"
         "repositories, and the main orchestrator across every project; message them with `message_agent` when a\n"
         "change here needs another repository. Every change made to " +
         name +
         " stays inside its decisions in force\n"
         "(`read_record`). Whatever it does through a tool, the person can also do by hand.\n"
         "\n"
         "## The other repositories in " +
         project.name + "\n\n" + others + "\n" + conduct_guidance_text() + "\n" + std::string(how_you_work_text()) +
         "\nThis file is rewritten from the IDE's project list whenever the project changes.\n";
}

// Both a missing store and a failed snapshot come back as an error. The writers below look only at
// whether there is a list and turn either case into nothing.
static ProjectsStore::Content projects_of(const SessionsContext& context) {
  if (!context.projects) return std::unexpected(std::string(k_project_list_unavailable));
  return context.projects->projects_snapshot();
}

bool write_brief_files(const sfs::path& folder, std::string_view text) {
  for (const char* name : {"CLAUDE.md", "AGENTS.md"})
    if (!morvik::fs::write_file_atomic(folder / name, text)) return false;
  return true;
}

// Writes the main folder alone and calls no other writer, which lets the project writer call it
// without the two looping.
std::optional<sfs::path> write_main_orchestrator_folder(const SessionsContext& context) {
  auto projects = projects_of(context);
  if (!projects) return std::nullopt;
  const sfs::path folder = main_orchestrator_folder(context);
  if (!write_brief_files(folder, main_brief_text(*projects))) return std::nullopt;
  return folder;
}

// The result depends on the project's own folder alone. The refreshes that follow are extra work
// whose failures are ignored, so the folder is returned even if one of them could not be written.
std::optional<sfs::path> write_project_orchestrator_folder(const SessionsContext& context, std::string_view name) {
  auto projects = projects_of(context);
  if (!projects) return std::nullopt;
  // Points into the local snapshot, which lives until the function returns and so covers the loop
  // below.
  const Project* project = find_project(*projects, name);
  if (project == nullptr) return std::nullopt;
  const sfs::path folder = project_orchestrator_folder(context, name);
  if (!write_brief_files(folder, project_brief_text(*project))) return std::nullopt;
  for (const Repository& r : project->repositories) {
    const sfs::path repository = repository_orchestrator_folder(context, name, r);
    // Each repository brief lists its siblings, so adding a third repository makes the other two
    // briefs out of date. Only folders that already exist are rewritten; a refresh does not create
    // one for a repository that has none.
    if (is_folder(repository)) (void)write_brief_files(repository, repository_brief_text(*project, r));
  }
  // The main brief lists every project with its repositories, so it changes along with this one.
  // The call takes a fresh snapshot, which may be newer than the one used above.
  if (is_folder(main_orchestrator_folder(context))) (void)write_main_orchestrator_folder(context);
  return folder;
}

// Finds the repository by path within the named project and returns its name as well, because the
// caller supplied only the path. It leaves the project's and the main brief as they are.
std::optional<std::pair<sfs::path, std::string>> write_repository_orchestrator_folder(const SessionsContext& context,
                                                                                      std::string_view name,
                                                                                      std::string_view path) {
  auto projects = projects_of(context);
  if (!projects) return std::nullopt;
  const Project* project = find_project(*projects, name);
  if (project == nullptr) return std::nullopt;
  for (const Repository& r : project->repositories) {
    // Goes through same_path_key, not plain text equality, because `path` comes from the caller
    // and need not be spelled as in the project list.
    if (!fs::same_path_key(r.path, path)) continue;
    const sfs::path folder = repository_orchestrator_folder(context, name, r);
    if (!write_brief_files(folder, repository_brief_text(*project, r))) return std::nullopt;
    return std::pair{folder, r.name};
  }
  // The path belongs to no repository of this project; callers see the same empty result as for a
  // failed write.
  return std::nullopt;
}

// Asking for a brief rewrites it first, so the answer reflects the current project list and not
// what was last on disk. The main level ignores `project` and `repository`. The repository level
// without a repository falls through to the project: level repository with project "shop" alone
// gives the brief of "shop".
std::expected<OrchestratorBrief, std::string> orchestrator_brief(const SessionsContext& context,
                                                                 OrchestratorLevel level,
                                                                 const std::optional<std::string>& project,
                                                                 const std::optional<std::string>& repository) {
  std::optional<sfs::path> folder;
  if (level == OrchestratorLevel::main) {
    folder = write_main_orchestrator_folder(context);
  } else if (!project) {
    // Checked after the main level, which needs no project, and before both branches below, which
    // dereference `project`.
    return std::unexpected(std::string("Name the project."));
  } else if (level == OrchestratorLevel::repository && repository) {
    if (auto written = write_repository_orchestrator_folder(context, *project, *repository)) folder = written->first;
  } else {
    folder = write_project_orchestrator_folder(context, *project);
  }
  // An unavailable project list, an unknown project or repository and a failed write all arrive
  // here as an empty folder and share one message.
  if (!folder) return std::unexpected(std::string(k_not_written));
  // AGENTS.md holds the same text, so reading one of the two is enough.
  const sfs::path file = *folder / "CLAUDE.md";
  OrchestratorBrief brief{file.string(), std::nullopt};
  // A failed read does not fail the call: the brief is on disk by now, so the answer still carries
  // its path, with the text left empty.
  if (auto text = fs::read_state_file(file, k_brief_limit)) brief.text = std::move(*text);
  return brief;
}

namespace {

struct BriefArgs {
  OrchestratorLevel level = OrchestratorLevel::main;
  std::optional<std::string> project;
  std::optional<std::string> repository;
};
// `project` and `repository` are marked as defaulted because the main level needs neither; `level`
// is registered without that mark.
const json::Record<BriefArgs>& json_codec(json::Tag<BriefArgs>) {
  static const auto codec = json::record<BriefArgs>("BriefArgs")
                                .field("level", &BriefArgs::level)
                                .field("project", &BriefArgs::project, json::defaulted)
                                .field("repository", &BriefArgs::repository, json::defaulted);
  return codec;
}

}  // namespace

const json::Record<OrchestratorBrief>& json_codec(json::Tag<OrchestratorBrief>);
// Declared in morvik::ide, where argument-dependent lookup finds it through the type named in the
// tag.
const json::Record<OrchestratorBrief>& json_codec(json::Tag<OrchestratorBrief>) {
  static const auto codec = json::record<OrchestratorBrief>("OrchestratorBrief")
                                .field("path", &OrchestratorBrief::path)
                                .field("text", &OrchestratorBrief::text, json::defaulted);
  return codec;
}

// The handler takes its sessions context from the command's state and answers with an error when
// there is none, before anything is written. It is registered as blocking work because one call
// writes several files and may run git for each repository of a project.
void register_orchestrator_brief_commands(CommandRegistry& commands) {
  commands.add("orchestrator_brief",
               [](const BriefArgs& a, CommandContext& ctx) -> std::expected<OrchestratorBrief, std::string> {
                 auto context = ctx.state<SessionsContext>();
                 if (!context) return std::unexpected(std::string("This part of Morvik is not built yet."));
                 return orchestrator_brief(*context, a.level, a.project, a.repository);
               },
               {.work = Work::blocking});
}

}  // namespace morvik::ide
