#pragma once
// What an agent session changed in its own worktree, by scope: everything on its branch, its
// commits, what it has not committed, or what changed since its turn began. A scope becomes two
// commits (a range) and git's numeric and name-status diffs between them become a list of files
// with line counts.
//
// Nothing here changes a repository's branches, index or working tree. The working tree is read
// as a snapshot commit made through a private temporary index and kept by no ref; snapshots are
// made with a fixed date, so looking again at an unchanged tree adds no new object.
//
// Every function blocks while git runs and keeps no state of its own; any number may run at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

struct TurnMarks;

enum class DiffScope : std::uint8_t { branch, commits, uncommitted, last_turn };
// "branch", "commits", "uncommitted", "lastTurn".
const json::Words<DiffScope>& json_codec(json::Tag<DiffScope>);

struct DiffRange {
  std::string base;
  std::string head;
  std::optional<std::string> note;
};

struct DiffFile {
  std::string path;                      // relative to the repository root, as `listed_path` gives it
  std::string status;                    // "added", "deleted" or "modified"
  std::optional<std::uint32_t> added;    // none for a binary file
  std::optional<std::uint32_t> removed;  // none for a binary file
  bool operator==(const DiffFile&) const = default;
};
// {"path", "status", "added", "removed"}; an absent count is written as null.
const json::Record<DiffFile>& json_codec(json::Tag<DiffFile>);

struct DiffSummary {
  std::vector<DiffFile> files;  // in git's path order
  std::optional<std::string> note;
  std::uint32_t added = 0;  // sums of the counts present
  std::uint32_t removed = 0;
  DiffScope scope = DiffScope::branch;
};
// {"scope", "files", "added", "removed", "note"}; the note null when none.
const json::Record<DiffSummary>& json_codec(json::Tag<DiffSummary>);

struct DiffFolders {
  std::filesystem::path folder;    // the worktree the session works in
  std::filesystem::path checkout;  // its repository's own checkout
};

// The folders of the session `id`. Fails with "There is no session {id}." or, for a session
// without a worktree of its own, "{label} works in the repository's own checkout, not a safe copy
// of its own, so it has no branch to review.".
std::expected<DiffFolders, std::string> session_diff_folders(SessionRegistry& sessions, std::string_view id);

// The commit the session's current turn began at; none when no turn was marked or the marks are
// unavailable.
std::optional<std::string> turn_mark_of(TurnMarks& marks, std::string_view session);

// The message of every snapshot the diffs take.
inline constexpr std::string_view k_diff_snapshot_message = "morvik: the working tree, for a diff";

// A snapshot commit of `folder`'s whole working tree with `message`, kept by no ref.
std::expected<std::string, std::string> diff_snapshot(const std::filesystem::path& folder, std::string_view message);

// The merge base of `folder`'s HEAD with the branch the checkout is on; "the repository's own
// checkout is not on a branch" or git's text.
std::expected<std::string, std::string> merge_base_with_checkout_branch(const std::filesystem::path& checkout,
                                                                        const std::filesystem::path& folder);

// The two commits of `scope`. Fails with "it has no commits yet", the merge base's error, or the
// snapshot's. Only "lastTurn" without a mark carries a note.
std::expected<DiffRange, std::string> diff_range_for_scope(const std::filesystem::path& folder,
                                                           const std::filesystem::path& checkout, DiffScope scope,
                                                           const std::optional<std::string>& mark);

// The changed files of `scope` with their counts, or the first failure's text.
std::expected<DiffSummary, std::string> diff_files_for_scope(const std::filesystem::path& folder,
                                                             const std::filesystem::path& checkout, DiffScope scope,
                                                             const std::optional<std::string>& mark);

// A path as git prints it with core.quotepath off (in C-style quotes when the name has a quote, a
// backslash or a control character; other bytes as they are) made into the valid text the list
// shows: a name that is not UTF-8 is quoted too, each byte of it that is not UTF-8 written as a
// backslash and three octal digits. `file_path_of_listed` leads back to the file's own bytes.
std::string listed_path(std::string_view printed);

// The name of the file a listed path stands for: a quoted path unquoted, any other as it is (a
// name that needs no quotes never begins with one).
std::string file_path_of_listed(std::string_view listed);

// The patch of one listed file between the two commits of `scope`, or the first failure's text.
std::expected<std::string, std::string> diff_patch_for_scope(const std::filesystem::path& folder,
                                                             const std::filesystem::path& checkout, DiffScope scope,
                                                             const std::optional<std::string>& mark,
                                                             std::string_view listed);

// The files of `git diff --numstat` joined with the statuses of `git diff --name-status`, in the
// numeric diff's order. Pure.
std::vector<DiffFile> parse_name_status(std::string_view numstat, std::string_view name_status);

// The sums of the counts present.
std::pair<std::uint32_t, std::uint32_t> count_totals(const std::vector<DiffFile>& files);

// The files that differ between two commits of `folder`, or git's text.
std::expected<std::vector<DiffFile>, std::string> diff_files_between(const std::filesystem::path& folder,
                                                                     std::string_view base, std::string_view head);

// Marks the start of the session's turn: a snapshot of its worktree becomes its turn mark,
// replacing the earlier one. Fails with the folders' or the snapshot's text, storing nothing.
std::expected<void, std::string> mark_turn(SessionRegistry& sessions, TurnMarks& marks, std::string_view session);

}  // namespace morvik::ide
