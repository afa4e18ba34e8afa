/*
 * Finds pairs of live agents that change the same files of one repository, and tells the project's
 * orchestrator about each new pair. `file_claims_round` limits how often a check runs;
 * `file_claims_check` gathers each agent's files with git, intersects them pair by pair, then
 * sends a message and writes an audit entry. The time of the last check and the conflicts already
 * told are shared by the whole process behind one mutex, which is not held while git runs or
 * messages are sent.
 */
#include "ide/board/file_claims.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>

#include "common/fs/paths.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
// Passed to each git call on its own; reading one session's files makes up to four calls in a row.
constexpr auto k_git_deadline = 5s;
constexpr auto k_between_checks = 60s;
constexpr std::size_t k_named_files = 8;

using Told = std::tuple<std::string, std::string, std::string, std::vector<std::string>>;

// `mutex` guards both other fields. `told` has the file list in its key, so the same two sessions
// are reported again once the files they share change.
struct ClaimsState {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last_check;
  std::set<Told> told;
};
ClaimsState& claims_state() {
  static ClaimsState state;
  return state;
}

// An agent without a worktree of its own is left out.
bool is_candidate(const Session& s) { return s.live && s.role == SessionRole::agent && s.worktree; }

// "/src/shop" gives "shop". A path ending in a slash has no file name, so the whole path is used.
std::string repository_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

// Joins the uncommitted changes in the session's folder with what its branch has committed since
// it left the main checkout's HEAD. If any git step fails the result is nullopt, so a partial list
// is not taken for a full one.
std::optional<std::vector<std::string>> session_touched_files(const Session& session,
                                                              const std::string& repository_folder) {
  const std::filesystem::path work = session.cwd;
  // Asking for all untracked files lists those inside a new folder one by one; otherwise git would
  // name just the folder, and two agents' files could not be compared.
  auto status = run_git_timed(work, {"status", "--porcelain", "-z", "--untracked-files=all"}, k_git_deadline);
  if (!status) return std::nullopt;
  auto main_head = run_git_timed(repository_folder, {"rev-parse", "HEAD"}, k_git_deadline);
  if (!main_head) return std::nullopt;
  // Comparing from the common ancestor keeps out files that changed only on the main side after
  // the branch was made. Git ends the hash with a newline, hence the trimming.
  auto base =
      run_git_timed(work, {"merge-base", std::string(text::trim_white_space(*main_head)), "HEAD"}, k_git_deadline);
  if (!base) return std::nullopt;
  auto diff = run_git_timed(work, {"diff", "--name-only", "-z", std::string(text::trim_white_space(*base)) + "..HEAD"},
                            k_git_deadline);
  if (!diff) return std::nullopt;
  std::set<std::string> files;
  const auto entries = text::nul_entries(*status);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    // Two status letters and a space come before the path, so " M a.cpp" gives "a.cpp".
    if (e.size() > 3) files.insert(e.substr(3));
    // A rename or copy is followed by the name it came from, which is not touched in this tree.
    if (e.size() >= 2 && (e[0] == 'R' || e[0] == 'C' || e[1] == 'R' || e[1] == 'C')) ++i;
  }
  for (std::string& path : text::nul_entries(*diff))
    if (!path.empty()) files.insert(std::move(path));
  // The set has sorted the paths and dropped duplicates; `set_intersection` in `file_claims_check`
  // needs that order.
  return std::vector<std::string>(files.begin(), files.end());
}

std::string file_conflict_message(const FileConflict& c) {
  const std::string name = repository_name(c.repository);
  std::string files;
  // With ten shared files, eight are named and " and 2 more" follows.
  for (std::size_t i = 0; i < c.files.size() && i < k_named_files; ++i) files += (i ? ", " : "") + c.files[i];
  if (c.files.size() > k_named_files) files += " and " + std::to_string(c.files.size() - k_named_files) + " more";
  return "[automatic, #18] A file conflict in " + name + ": " + c.a_label + " (" + c.a + ") and " + c.b_label + " (" +
         c.b + ") both change " + files +
         ". Two writers on the same files is what a repository's own orchestrator is for. Either give the files to "
         "one of them (message_agent), or ask the main orchestrator to start " +
         name + "'s own orchestrator (start_orchestrator(project: \"" + c.project + "\", repository: \"" + name +
         "\")) and hand it the work with file_goal.";
}

