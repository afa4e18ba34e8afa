/*
 * Turns a session and a scope into a pair of commits and has git compare them. A range is worked
 * out first, from the merge base, HEAD, a turn mark or a fresh snapshot of the folder; the file
 * list and the single patch are then both made from such a range. File names pass through a
 * printable form on the way out and are turned back into real bytes before git sees them again.
 * Marking a turn stores a snapshot commit that a later last-turn range starts from.
 */
#include "ide/review/session_diff.hpp"

#include <charconv>
#include <map>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/turn_marks.hpp"
#include "ide/review/step_diffs.hpp"

namespace morvik::ide {

const json::Words<DiffScope>& json_codec(json::Tag<DiffScope>) {
  static const json::Words<DiffScope> codec("DiffScope", {{"branch", DiffScope::branch},
                                                          {"commits", DiffScope::commits},
                                                          {"uncommitted", DiffScope::uncommitted},
                                                          {"lastTurn", DiffScope::last_turn}});
  return codec;
}

const json::Record<DiffFile>& json_codec(json::Tag<DiffFile>) {
  static const auto codec = json::Record<DiffFile>("DiffFile")
                                .field("path", &DiffFile::path)
                                .field("status", &DiffFile::status)
                                .field("added", &DiffFile::added)
                                .field("removed", &DiffFile::removed);
  return codec;
}

const json::Record<DiffSummary>& json_codec(json::Tag<DiffSummary>) {
  static const auto codec = json::Record<DiffSummary>("DiffSummary")
                                .field("scope", &DiffSummary::scope)
                                .field("files", &DiffSummary::files)
                                .field("added", &DiffSummary::added)
                                .field("removed", &DiffSummary::removed)
                                .field("note", &DiffSummary::note);
  return codec;
}

namespace {

// An error that ends the request, unlike the note below, which accompanies a successful diff.
constexpr std::string_view k_no_commits = "it has no commits yet";
constexpr std::string_view k_no_turn_note = "No turn is marked yet, so this is everything not committed.";

// Reads one count column. "12" and "+12" give 12; the "-" that git prints for binary files, an
// empty field, trailing characters as in "12x" and a number beyond 32 bits give none. The plus is
// cut because std::from_chars does not accept it.
std::optional<std::uint32_t> count_of(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
  return n;
}

}  // namespace

// Gives the session's own folder and the checkout it branched from. Sessions without a worktree
// are refused, since both would be the same place and there would be no branch to compare.
std::expected<DiffFolders, std::string> session_diff_folders(SessionRegistry& sessions, std::string_view id) {
  auto session = find_session(sessions, id);
  if (!session) return std::unexpected("There is no session " + std::string(id) + ".");
  if (!session->worktree)
    return std::unexpected(session->label +
                           " works in the repository's own checkout, not a safe copy of its own, so it has no branch "
                           "to review.");
  return DiffFolders{session->cwd, session->repo_path};
}

// Copies the mark out while the lock is held. None stands for a session without a mark as well as
// for a lock that could not be taken.
std::optional<std::string> turn_mark_of(TurnMarks& marks, std::string_view session) {
  auto locked = marks.by_session.lock();
  if (!locked) return std::nullopt;
  const auto& map = **locked;
  if (auto found = map.find(std::string(session)); found != map.end()) return found->second;
  return std::nullopt;
}

std::expected<std::string, std::string> diff_snapshot(const std::filesystem::path& folder, std::string_view message) {
  auto snapshot = snapshot_worktree_commit(folder, message, Seed::from_index, Dated::fixed);
  if (!snapshot) return std::unexpected(snapshot.error());
  return std::move(snapshot->commit);
}

// The branch name comes from the checkout, but HEAD is the folder's, because the second command
// runs there. A worktree shares its repository's branches, so the name resolves in both. With a
// detached HEAD in the checkout there is no branch to measure from, hence the error.
std::expected<std::string, std::string> merge_base_with_checkout_branch(const std::filesystem::path& checkout,
                                                                        const std::filesystem::path& folder) {
  auto branch = run_git(checkout, {"symbolic-ref", "--short", "-q", "HEAD"});
  if (!branch || branch->empty()) return std::unexpected("the repository's own checkout is not on a branch");
  return run_git(folder, {"merge-base", *branch, "HEAD"});
}

// Chooses both ends by scope. branch: merge base to snapshot. commits: merge base to HEAD.
// uncommitted: HEAD to snapshot. last_turn: mark to snapshot, or HEAD to snapshot with a note when
// no turn is marked.
std::expected<DiffRange, std::string> diff_range_for_scope(const std::filesystem::path& folder,
                                                           const std::filesystem::path& checkout, DiffScope scope,
                                                           const std::optional<std::string>& mark) {
  // Whether HEAD exists is asked only when a step fails (a repository without commits answers that
  // first) or, for the scopes that snapshot, read from the snapshot: one git run less per diff.
  auto no_commits = [&] {
    auto head = run_git(folder, {"rev-parse", "--verify", "-q", "HEAD"});
    return !head || head->empty();
  };
  DiffRange range;
  if (scope == DiffScope::branch || scope == DiffScope::commits) {
    auto base = merge_base_with_checkout_branch(checkout, folder);
    if (!base) return std::unexpected(no_commits() ? std::string(k_no_commits) : base.error());
    range.base = std::move(*base);
    // Returns before any snapshot is taken, so uncommitted work cannot enter this scope.
    if (scope == DiffScope::commits) {
      auto head = run_git(folder, {"rev-parse", "--verify", "-q", "HEAD"});
      if (!head || head->empty()) return std::unexpected(std::string(k_no_commits));
      range.head = std::move(*head);
      return range;
    }
  }
  auto snapshot = snapshot_worktree_commit(folder, k_diff_snapshot_message, Seed::from_index, Dated::fixed);
  if (!snapshot) return std::unexpected(no_commits() ? std::string(k_no_commits) : snapshot.error());
  // A snapshot can succeed without a HEAD. This must be ruled out before the base is read from
  // `snapshot->head` below.
  if (!snapshot->head) return std::unexpected(std::string(k_no_commits));
  range.head = std::move(snapshot->commit);
  // For the branch scope neither this nor the next condition holds, so the merge base set earlier
  // stays.
  if (scope == DiffScope::uncommitted || (scope == DiffScope::last_turn && !mark)) range.base = *snapshot->head;
  if (scope == DiffScope::last_turn) {
    if (mark)
      range.base = *mark;
    else
      range.note = std::string(k_no_turn_note);
  }
  return range;
}

// Joins git's two listings by path: "M\ta.txt" and "3\t1\ta.txt" become one modified file with 3
// lines added and 1 removed. The order is that of `numstat`; a path without a status counts as
// modified, and a status without a count line is dropped.
std::vector<DiffFile> parse_name_status(std::string_view numstat, std::string_view name_status) {
  // Keys are views into `name_status`, so the map must not outlive that text.
  std::map<std::string_view, std::string_view, std::less<>> statuses;
  for (std::string_view line : split_lines(name_status)) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    const char letter = line[0];
    // Every letter besides D and A, such as T for a changed type, is reported as modified.
    statuses[line.substr(tab + 1)] = letter == 'D' ? "deleted" : letter == 'A' ? "added" : "modified";
  }
  std::vector<DiffFile> files;
  for (std::string_view line : split_lines(numstat)) {
    const auto first = line.find('\t');
    if (first == std::string_view::npos) continue;
    // Only the first two tabs separate columns; all that follows is the path. A binary file's
    // "-\t-\tlogo.png" keeps its path and has no counts.
    const auto second = line.find('\t', first + 1);
    if (second == std::string_view::npos) continue;
    DiffFile file;
    file.path = listed_path(line.substr(second + 1));
    file.added = count_of(line.substr(0, first));
    file.removed = count_of(line.substr(first + 1, second - first - 1));
    // Looked up by the text git printed, not by `file.path`, which may have been rewritten by
    // listed_path and would then miss its key.
    auto status = statuses.find(line.substr(second + 1));
    file.status = status == statuses.end() ? "modified" : std::string(status->second);
    files.push_back(std::move(file));
  }
  return files;
}

