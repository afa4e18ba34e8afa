/*
 * Keeps the record of which plan tasks were handed to which session, joins it to the plan when
 * that is read, and edits and commits the plan's own files. Links are matched to tasks by project,
 * folder and text, so they survive a task moving to another line. Changes to the links belong in
 * `change_plan_tasks`, which holds a lock across reading, editing and writing. For a plan file the
 * order is `file_already_changed`, then the edit, then `commit_plan_change` with the earlier
 * answer. A commit that cannot be made leaves the edit in place and is told as a sentence.
 */
#include "ide/plan/plan_tasks.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/json/read.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

std::filesystem::path links_file(const std::filesystem::path& data_folder) { return data_folder / "plan-tasks.json"; }

// Tells three cases apart: a missing file (no links, `damaged` empty), a readable one, and one
// that is there but unusable (no links, `damaged` set). Readers need only `links`; the writer
// needs the difference so as not to replace a damaged file.
struct LoadedLinks {
  std::vector<Link> links;
  std::optional<std::string> damaged;  // why, when it is there but does not read as links
};

LoadedLinks load_links(const std::filesystem::path& data_folder) {
  auto bytes = fs::read_state_file(links_file(data_folder), fs::k_state_file_limit);
  if (!bytes) {
    // A missing file is the normal first run, so it carries no reason and nothing is set aside for
    // it. Any other read error counts as damage.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return {};
    return {{}, bytes.error().reason};
  }
  auto links = json::read_text<std::vector<Link>>(*bytes);
  if (!links) return {{}, std::move(links.error())};
  return {std::move(*links), std::nullopt};
}

}  // namespace

// The quoted names are the keys in `plan-tasks.json`, so changing one cuts off the files already
// written. The fields marked optional are the `std::optional` members, which a link may lack until
// a helper has it.
const json::Record<Link>& json_codec(json::Tag<Link>) {
  static const auto codec = json::Record<Link>("Link")
                                .field("project", &Link::project)
                                .field("home", &Link::home)
                                .field("line", &Link::line)
                                .field("text", &Link::text)
                                .field("sentAt", &Link::sent_at, json::optional)
                                .field("session", &Link::session, json::optional)
                                .field("label", &Link::label, json::optional);
  return codec;
}

std::vector<Link> read_plan_tasks(const std::filesystem::path& data_folder) { return load_links(data_folder).links; }

std::expected<void, std::string> write_plan_tasks(const std::filesystem::path& data_folder,
                                                  const std::vector<Link>& links) {
  // The file is loaded again here because `read_plan_tasks` drops the reason for damage. This has
  // to come before the write, and a failure stops it, so an unreadable file is not replaced by the
  // new list.
  if (auto aside = fs::set_aside_unread(links_file(data_folder), load_links(data_folder).damaged, "plan task links");
      !aside)
    return std::unexpected(std::move(aside.error()));
  return write_file_creating_folder(links_file(data_folder), json::write_text(links, json::Layout::pretty) + "\n");
}

std::expected<void, std::string> change_plan_tasks(const std::filesystem::path& data_folder,
                                                   const std::function<void(std::vector<Link>&)>& change) {
  // One mutex serves the whole process, whatever the data folder. It is not recursive, so `change`
  // must not call `change_plan_tasks` itself. Direct calls to `write_plan_tasks` do not take it.
  static std::mutex writers;
  std::lock_guard lock(writers);
  // A damaged file reads as an empty list here, so `change` starts from nothing and the write then
  // sets the old file aside.
  std::vector<Link> links = read_plan_tasks(data_folder);
  change(links);
  return write_plan_tasks(data_folder, links);
}

// The links are only laid over the plan in memory; neither the plan's files nor the link file is
// written.
DesignPlan plan_with_links(const PlanReach& reach, std::string_view project, const std::filesystem::path& home) {
  DesignPlan plan = plan_documents(home);
  const std::vector<Session> sessions = sessions_snapshot(*reach.sessions);
  const std::vector<Link> links = read_plan_tasks(reach.data_folder);
  for (PlanTask& task : plan.tasks) {
    if (task.done) continue;
    const Link* with_session = nullptr;
    const Link* last = nullptr;
    for (const Link& link : links) {
      // The stored line is left out of the match because edits above a task move it. Rewording a
      // task drops its links, and two open tasks with the same text show the same ones.
      if (link.project != project || !fs::same_path_nocase(link.home, plan.home) || link.text != task.text) continue;
      // The list is in file order, so the later match replaces the earlier. A link with a session
      // is kept apart and wins over a later one without: after a link to session 7 and then one
      // with no session, the task shows session 7 and that link's sending time.
      last = &link;
      if (link.session) with_session = &link;
    }
    if (with_session) {
      task.helper = with_session->label;
      task.helper_session = with_session->session;
      task.sent_at = with_session->sent_at;
      // `with_session` is set only for a link that has a session, so the dereference holds. A
      // session no longer in the registry counts as not live.
      task.helper_live =
          std::ranges::any_of(sessions, [&](const Session& s) { return s.id == *with_session->session && s.live; });
    } else if (last) {
      task.sent_at = last->sent_at;
    }
  }
  return plan;
}