// Returns just the conflicts that were new to this process, not all those found.
std::vector<FileConflict> file_claims_check(const FileClaimsReach& reach) {
  std::vector<Session> candidates;
  for (Session& s : sessions_snapshot(*reach.sessions))
    if (is_candidate(s)) candidates.push_back(std::move(s));
  std::set<std::string> repositories;
  for (const Session& s : candidates) repositories.insert(s.repo_path);
  std::vector<Project> projects;
  if (reach.projects) projects = reach.projects->projects_snapshot().value_or(std::vector<Project>{});

  std::vector<FileConflict> found;
  for (const std::string& repository : repositories) {
    // These pointers lead into `candidates`, which must not grow or be reordered while they are in
    // use.
    std::vector<const Session*> here;
    for (const Session& s : candidates)
      if (fs::same_path_nocase(s.repo_path, repository)) here.push_back(&s);
    // One writer cannot conflict, so git is not run for it.
    if (here.size() < 2) continue;
    const Project* project = nullptr;
    for (const Project& p : projects) {
      if (std::ranges::any_of(p.repositories,
                              [&](const Repository& r) { return fs::same_path_nocase(r.path, repository); })) {
        project = &p;
        break;
      }
    }
    if (!project) continue;
    std::vector<std::pair<const Session*, std::vector<std::string>>> touched;
    // A session whose files cannot be read drops out of this check, and the others are still
    // compared.
    for (const Session* s : here)
      if (auto files = session_touched_files(*s, repository)) touched.emplace_back(s, std::move(*files));
    for (std::size_t i = 0; i < touched.size(); ++i) {
      for (std::size_t j = i + 1; j < touched.size(); ++j) {
        std::vector<std::string> common;
        std::ranges::set_intersection(touched[i].second, touched[j].second, std::back_inserter(common));
        if (common.empty()) continue;
        found.push_back(FileConflict{repository, touched[i].first->id, touched[j].first->id, std::move(common),
                                     touched[i].first->label, touched[j].first->label, project->name});
      }
    }
  }

  std::vector<FileConflict> told;
  for (FileConflict& c : found) {
    {
      // The lock covers just this insert, which fails for a conflict already told and so skips it.
      // It is released before the message is sent and the audit entry written.
      std::lock_guard lock(claims_state().mutex);
      if (!claims_state().told.insert(Told{c.repository, c.a, c.b, c.files}).second) continue;
    }
    const std::string message = file_conflict_message(c);
    std::optional<Session> orchestrator;
    for (Session& s : sessions_snapshot(*reach.sessions)) {
      if (s.live && s.role == SessionRole::orchestrator && s.level == OrchestratorLevel::project &&
          s.project == c.project) {
        orchestrator = std::move(s);
        break;
      }
    }
    std::string verdict = "conflict seen; the project's orchestrator is not running";
    if (orchestrator) {
      if (reach.send(k_ide_sender_id, k_ide_sender_label, *orchestrator, message)) {
        verdict = "conflict told to the project's orchestrator";
      }
    }
    AuditEntry entry = new_audit_entry(std::string(k_ide_sender_id), std::string(k_ide_sender_label), "(file conflict)",
                                       c.repository, verdict);
    entry.words = message;
    append_audit_entry(reach.data_folder, std::move(entry));
    told.push_back(std::move(c));
  }
  return told;
}

void file_claims_round(const FileClaimsReach& reach, std::chrono::steady_clock::time_point now) {
  {
    // The block ends before the check is called, because `file_claims_check` locks the same mutex
    // and a second lock by this thread would hang.
    std::lock_guard lock(claims_state().mutex);
    auto& last = claims_state().last_check;
    // The first call goes through because no time is stored yet. After that a call 59 seconds
    // later returns at once and one at 60 seconds runs; a `now` earlier than the stored time is
    // also ignored.
    if (last && (now < *last || now - *last < k_between_checks)) return;
    last = now;
  }
  (void)file_claims_check(reach);
}

}  // namespace morvik::ide
