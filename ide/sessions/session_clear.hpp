#pragma once
// Acting on a session as a whole: clearing an ended helper away (with its worktree and branch when
// nothing in them would be lost), and the answers to carrying an agent on as another account.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct SessionsContext;

// Clears the ended session away, saying what was cleared. A caller session (an agent asking) may
// only clear sessions within its scope. Refuses "There is no session {id}.", "Session {id} belongs
// to another project.", "{label} is still running; stop it first.", uncommitted changes or commits
// the repository's current branch lacks ("… so it was not cleared." and, to an agent, "Land its
// work, or the person decides.", to the person what they can do), a terminal still running in the
// worktree ("{label} was not cleared: {labels} still works in its worktree."), "its branch is
// unknown", git's own sentences and the dismissal's. Runs git: blocks.
std::expected<std::string, std::string> clear_session(SessionsContext& context, const std::optional<Session>& caller,
                                                      std::string_view id);

// Checks the session and the account, then refuses: this build keeps an agent on its account.
// "There is no session {id}."; "{label} runs no vendor's agent, so it has no account to change.";
// the account look-up's sentences; and always, after those, the sentence that it is not done, or,
// for a session that has ended, that nothing of it runs to be carried on.
std::expected<void, std::string> change_session_account(SessionsContext& context, std::string_view id,
                                                        std::string_view account);

// Why `s` is not carried on as another account of its own app: for a session that has ended, that
// nothing of it runs to be carried on; for a running one, that this build keeps an agent on its
// account until its limit refills. The one rule for every road that asks (commands and tools).
std::string account_change_refusal(const Session& s);

// Why the session is not carried on in `agent`'s app: for one that has ended, that nothing of it
// runs to be carried on; for a running one, that this build carries no agent on in another app, or,
// in its own app, on another account. An unknown session gets the last.
std::string carry_on_refusal(SessionsContext& context, std::string_view id, AgentKind agent);

}  // namespace morvik::ide