// Makes a printed path valid UTF-8 without losing bytes. Valid text is returned as it is,
// including any quotes git put around it; otherwise each bad byte becomes a backslash and three
// octal digits inside quotes, the form that file_path_of_listed reads back.
std::string listed_path(std::string_view printed) {
  if (text::is_valid_utf8(printed)) return std::string(printed);
  std::string_view rest = printed;
  // Git may have quoted the path already, for instance for a tab in it. Its quotes come off so
  // that the result has one pair; the escapes inside are kept.
  if (rest.size() >= 2 && rest.starts_with('"') && rest.ends_with('"')) rest = rest.substr(1, rest.size() - 2);
  std::string out = "\"";
  while (!rest.empty()) {
    const std::size_t valid = text::valid_utf8_prefix(rest);
    out += rest.substr(0, valid);
    if (valid == rest.size()) break;
    // Unsigned, so that bytes from 0x80 up do not turn negative before the shifts. Byte 0xE9 is
    // 233: 233 >> 6 is 3, the middle digit is 5 and the last is 1, which gives \351.
    const auto byte = static_cast<unsigned char>(rest[valid]);
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
    rest.remove_prefix(valid + 1);
  }
  return out += '"';
}

// The way back from a listed path to the file's real bytes. Text that is not quoted at both ends
// is already the name and is returned unchanged.
std::string file_path_of_listed(std::string_view listed) {
  if (listed.size() < 2 || !listed.starts_with('"') || !listed.ends_with('"')) return std::string(listed);
  const std::string_view inner = listed.substr(1, listed.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as a plain character.
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out += inner[i];
      continue;
    }
    const char c = inner[++i];
    // The first digit stops at 3 because \377 is 255, the largest byte. The length check makes
    // sure that both further digits exist before they are read.
    if (c >= '0' && c <= '3' && i + 2 < inner.size() && inner[i + 1] >= '0' && inner[i + 1] <= '7' &&
        inner[i + 2] >= '0' && inner[i + 2] <= '7') {
      // For \351 this is 192 | 40 | 1, which is 233, the byte that listed_path started from.
      out += static_cast<char>(((c - '0') << 6) | ((inner[i + 1] - '0') << 3) | (inner[i + 2] - '0'));
      i += 2;
      continue;
    }
    // The two strings pair up by position, so they must be edited together. A character not found
    // in `from` stands for itself, which covers an escaped quote and an escaped backslash.
    constexpr std::string_view from = "abtnvfr";
    constexpr std::string_view to = "\a\b\t\n\v\f\r";
    const auto at = from.find(c);
    out += at == std::string_view::npos ? c : to[at];
  }
  return out;
}

