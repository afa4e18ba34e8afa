#pragma once
// Continuing a session's own conversation, never another chat's that lives in the same folder: the
// chooser works out the arguments that make the session's app pick up the session's own
// conversation (Claude Code: "--resume" and its id; Codex: "resume" and its id), or the sentence
// that says why that can't be done now. Codex conversations the program does not know yet are found
// among Codex's session files by folder and start time. The relaunch stops a session and starts it
// again on such arguments, with its waiting model choice.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct SessionsContext;

// The Codex home of the session: CODEX_HOME of its accounts' environment, else of the program's,
// else ".codex" in the person's home folder; none without any.
std::optional<std::filesystem::path> session_codex_home(SessionsContext& context, const Session& session);

// Another session of the registry that continues the same conversation, or none.
std::optional<std::string> conversation_claimed_by(SessionsContext& context, std::string_view conversation,
                                                   std::string_view session_id);

// One Codex session file found in a scan.
struct CodexCandidate {
  std::string conversation;
  std::string cwd;
  std::uint64_t created = 0;  // Unix seconds
};
// The Codex conversations of the days around `started_at` (the day before to two days after, UTC),
// read from the first line of each ".jsonl" file under "sessions/YYYY/MM/DD" of the Codex home, in
// that order. Unreadable folders, files and lines are passed over.
std::vector<CodexCandidate> codex_candidates(const std::filesystem::path& codex_home, std::uint64_t started_at);

// The continue arguments for the session's own conversation, or the sentence why there are none.
// A Codex conversation found by scanning is remembered for the session.
std::expected<std::vector<std::string>, std::string> choose_conversation(SessionsContext& context,
                                                                         const Session& session);

// Stops the session when it runs (waiting up to 15 s for its end) and starts it again under a new
// id on `continue_args` and its effective model choice, recorded as "session-resumed".
std::expected<Session, std::string> relaunch_on_conversation(SessionsContext& context, std::string_view id,
                                                             const std::vector<std::string>& continue_args,
                                                             AccountEnv account_env, std::uint16_t cols,
                                                             std::uint16_t rows,
                                                             std::optional<TerminalChannel> channel);

// `session_model_restart`: restarts the session on the model choice waiting for it, on its own
// conversation; a session in the middle of a turn only with `stop_turn`.
std::expected<Session, std::string> session_model_restart(SessionsContext& context, std::string_view id,
                                                          bool stop_turn);

// The resume of an ended Codex agent in its own worktree, on the conversation the chooser finds for
// it; none (not handled) for every other session and when the chooser finds none.
std::optional<std::expected<Session, std::string>> resume_session_conversation(SessionsContext& context,
                                                                               const Session& session,
                                                                               AccountEnv account_env,
                                                                               std::uint16_t cols, std::uint16_t rows,
                                                                               std::optional<TerminalChannel> channel);

}  // namespace morvik::ide