std::vector<PlanTask> open_tasks_on_lines(std::span<const PlanTask> tasks, std::span<const std::uint64_t> lines) {
  std::vector<PlanTask> chosen;
  // Walking the tasks and not `lines` gives plan order and one copy even when a number is
  // repeated. Numbers of finished tasks or of no task are passed over.
  for (const PlanTask& task : tasks)
    if (!task.done && std::ranges::find(lines, task.line) != lines.end()) chosen.push_back(task);
  return chosen;
}

std::expected<void, std::string> mark_plan_task(const std::filesystem::path& home, std::uint64_t line, bool done) {
  const auto file = plan_document_path(home, "tasks");
  auto text = fs::read_text_file(*file, fs::k_state_file_limit);
  if (!text) return std::unexpected("the tasks cannot be read (" + text.error().reason + ")");
  // Remembered because the lines are joined again below with line feeds only between them.
  const bool final_line_feed = text->ends_with('\n');
  std::vector<std::string> lines;
  for (std::string_view l : text::split_lines(*text)) lines.emplace_back(l);
  // Lines count from 1; zero is refused here because `line - 1` would wrap round.
  if (line == 0 || line > lines.size())
    return std::unexpected("there is no line " + std::to_string(line) + " in the tasks");
  std::string& target = lines[line - 1];
  // The indent is the length lost by trimming: "  - [ ] Draw" has 12 characters and 10 after it,
  // so the marker is the 6 characters from position 2. On a blank line the indent equals the
  // length, `substr` gives an empty view, and the line is refused below.
  const std::size_t indent = target.size() - text::trim_white_space_start(target).size();
  const std::string_view marker = std::string_view(target).substr(indent, 6);
  // Both markers are 6 characters long, so the words after them stay as they are. A task already
  // in the wanted state is refused, not passed over in silence. `marker` views into `target` and
  // must not be read after the replacement.
  if (done && marker == "- [ ] ")
    target.replace(indent, 6, "- [x] ");
  else if (!done && (marker == "- [x] " || marker == "- [X] "))
    target.replace(indent, 6, "- [ ] ");
  else
    return std::unexpected("line " + std::to_string(line) + " is not a task that can be " +
                           (done ? "ticked" : "unticked"));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + lines[i];
  if (final_line_feed) out += '\n';
  if (auto written = write_file_creating_folder(*file, out); !written) {
    const std::string& why = written.error();
    // Keeps only the bracketed reason of the write's sentence: "… (disk full)" becomes "the tasks
    // could not be saved (disk full)". Without " (" no reason is added.
    const std::size_t open = why.find(" (");
    return std::unexpected("the tasks could not be saved" + (open == std::string::npos ? "" : why.substr(open)));
  }
  return {};
}

// Asked after the edit, this would find the edit itself and `commit_plan_change` would then
// decline to commit. The comparison is exact, so `rel` needs the spelling git reports.
std::expected<bool, std::string> file_already_changed(const std::filesystem::path& repository, std::string_view rel) {
  auto paths = git_changed_paths(repository);
  if (!paths) return std::unexpected(paths.error());
  return std::ranges::find(*paths, rel) != paths->end();
}

// The checks run from the file outwards to the repository, and the first that applies gives the
// sentence. None of them undoes the edit already on disk.
std::string commit_plan_change(const std::filesystem::path& repository, std::string_view rel,
                               const std::expected<bool, std::string>& already_changed, std::string_view message) {
  if (!already_changed) return "this folder keeps no history, so there is nothing to commit";
  // A commit of the file would take those earlier changes along with this one.
  if (*already_changed)
    return std::string(rel) + " already had changes not committed, so this is left uncommitted beside them";
  if (auto busy = proof_run_in_flight(repository)) return "left uncommitted: " + *busy;
  if (auto operation = git_operation_in_progress(repository))
    return "left uncommitted: " + *operation + " is under way";
  // On a detached HEAD `symbolic-ref -q` fails without a message, and a commit made there would
  // belong to no branch.
  auto branch = landing_git(repository, {"symbolic-ref", "--short", "-q", "HEAD"});
  if (!branch || branch->empty()) return "left uncommitted: the checkout is not on a branch";
  // Only `rel` is handed over, so other changed files in the checkout are not named for this
  // commit.
  auto commit = commit_files(repository, {std::string(rel)}, std::string(message));
  if (!commit) return "left uncommitted: " + commit.error();
  return "committed as " + *commit;
}

}  // namespace morvik::ide
