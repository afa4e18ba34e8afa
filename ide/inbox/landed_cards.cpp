/*
 * Closes landing cards whose commits the checked-out branch of their repository already contains.
 * For each open card the work is gathered as pieces of branch and head commit, git is asked about
 * each piece, and the card is answered with the resulting lines. Where the work or the current
 * branch cannot be established, the card stays open.
 */
#include "ide/inbox/landed_cards.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

// The link itself is looked at, not its target, so a symlink to a folder is refused. A path that
// does not exist gives false instead of throwing.
bool is_plain_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
}

// The card's work, from its recorded pieces or else from the sessions of its landing part.
std::optional<std::vector<LandingWork>> work_of(SessionRegistry& sessions, const Stored& card) {
  // Recorded pieces win, with the heads stored in them; the sessions are then not consulted.
  if (!card.landing_work.empty()) return card.landing_work;
  std::vector<LandingWork> work;
  if (!card.landing) return work;
  for (const std::string& id : card.landing->sessions) {
    const auto session = find_session(sessions, id);
    if (!session) return std::nullopt;
    std::optional<std::string> branch;
    if (is_plain_folder(session->cwd)) {
      // The branch checked out in the session's folder goes before the recorded one. On a detached
      // HEAD git names no branch, and the recorded one is used.
      if (auto b = run_git(session->cwd, {"symbolic-ref", "--short", "-q", "HEAD"}); b && !b->empty()) branch = *b;
    }
    if (!branch) branch = session->branch;
    if (!branch) return std::nullopt;
    if (is_plain_folder(session->cwd)) {
      auto changed = run_git(session->cwd, {"status", "--porcelain", "-z", "--untracked-files=all"});
      // Uncommitted or untracked files are work that no commit holds, so the ancestor check on the
      // head would miss them. One such file keeps the card open.
      if (!changed || !changed->empty()) return std::nullopt;
    }
    // Asked in the repository, since the session's folder may be gone by now.
    auto head = run_git(session->repo_path, {"rev-parse", *branch});
    if (!head) return std::nullopt;
    work.push_back(LandingWork{session->id, session->repo_path, *branch, *head});
  }
  return work;
}

}  // namespace

std::optional<std::vector<std::string>> landed_work_lines(SessionRegistry& sessions, const Stored& card) {
  const auto work = work_of(sessions, card);
  // Without the check for empty work, a card with no pieces would pass the loop unchecked and
  // count as landed.
  if (!work || work->empty()) return std::nullopt;
  std::vector<std::string> lines;
  for (const LandingWork& w : *work) {
    auto current = run_git(w.repository_path, {"symbolic-ref", "--short", "-q", "HEAD"});
    if (!current || current->empty()) return std::nullopt;
    // Git answers through its exit status, so a head that is not contained and a call that fails
    // both end here. A commit counts as its own ancestor, so a head equal to the branch's tip
    // passes.
    if (!run_git(w.repository_path, {"merge-base", "--is-ancestor", w.head, *current})) return std::nullopt;
    const std::string name = std::filesystem::path(w.repository_path).filename().string();
    lines.push_back(name + "'s " + *current + " already has " + w.branch + " (" + w.head.substr(0, 8) + ")");
  }
  return lines;
}

std::optional<std::expected<Stored, std::string>> settle_landed_card(InboxStore& inbox, EventLog* events,
                                                                     std::string_view id, std::string_view text) {
  const auto card = find_inbox_card(inbox, id);
  if (!card || card->kind != "landing" || card->answer) return std::nullopt;
  return answer_inbox_card(inbox, events, id, text, now_secs(), [](Stored& c) { c.answered_how = "settled"; });
}

std::vector<std::string> settle_landed_cards(InboxStore& inbox, SessionRegistry& sessions, EventLog* events) {
  std::vector<std::string> settled;
  for (const Stored& card : inbox_items_sorted(inbox)) {
    if (card.kind != "landing" || card.answer) continue;
    const auto lines = landed_work_lines(sessions, card);
    if (!lines) continue;
    std::string joined;
    for (const std::string& line : *lines) joined += (joined.empty() ? "" : "; ") + line;
    const auto done = settle_landed_card(inbox, events, card.id,
                                         "Already landed by another route: " + joined + ". Nothing was left to land.");
    // The outer test says the card was still an open landing card, the inner one that answering it
    // succeeded.
    if (done && *done) settled.push_back(card.id);
  }
  return settled;
}

void register_landed_cards_commands(CommandRegistry& commands) {
  commands.add("inbox_settle_landed",
               [](CommandContext& ctx) -> std::expected<std::vector<std::string>, std::string> {
                 auto inbox = ctx.state<InboxStore>();
                 auto sessions = ctx.state<SessionRegistry>();
                 if (!inbox || !sessions) return std::unexpected(std::string("the program's state is unavailable"));
                 // A missing event log is passed on as null and does not stop the settling.
                 return settle_landed_cards(*inbox, *sessions, ctx.state<EventLog>().get());
               },
               {.work = Work::blocking});
}

}  // namespace morvik::ide
