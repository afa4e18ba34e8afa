#include "ide/inbox/landed_cards.hpp"

#include "common/clock.hpp"
#include "ide/git/git.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

bool is_plain_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
}

// The card's work, from its recorded pieces or else from the sessions of its landing part.
std::optional<std::vector<LandingWork>> work_of(MainState& main, const Stored& card) {
  if (!card.landing_work.empty()) return card.landing_work;
  std::vector<LandingWork> work;
  if (!card.landing) return work;
  for (const std::string& id : card.landing->sessions) {
    const auto session = find_session(*main.sessions, id);
    if (!session) return std::nullopt;
    std::optional<std::string> branch;
    if (is_plain_folder(session->cwd)) {
      if (auto b = run_git(session->cwd, {"symbolic-ref", "--short", "-q", "HEAD"}); b && !b->empty()) branch = *b;
    }
    if (!branch) branch = session->branch;
    if (!branch) return std::nullopt;
    if (is_plain_folder(session->cwd)) {
      auto changed = run_git(session->cwd, {"status", "--porcelain", "-z", "--untracked-files=all"});
      if (!changed || !changed->empty()) return std::nullopt;
    }
    auto head = run_git(session->repo_path, {"rev-parse", *branch});
    if (!head) return std::nullopt;
    work.push_back(LandingWork{session->id, session->repo_path, *branch, *head});
  }
  return work;
}

}  // namespace

std::optional<std::vector<std::string>> landed_work_lines(MainState& main, const Stored& card) {
  const auto work = work_of(main, card);
  if (!work || work->empty()) return std::nullopt;
  std::vector<std::string> lines;
  for (const LandingWork& w : *work) {
    auto current = run_git(w.repository_path, {"symbolic-ref", "--short", "-q", "HEAD"});
    if (!current || current->empty()) return std::nullopt;
    if (!run_git(w.repository_path, {"merge-base", "--is-ancestor", w.head, *current})) return std::nullopt;
    const std::string name = std::filesystem::path(w.repository_path).filename().string();
    lines.push_back(name + "'s " + *current + " already has " + w.branch + " (" + w.head.substr(0, 8) + ")");
  }
  return lines;
}

std::optional<std::expected<Stored, std::string>> settle_landed_card(MainState& main, std::string_view id,
                                                                     std::string_view text) {
  const auto card = find_inbox_card(*main.inbox, id);
  if (!card || card->kind != "landing" || card->answer) return std::nullopt;
  if (auto answered = answer_inbox_card(*main.inbox, main.events.get(), id, text, now_secs()); !answered)
    return answered;
  return change_inbox_card(*main.inbox, id, [](Stored& c) { c.answered_how = "settled"; });
}

void settle_landed_cards(MainState& main) {
  for (const Stored& card : inbox_items_sorted(*main.inbox)) {
    if (card.kind != "landing" || card.answer) continue;
    const auto lines = landed_work_lines(main, card);
    if (!lines) continue;
    std::string joined;
    for (const std::string& line : *lines) joined += (joined.empty() ? "" : "; ") + line;
    (void)settle_landed_card(main, card.id,
                             "Already landed by another route: " + joined + ". Nothing was left to land.");
  }
}

}  // namespace morvik::ide
