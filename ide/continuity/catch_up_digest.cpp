/*
 * Asks git how each folder of a project stands, compares that with what the previous look
 * remembered, and records the differences as events. A round finds the set-aside projects and
 * looks at them one by one; each look gathers the places, reads HEAD, the file statuses and the
 * branch, and swaps the result into the shared `last_looked` map under its lock. Only after that
 * swap does `tell` turn the old and new looks into events. A look that does not report still
 * replaces the memory, so it sets the baseline for the next one.
 */
#include "ide/continuity/catch_up_digest.hpp"

#include <filesystem>
#include <system_error>

#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/continuity/catch_up_account.hpp"
#include "ide/continuity/checkout_overlaps.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

// Names beyond this many are only counted: with 8 changed files the summary lists 6 and ends in
// "and 2 more".
constexpr std::size_t k_files_named = 6;

// git's answer when it succeeds and prints something.
std::optional<std::string> git_word(const std::string& folder, const std::vector<std::string>& args) {
  auto answer = run_git(folder, args);
  if (!answer || answer->empty()) return std::nullopt;
  return std::move(*answer);
}

// git's whole standard output, undecoded, when it succeeds.
std::optional<std::string> git_raw(const std::string& folder, const std::vector<std::string>& args) {
  auto run = run_git_whole(folder, args, {}, k_landing_git_limit);
  // Success with empty output is kept as an empty string, unlike in `git_word`: a clean working
  // tree prints nothing, and that must not look like a failed status.
  if (!run || run->status != 0) return std::nullopt;
  return std::move(run->out);
}

// The NUL-separated fields of a `-z` output, the empty end left out.
std::vector<std::string_view> fields(std::string_view text) {
  // The views point into `text`, which must outlive them.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // Both clamps serve a last field without a closing NUL, where `find` gives npos: the field
    // runs to the end and no more than what is left is removed.
    const std::size_t end = std::min(text.find('\0'), text.size());
    out.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

const char* status_word(char x, char y) {
  // The order of the tests decides mixed letters: "AD" is "added" because "A" is asked for before
  // "D".
  if ((x == '?' && y == '?') || x == 'A' || y == 'A') return "added";
  if (x == 'D' || y == 'D') return "deleted";
  return "modified";
}

// Who acted at a checkout: the person, unless an agent works in the checkout itself.
std::string checkout_actor(const ContinuityReach& reach, const CatchUpPlace& place, std::string_view name,
                           bool& by_person) {
  // An agent in its own worktree is passed over here, since its edits do not land in this folder.
  // The answer in `by_person` decides whether the event carries the person's name.
  for (const Session& s : sessions_snapshot(*reach.sessions))
    if (s.live && s.role == SessionRole::agent && !s.worktree && fs::same_path_key(s.cwd, place.path)) {
      by_person = false;
      return "Someone in " + std::string(name) + "'s checkout (you or the agent working there)";
    }
  by_person = true;
  return "You";
}

std::vector<DigestCommit> commits_in(const std::string& folder, const std::string& range) {
  std::vector<DigestCommit> commits;
  // `range` is either "old..new" or a single commit, which lists that commit and its ancestors. At
  // most the 20 newest are read, and a failing git gives an empty list.
  auto log = run_git(folder, {"log", "--max-count=20", "--format=%h%x09%s", range});
  if (!log) return commits;
  for (std::string_view line : text::split_lines(*log)) {
    // Only the first tab separates, so a subject that holds tabs itself stays whole.
    const auto tab = line.find('\t');
    if (tab != std::string_view::npos)
      commits.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return commits;
}

// The files a move of HEAD changed that the last look had not seen changing.
void add_committed_files(const std::string& folder, const std::string& from, const std::string& to,
                         const std::map<std::string, std::string>& seen, std::vector<ChangedFile>& changed) {
  // Without renames each record is exactly a status field and one path, which is what lets the
  // loop below step by two.
  auto diff = git_raw(folder, {"diff", "--no-renames", "--name-status", "-z", from, to});
  if (!diff) return;
  const auto parts = fields(*diff);
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string file = text::lossy_utf8(parts[i + 1]);
    // A file that was already dirty at the last look is not told again merely because it was
    // committed since. The second test keeps a file found through its status from being listed
    // twice.
    if (seen.contains(file) || std::ranges::find(changed, file, &ChangedFile::path) != changed.end()) continue;
    const char* word = parts[i].starts_with('D') ? "deleted" : parts[i].starts_with('A') ? "added" : "modified";
    changed.push_back({std::move(file), word});
  }
}

std::string files_summary(const std::string& who, const std::string& name, const std::vector<ChangedFile>& files) {
  std::string listed;
  for (std::size_t i = 0; i < std::min(files.size(), k_files_named); ++i) listed += (i ? ", " : "") + files[i].path;
  std::string summary = who + " changed " + std::to_string(files.size()) + " file(s) in " + name + ": " + listed;
  if (files.size() > k_files_named) summary += " and " + std::to_string(files.size() - k_files_named) + " more";
  return summary + ".";
}

std::string commits_summary(const std::string& who, const std::string& name, const Commits& commits) {
  if (commits.commits.size() == 1) return who + " committed in " + name + ": " + commits.commits[0].subject + ".";
  if (commits.commits.size() > 1)
    return who + " made " + std::to_string(commits.commits.size()) + " commits in " + name + ".";
  // Reached when no commits were listed, as after a reset to an ancestor, where "old..new" is
  // empty. A detached HEAD has no branch, so "checkout" stands in.
  return name + "'s " + commits.branch.value_or("checkout") + " moved to " + commits.to.substr(0, 8) + ".";
}

struct Look {
  LastLook now;
  std::optional<LastLook> before;
};

void tell(const ContinuityReach& reach, const Project& project, const CatchUpPlace& place, const Look& look,
          const std::optional<Session>& agent, std::string_view person) {
  // The caller must have checked that an earlier look exists.
  const LastLook& before = *look.before;
  const std::string name = repository_label(project.repositories, place.repository);
  std::vector<ChangedFile> changed;
  // Only the words are compared: "modified" turning into "deleted" is told, while a file that
  // stays "modified" is not, nor one that became clean without a commit.
  for (const auto& [file, word] : look.now.statuses)
    if (auto was = before.statuses.find(file); was == before.statuses.end() || was->second != word)
      changed.push_back({file, word});
  Commits moved;
  const bool head_moved = look.now.head && look.now.head != before.head;
  if (head_moved) {
    moved = {look.now.branch, before.head, *look.now.head, {}};
    // Without an earlier HEAD, as in a repository that has just got its first commit, the log
    // starts from the new HEAD alone and there is no older tree to diff against.
    moved.commits = commits_in(place.path, before.head ? *before.head + ".." + *look.now.head : *look.now.head);
    if (before.head) add_committed_files(place.path, *before.head, *look.now.head, before.statuses, changed);
  }
  bool by_person = false;
  const std::string who = agent ? agent->label : checkout_actor(reach, place, name, by_person);
  // An event names an agent's session or the person, not both: `by_person` stays false when the
  // place belongs to an agent.
  const auto event_of = [&](std::string kind, std::string summary) {
    Event event = event_with_repository(new_event(std::move(kind), std::move(summary)), place.repository);
    if (agent) event = event_with_session(std::move(event), agent->id, agent->label);
    if (by_person) event = event_with_by(std::move(event), person);
    return event;
  };
  if (!reach.events) return;
  if (!changed.empty()) {
    Event event = event_of("files-changed", files_summary(who, name, changed));
    event.payload = json::write_text(FilesChanged{agent ? "worktree" : "checkout", changed});
    record_event(*reach.events, event);
  }
  if (head_moved) {
    Event event = event_of("commits", commits_summary(who, name, moved));
    event.payload = json::write_text(moved);
    record_event(*reach.events, event);
  }
}

}  // namespace