std::expected<std::string, std::string> diff_patch_for_scope(const std::filesystem::path& folder,
                                                             const std::filesystem::path& checkout, DiffScope scope,
                                                             const std::optional<std::string>& mark,
                                                             std::string_view listed) {
  // The range is worked out anew, so for scopes with a snapshot the patch shows the folder as it
  // is now, which may be later than the list the path was picked from.
  auto range = diff_range_for_scope(folder, checkout, scope, mark);
  if (!range) return std::unexpected(range.error());
  // The path stands after "--" and pathspecs are literal, so git reads it as this one file's name
  // whatever it looks like.
  return run_git(folder, {"--literal-pathspecs", "diff", "--no-renames", "--no-color", range->base, range->head, "--",
                          file_path_of_listed(listed)});
}

// Files without counts, such as binary ones, add nothing to the totals.
std::pair<std::uint32_t, std::uint32_t> count_totals(const std::vector<DiffFile>& files) {
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  for (const DiffFile& f : files) {
    added += f.added.value_or(0);
    removed += f.removed.value_or(0);
  }
  return {added, removed};
}

// Quoting of non-ASCII bytes is turned off, so such names arrive raw and listed_path decides how
// to show them. Without rename detection a moved file appears as one deletion and one addition,
// each with a single path, which the parser relies on.
std::expected<std::vector<DiffFile>, std::string> diff_files_between(const std::filesystem::path& folder,
                                                                     std::string_view base, std::string_view head) {
  // One run gives both: git writes the raw lines (":modes ids S<tab>path") before the numeric ones,
  // quoting paths alike in both.
  auto both = run_git_bytes(folder, {"-c", "core.quotepath=off", "diff", "--no-renames", "--raw", "--numstat",
                                     std::string(base), std::string(head)});
  if (!both) return std::unexpected(both.error());
  std::string numstat;
  std::string name_status;
  for (std::string_view line : split_lines(*both)) {
    // Count lines start with a digit or "-", so the colon alone tells the two kinds apart.
    if (!line.starts_with(':')) {
      (numstat += line) += '\n';
      continue;
    }
    const auto tab = line.find('\t');
    // Searches only before the tab, so spaces in the path do not matter: a line ending in "
    // M\tsrc/a b.txt" yields "M\tsrc/a b.txt", the shape parse_name_status expects.
    const auto space = line.substr(0, tab).rfind(' ');
    if (tab == std::string_view::npos || space == std::string_view::npos) continue;
    ((name_status += line.substr(space + 1, tab - space - 1)) += line.substr(tab)) += '\n';
  }
  return parse_name_status(numstat, name_status);
}

std::expected<DiffSummary, std::string> diff_files_for_scope(const std::filesystem::path& folder,
                                                             const std::filesystem::path& checkout, DiffScope scope,
                                                             const std::optional<std::string>& mark) {
  auto range = diff_range_for_scope(folder, checkout, scope, mark);
  if (!range) return std::unexpected(range.error());
  auto files = diff_files_between(folder, range->base, range->head);
  if (!files) return std::unexpected(files.error());
  DiffSummary summary;
  summary.files = std::move(*files);
  // Counted from `summary.files`, since `*files` has been moved from by now.
  std::tie(summary.added, summary.removed) = count_totals(summary.files);
  summary.note = std::move(range->note);
  summary.scope = scope;
  return summary;
}

// Refuses the same sessions as the diffs do. A new mark replaces the session's earlier one, and a
// failed snapshot leaves that one in place.
std::expected<void, std::string> mark_turn(SessionRegistry& sessions, TurnMarks& marks, std::string_view session) {
  auto folders = session_diff_folders(sessions, session);
  if (!folders) return std::unexpected(folders.error());
  // Taken before the lock, so other readers of the marks do not wait while git runs.
  auto snapshot = diff_snapshot(folders->folder, "morvik: a turn begins");
  if (!snapshot) return std::unexpected(snapshot.error());
  if (auto locked = marks.by_session.lock()) (**locked)[std::string(session)] = std::move(*snapshot);
  return {};
}

}  // namespace morvik::ide
