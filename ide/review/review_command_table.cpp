/*
 * Connects the review commands to the functions that do the work. Each handler takes its decoded
 * arguments, fetches the shared state it needs from the command context, and passes both on; a
 * failure travels back as a sentence in the unexpected side of the answer. The state must have
 * been registered before a command runs, otherwise the handler answers without reaching git. The
 * argument structs and their codecs stay private to this table, and registration at the end ties
 * every handler to its command name.
 */
#include "ide/review/review_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/turn_marks.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/review/checkpoint_versus_now.hpp"
#include "ide/review/file_card.hpp"
#include "ide/review/overlaps.hpp"
#include "ide/review/review_reach.hpp"
#include "ide/review/session_diff.hpp"
#include "ide/review/step_diffs.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

// What a handler returns: the value to be written as JSON, or the sentence that tells why there is
// none.
template <class T>
using Answer = std::expected<T, std::string>;

struct SessionArgs {
  std::string session;
};
// The static codec is built on the first call and shared afterwards, so the returned reference
// stays valid; the other codecs here work the same way.
const json::Record<SessionArgs>& json_codec(json::Tag<SessionArgs>) {
  static const auto codec = json::Record<SessionArgs>("SessionArgs").field("session", &SessionArgs::session);
  return codec;
}
struct ScopeArgs {
  std::string session;
  DiffScope scope = DiffScope::branch;
};
const json::Record<ScopeArgs>& json_codec(json::Tag<ScopeArgs>) {
  static const auto codec =
      json::Record<ScopeArgs>("ScopeArgs").field("session", &ScopeArgs::session).field("scope", &ScopeArgs::scope);
  return codec;
}
// `path` is the file as the diff list shows it, which may be a quoted and escaped form; it is
// turned back into a real name only when the patch is made.
struct PatchArgs {
  std::string session;
  DiffScope scope = DiffScope::branch;
  std::string path;
};
const json::Record<PatchArgs>& json_codec(json::Tag<PatchArgs>) {
  static const auto codec = json::Record<PatchArgs>("PatchArgs")
                                .field("session", &PatchArgs::session)
                                .field("scope", &PatchArgs::scope)
                                .field("path", &PatchArgs::path);
  return codec;
}
struct CheckpointArgs {
  std::string project;
  std::string id;
};
const json::Record<CheckpointArgs>& json_codec(json::Tag<CheckpointArgs>) {
  static const auto codec = json::Record<CheckpointArgs>("CheckpointArgs")
                                .field("project", &CheckpointArgs::project)
                                .field("id", &CheckpointArgs::id);
  return codec;
}

// The session may be left out: then the card still gives the size and says that no agent made the
// file.
struct CardArgs {
  std::string path;
  std::optional<std::string> session;
};
const json::Record<CardArgs>& json_codec(json::Tag<CardArgs>) {
  static const auto codec = json::Record<CardArgs>("CardArgs")
                                .field("path", &CardArgs::path)
                                .field("session", &CardArgs::session, json::optional);
  return codec;
}

// The answer when a piece of state is not registered. file_card does not use it, since it answers
// with no card instead.
constexpr std::string_view k_unavailable = "the review is unavailable";

// Tells "nothing to show" from "cannot answer": an unknown session is an error, while a session
// without a transcript has an empty list of steps.
Answer<std::vector<StepDiff>> step_diffs(const SessionArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionRegistry>();
  auto reach = ctx.state<ReviewReach>();
  if (!sessions || !reach) return std::unexpected(std::string(k_unavailable));
  const auto session = find_session(*sessions, a.session);
  if (!session) return std::unexpected("there is no session " + a.session);
  // Other kinds of agent get an empty list, before any transcript is looked for.
  if (session->agent != AgentKind::claude && session->agent != AgentKind::codex) return std::vector<StepDiff>{};
  // Calling an empty std::function throws, so an unset `current_transcript` is checked first and
  // treated like a session without a transcript.
  const auto transcript = reach->current_transcript ? reach->current_transcript(*session) : std::nullopt;
  if (!transcript) return std::vector<StepDiff>{};
  return step_diffs_from_transcript(*transcript, {session->agent, session->cwd});
}

// Missing state yields an empty card rather than an error, so a caller cannot tell it from a path
// outside the projects.
Answer<std::optional<FileCard>> file_card_command(const CardArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionRegistry>();
  auto projects = ctx.state<ProjectsStore>();
  if (!sessions || !projects) return std::optional<FileCard>{};
  return file_card(*sessions, *projects, *worktree_list_cache(ctx), a.path, a.session);
}

// Resolves the session to its folders first, which refuses an unknown session or one without a
// worktree. The turn mark is passed for every scope, but the range uses it only for the last turn.
Answer<DiffSummary> diff_changes(const ScopeArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionRegistry>();
  auto marks = ctx.state<TurnMarks>();
  if (!sessions || !marks) return std::unexpected(std::string(k_unavailable));
  auto folders = session_diff_folders(*sessions, a.session);
  if (!folders) return std::unexpected(folders.error());
  return diff_files_for_scope(folders->folder, folders->checkout, a.scope, turn_mark_of(*marks, a.session));
}

// Takes the same road to folders and mark as diff_changes, so one session and scope mean the same
// kind of range in the list and in the patch.
Answer<std::string> diff_patch(const PatchArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionRegistry>();
  auto marks = ctx.state<TurnMarks>();
  if (!sessions || !marks) return std::unexpected(std::string(k_unavailable));
  auto folders = session_diff_folders(*sessions, a.session);
  if (!folders) return std::unexpected(folders.error());
  return diff_patch_for_scope(folders->folder, folders->checkout, a.scope, turn_mark_of(*marks, a.session), a.path);
}

// Moves the starting point of the "lastTurn" scope to the folder's present state; the diff
// commands themselves do not change the marks.
Answer<void> diff_mark_turn(const SessionArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionRegistry>();
  auto marks = ctx.state<TurnMarks>();
  if (!sessions || !marks) return std::unexpected(std::string(k_unavailable));
  return mark_turn(*sessions, *marks, a.session);
}

Answer<std::vector<HelperOverlap>> overlaps(const ProjectArgs& a, CommandContext& ctx) {
  auto sessions = ctx.state<SessionRegistry>();
  auto projects = ctx.state<ProjectsStore>();
  if (!sessions || !projects) return std::unexpected(std::string(k_unavailable));
  return diff_overlaps(*sessions, *projects, a.project);
}

// Needs no session list: the checkpoint is found by project and id in the file that ReviewReach
// names.
Answer<std::vector<CheckpointPlace>> checkpoint_versus_now(const CheckpointArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<ReviewReach>();
  if (!reach) return std::unexpected(std::string(k_unavailable));
  return diff_against_checkpoint(reach->checkpoints_file, a.project, a.id);
}

}  // namespace

// All are registered as blocking work, because they may wait for git or the file system. Two
// handlers, `file_card_command` and `overlaps`, have names unlike their commands, since the
// functions they call already bear those names. The strings are what callers send, so renaming one
// breaks its callers.
void register_review_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("step_diffs", step_diffs, blocking);
  commands.add("file_card", file_card_command, blocking);
  commands.add("diff_changes", diff_changes, blocking);
  commands.add("diff_patch", diff_patch, blocking);
  commands.add("diff_mark_turn", diff_mark_turn, blocking);
  commands.add("diff_overlaps", overlaps, blocking);
  commands.add("checkpoint_versus_now", checkpoint_versus_now, blocking);
}

}  // namespace morvik::ide
