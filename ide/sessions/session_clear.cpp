/*
 * Decides whether an ended session may be cleared away, and words the refusals to carry a session
 * on as another account. Clearing goes from cheap checks on the record to git checks on the
 * worktree, then removes the worktree, and dismisses the session last. Any failed step returns
 * before the later ones run, so nothing is deleted until every check has passed. The carry-on
 * functions change nothing: they look the session up and choose a sentence.
 */
#include "ide/sessions/session_clear.hpp"

#include <system_error>

#include "ide/accounts/accounts_store.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/machine/worktree_removal.hpp"
#include "ide/sessions/folder_terminals.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// What the one who asked can do about work that keeps a worktree: an agent is told that the person
// decides; the person is told what they can do.
std::string_view kept_advice(bool asked_by_agent) {
  return asked_by_agent ? "Land its work, or the person decides."
                        : "Land its work first, or look through it in its pane and keep what you want.";
}

// "1 commit", "2 commits": a count and what it counts, in the number it takes.
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Why the worktree must stay, or the sentence of git's failure: none when nothing in it would be
// lost and nothing works in it any more.
std::expected<std::optional<std::string>, std::string> worktree_kept(SessionsContext& context, const Session& s,
                                                                     bool asked_by_agent) {
  // An error here means the check could not be made, while a returned sentence means it was made
  // and found a reason to stay. The caller refuses on both, so a failing git never leads to a
  // removal.
  auto changed = git_status_paths(s.cwd);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!changed->empty()) {
    return s.label + " has " + counted(changed->size(), "uncommitted change", "uncommitted changes") +
           " in its worktree, so it was not cleared. " + std::string(kept_advice(asked_by_agent));
  }
  // Clean files are not enough: a terminal still open in the folder would have it deleted from
  // under it.
  if (auto users = terminals_working_in(*context.sessions, context.terminals.get(), s.cwd); !users.empty()) {
    std::string names;
    for (const std::string& u : users) names += (names.empty() ? "" : ", ") + u;
    return s.label + " was not cleared: " + names + " still works in its worktree.";
  }
  // Also guards the caller, which dereferences the branch for the removal once this function has
  // found no reason to keep the worktree.
  if (!s.branch) return std::unexpected(std::string("its branch is unknown"));
  // Asked in the repository's own folder, not the worktree, to learn which branch the work would
  // have to be in. On a detached HEAD the command fails, and "HEAD" itself is compared instead.
  auto base = run_git(s.repo_path, {"symbolic-ref", "--short", "-q", "HEAD"});
  const std::string base_name = base && !base->empty() ? *base : "HEAD";
  // With main checked out and two commits only on the session's branch, this gives 2 and the
  // answer reads "has 2 commits its repository's main does not have".
  auto ahead = count_commits(s.repo_path, base_name, *s.branch);
  if (!ahead) return std::unexpected(std::move(ahead.error()));
  if (*ahead > 0) {
    return s.label + " has " + counted(*ahead, "commit", "commits") + " its repository's " + base_name +
           " does not have, so it was not cleared. " + std::string(kept_advice(asked_by_agent));
  }
  return std::nullopt;
}

}  // namespace

std::string account_change_refusal(const Session& s) {
  // An ended session has no agent running, so there is nothing to carry on: the usual sentence's
  // "waits until the limit refills" would be untrue of it.
  if (!s.live) return s.label + " has ended, so there is nothing running to carry on as another account.";
  return std::string(k_no_carry_on);
}

std::expected<std::string, std::string> clear_session(SessionsContext& context, const std::optional<Session>& caller,
                                                      std::string_view id) {
  const auto s = find_session(*context.sessions, id);
  if (!s) return std::unexpected("There is no session " + std::string(id) + ".");
  // Without a caller it is the person asking, and no scope applies.
  if (caller && !sessions_share_scope(context, *caller, *s))
    return std::unexpected("Session " + std::string(id) + " belongs to another project.");
  if (s->live) return std::unexpected(s->label + " is still running; stop it first.");
  std::string outcome = s->label + " is cleared away: its worktree and branch are gone, and nothing in them was lost.";
  std::error_code ec;
  // Both conditions matter: a session in the repository's own checkout, or one whose role is not
  // agent, is only dismissed and its folder is left alone.
  if (!s->worktree || s->role != SessionRole::agent) {
    // The error code overload keeps a file system error from throwing. A folder that is already
    // gone skips the git checks, which would have nowhere to run.
    outcome = s->label + " is cleared away; it had no worktree of its own.";
  } else if (sfs::is_directory(s->cwd, ec)) {
    auto kept = worktree_kept(context, *s, caller.has_value());
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (*kept) return std::unexpected(std::move(**kept));
    if (auto removed = remove_worktree_and_cache(s->repo_path, s->cwd, *s->branch); !removed)
      return std::unexpected(std::move(removed.error().error));
  }
  // Last, so that a refused or failed removal leaves the session listed and the clearing can be
  // tried again. If only the dismissal fails, the next attempt finds no folder and comes straight
  // here.
  if (auto dismissed = dismiss_session(context, id); !dismissed) return std::unexpected(std::move(dismissed.error()));
  return outcome;
}

std::expected<void, std::string> change_session_account(SessionsContext& context, std::string_view id,
                                                        std::string_view account) {
  const auto s = find_session(*context.sessions, id);
  if (!s) return std::unexpected("There is no session " + std::string(id) + ".");
  if (s->agent != AgentKind::claude && s->agent != AgentKind::codex)
    return std::unexpected(s->label + " runs no vendor's agent, so it has no account to change.");
  if (!context.accounts) return std::unexpected(std::string("the accounts are unavailable"));
  // The check above let only two agents through, so anything that is not Claude here is Codex. The
  // look-up runs only for its error: a wrong account is reported before the general refusal.
  auto found =
      context.accounts->find_account_of_vendor(account, s->agent == AgentKind::claude ? Vendor::claude : Vendor::codex);
  if (!found) return std::unexpected(std::move(found.error()));
  // Every path of this function ends in an error; a caller never sees success.
  return std::unexpected(account_change_refusal(*s));
}

std::string carry_on_refusal(SessionsContext& context, std::string_view id, AgentKind agent) {
  const auto s = find_session(*context.sessions, id);
  if (!s) return std::string(k_no_carry_on);
  // For a running Claude session, asking for Codex gives the other-app sentence, and asking for
  // Claude gives the same-app one. An ended session skips this test, since the app makes no
  // difference to it.
  if (s->live && s->agent != agent) return std::string(k_no_carry_on_elsewhere);
  return account_change_refusal(*s);
}

}  // namespace morvik::ide
