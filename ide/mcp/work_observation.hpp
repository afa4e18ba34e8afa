#pragma once
// Whether a session's work moved between two messages another session sent it: the traces moving
// work leaves in the session's git state, the branches that belong to it, the commits its agent made
// or pushed according to its own transcript, the output files of the board items it owns, and
// whether its agent is busy now. Everything here only reads. Each piece is separate so that the
// stuck check can run them in its own order; none fails towards its caller.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/transcripts/round_states.hpp"

namespace morvik::ide {

struct SessionModelTables;
struct SessionsContext;
struct BoardStore;

struct WorkObservation {
  bool has_transcript = false;
  std::uint64_t transcript_size = 0;
  std::string work_fingerprint;
  std::string outputs_fingerprint;
  std::vector<std::string> moved_commits;
  bool busy = false;
  bool held = false;
  bool read_only = false;
};

struct GitCommand {
  std::string command;
  std::string result;  // empty until the call's result is seen
};

// HEAD, the status, the diff against HEAD and the tips of the branches of interest (locally and at
// origin), one text; none when HEAD or the status cannot be read (not a repository, no commit).
std::optional<std::string> work_fingerprint(const std::filesystem::path& folder,
                                            const std::optional<std::string>& branch);

// The session's branch, "release/…" branches of any worktree, and the branches of worktrees inside
// the session's folder or whose path has a part equal to the folder's slug.
std::set<std::string> branches_of_interest(const std::filesystem::path& folder,
                                           const std::optional<std::string>& branch);

// The tips of refs/heads and refs/remotes/origin.
RefsMap current_refs(const std::filesystem::path& folder);

// Lines "NAME VALUE" as pairs; lines without a space are passed over.
std::vector<std::pair<std::string, std::string>> ref_lines(std::string_view output);

struct TranscriptCommands {
  std::vector<GitCommand> commands;
  std::uint64_t offset = 0;  // where to read from next time
};

// The git commands that move work, with their results, in the transcript from `start` on. Only
// whole lines are read; a call still waiting for its result is read again next time, unless its line
// lies more than 1 MiB before the end (a call that never got a result does not hold reading back for
// ever). `seen_before` false reads nothing and answers the file's length as the offset.
TranscriptCommands transcript_git_commands(const std::optional<std::filesystem::path>& file, std::uint64_t start,
                                           bool seen_before);

// The words of a command line: quotes group, "\n", "\r", "&", ";" and "|" are operator tokens
// (taking following "|" and "&"), Unicode white space separates.
std::vector<std::string> shell_words(std::string_view command);

// Whether a git in the command runs push, merge, reset, commit, rebase, branch, switch, revert,
// worktree, checkout or cherry-pick.
bool moves_work(std::string_view command);

// The branch names and commit ids the commands and their output mention.
std::set<std::string> names_from_commands(const std::vector<GitCommand>& commands);

// A ref name without leading "+", "refs/heads/", "refs/remotes/<remote>/" and "origin/".
std::string clean_ref_name(std::string_view name);

// The object ids of refs that changed since `stored` and that the names mention (by branch, or by
// a commit id of 7 to 40 hexadecimal digits the object id begins with).
std::vector<std::string> moved_commits(const RefsMap& current, const RefsMap& stored,
                                       const std::set<std::string>& names);

// "path size milliseconds" for every file below the outputs of the board items the session owns,
// sorted, at most 5000 lines; links are not followed.
std::string outputs_fingerprint(BoardStore* board, std::string_view session_id);

// Whether a process's command line shows a test run: node --test, npm test, npm run test…/check…/
// verify…, or the first npx followed by tsx with a later word holding "test".
bool command_line_runs_tests(std::string_view command_line);
// Whether a program is a build tool: cargo, rustc, cl, msbuild, clippy-driver or link.
bool program_runs_a_build(std::string_view program);

// Busy: in the middle of a turn (or without a terminal), or running a build or tests in its job.
bool busy_now(SessionsContext& sessions, const Session& session);

// A reader helper, or the owner of an investigation item on `board` (none without a board).
bool read_only_work(SessionModelTables& models, BoardStore* board, const Session& session);

// The session's transcript file and its size, for a Claude Code or Codex session.
std::optional<std::filesystem::path> observed_transcript(SessionsContext& sessions, const Session& session);

}  // namespace morvik::ide