std::vector<CatchUpPlace> catch_up_places(const ContinuityReach& reach, const Project& project) {
  std::vector<CatchUpPlace> places;
  for (const Repository& repository : project.repositories) {
    if (!fs::is_folder(repository.path)) continue;
    // Run only for its success: a folder that git does not know as a working tree is left out.
    if (!run_git(repository.path, {"rev-parse", "--show-toplevel"})) continue;
    places.push_back({repository.path, repository.path, std::nullopt});
  }
  for (const Session& session : sessions_of_project(*reach.sessions, project)) {
    if (session.role != SessionRole::agent || !session.worktree || !fs::is_folder(session.cwd)) continue;
    places.push_back({session.cwd, session.repo_path, session.id});
  }
  return places;
}

std::map<std::string, std::string> status_words(std::string_view porcelain_z) {
  std::map<std::string, std::string> words;
  const auto parts = fields(porcelain_z);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view entry = parts[i];
    // An entry is two status letters, a space and a name of at least one byte, so " M a.txt" gives
    // "a.txt" from offset 3.
    if (entry.size() < 4) continue;
    const char x = entry[0];
    const char y = entry[1];
    words.insert_or_assign(text::lossy_utf8(entry.substr(3)), status_word(x, y));
    // A rename or copy is followed by the name it came from; a renamed file is gone from there.
    if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
      // The extra step consumes the old name, which would otherwise be read as an entry of its
      // own. "R  new" followed by "old" gives new "modified" and old "deleted"; after a copy the
      // source is skipped without a word.
      if (++i < parts.size() && (x == 'R' || y == 'R')) words.insert_or_assign(text::lossy_utf8(parts[i]), "deleted");
    }
  }
  return words;
}

void catch_up_digest(const ContinuityReach& reach, const Project& project, ReportChanges report) {
  const std::string person = report == ReportChanges::yes ? person_name(reach.data_folder) : std::string();
  for (const CatchUpPlace& place : catch_up_places(reach, project)) {
    Look look;
    look.now.head = git_word(place.path, {"rev-parse", "--verify", "-q", "HEAD"});
    // Untracked files are listed singly rather than as their folder, so a second new file in an
    // untracked folder shows up as a change.
    auto status = git_raw(place.path, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
    if (!status) continue;
    look.now.statuses = status_words(*status);
    look.now.branch = git_word(place.path, {"symbolic-ref", "--short", "-q", "HEAD"});
    {
      // The lock covers only the exchange of looks, and the earlier one is copied out, so the git
      // calls and event writing in `tell` run without it.
      auto looked = reach.set_aside->last_looked.lock();
      if (!looked) continue;
      const std::string key = text::lossy_utf8(place.path);
      if (auto was = (**looked).find(key); was != (**looked).end()) look.before = was->second;
      (**looked).insert_or_assign(key, look.now);
    }
    if (report == ReportChanges::no || !look.before) continue;
    std::optional<Session> agent;
    // The session is looked up again because it may have ended while git ran. In that case nothing
    // is told, though the new look has already been stored.
    if (place.session) agent = find_session(*reach.sessions, *place.session);
    if (place.session && !agent) continue;
    tell(reach, project, place, look, agent, text::trim_white_space(person));
  }
}

void catch_up_round(const ContinuityReach& reach) {
  if (!reach.projects) return;
  for (const std::string& name : set_aside_projects(*reach.set_aside))
    if (auto project = find_project(reach.projects.get(), name)) catch_up_digest(reach, *project, ReportChanges::yes);
}

}  // namespace morvik::ide
