/*
 * Raises an inbox card for each permission request of a Claude Code session and carries the
 * person's press back to the session. Events come in through `take`, which remembers session
 * folders, raises cards and closes them; presses come in through `answer`. Both end in `settle`,
 * which removes the link from permission to card before it answers the card. The mutex guards only
 * the two maps and is released before any call to the inbox or the sessions, since such a call can
 * lead back into `take`.
 */
#include "ide/inbox/structured_asks.hpp"

#include <filesystem>
#include <vector>

#include "common/clock.hpp"
#include "common/text/unicode.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/c2/permission_answers.hpp"
#include "ide/inbox/card_updates.hpp"

namespace morvik::ide {
namespace {

// The card a request raises: the call the person is asked to allow, what the agent says it is for
// behind it, and the answers the route carries out.
Stored ask_card(InboxStore& inbox, const C2Recorded& event, const c2::PermissionRequest& request,
                std::string_view folder) {
  // Built from the event alone, just to tell the new card who asks. With no known folder the
  // repository fields stay unset; `/work/shop` gives the name `shop`.
  Session asking;
  asking.id = std::string(event.session);
  asking.label = std::string(event.label);
  asking.agent = AgentKind::claude;
  if (!folder.empty()) {
    asking.repo_path = std::string(folder);
    asking.repo_name = std::filesystem::path(folder).filename().string();
  }
  Stored card =
      new_inbox_card(inbox, asking, "question", "Claude Code asks to use " + request.tool + ": " + request.summary,
                     std::nullopt, std::nullopt, now_secs());
  if (!request.why.empty()) card.detail = request.why;
  card.options.push_back(CardOption{"allowOnce", "Allow once", std::nullopt});
  // Offered only when the request lists it. The option ids must match the ones `route_answer_of`
  // compares against, or the button would be refused.
  if (std::ranges::find(request.answers, "forThisHelper") != request.answers.end())
    card.options.push_back(CardOption{"forThisHelper", "Allow for this session", std::nullopt});
  return card;
}

// What a press on an ask's card answers: its buttons by their ids, words as a no saying why.
std::expected<PermissionAnswer, std::string> route_answer_of(std::string_view words,
                                                             const std::optional<Pressed>& pressed) {
  // No press at all counts as typed words, and words on an ask always mean a no with a reason,
  // never permission.
  const std::string_view kind = pressed ? std::string_view(pressed->kind) : std::string_view("words");
  const std::string_view said = text::trim_white_space(words);
  if (kind == "option") {
    const std::string option = pressed->id.value_or("");
    if (option == "allowOnce") return AllowOnce{};
    if (option == "forThisHelper") return ForThisHelper{};
    return std::unexpected("\"" + std::string(option) + "\" is not one of its answers.");
  }
  // A decline may come without words and gets a stock reason, whereas typed words that are blank
  // after trimming are refused below.
  if (kind == "decline") return AnswerNo{said.empty() ? "The person said no." : std::string(said)};
  if (kind == "decideForMe") return DecideForMe{};
  if (kind == "words" || kind == "draft") {
    if (said.empty()) return std::unexpected(std::string("An answer needs words."));
    return AnswerNo{std::string(said)};
  }
  return std::unexpected(std::string("Claude Code waits on this answer: allow it, or decline it."));
}

}  // namespace

// Shared by the event path and the press path, so a card reads the same whichever of them settles
// it first.
std::string structured_answer_words(const PermissionAnswer& answer) {
  if (std::holds_alternative<AllowOnce>(answer)) return "Allowed once.";
  if (std::holds_alternative<ForThisHelper>(answer)) return "Allowed for this session.";
  if (const auto* no = std::get_if<AnswerNo>(&answer)) return "Denied: " + no->reason;
  if (std::holds_alternative<AlwaysInThisRepository>(answer)) return "Always allowed in this repository.";
  return "Left to Claude Code.";
}

StructuredAsks::StructuredAsks(std::weak_ptr<InboxStore> inbox, std::weak_ptr<C2Sessions> sessions)
    : inbox_(std::move(inbox)), sessions_(std::move(sessions)) {}

void StructuredAsks::take(const C2Recorded& event) {
  if (const auto* starting = std::get_if<c2::Starting>(&event.kind)) {
    const std::lock_guard hold(mutex_);
    // A session that starts again replaces its earlier folder.
    folders_.insert_or_assign(std::string(event.session), starting->path);
    return;
  }
  if (const auto* request = std::get_if<c2::PermissionRequest>(&event.kind)) {
    const auto inbox = inbox_.lock();
    if (!inbox) return;
    std::string folder;
    {
      const std::lock_guard hold(mutex_);
      if (const auto found = folders_.find(event.session); found != folders_.end()) folder = found->second;
    }
    auto raised = push_inbox_card(*inbox, ask_card(*inbox, event, *request, folder));
    if (!raised) return;
    const std::lock_guard hold(mutex_);
    // Keyed by permission id, which is what later events carry; the card id comes from the card
    // the inbox returned.
    cards_.insert_or_assign(request->id, raised->id);
    return;
  }
  if (const auto* answered = std::get_if<c2::PermissionAnswered>(&event.kind)) {
    settle(answered->id, structured_answer_words(answered->answer), std::holds_alternative<ByPerson>(answered->by));
    return;
  }
  if (std::holds_alternative<c2::Exited>(event.kind)) {
    std::vector<std::string> open;
    {
      const std::lock_guard hold(mutex_);
      folders_.erase(std::string(event.session));
      // Permission ids are the session id followed by `.p`. Checking what follows the prefix keeps
      // `s-1` from closing `s-12.p4`, where the rest is `2.p4`. The ids are collected first
      // because `settle` takes the same mutex and erases from this map.
      for (const auto& [permission, card] : cards_)
        if (permission.starts_with(event.session) && permission.substr(event.session.size()).starts_with(".p"))
          open.push_back(permission);
    }
    for (const std::string& permission : open)
      settle(permission, std::string(event.label) + " ended before this was answered; nothing was sent.", false);
  }
}

// Does nothing for a permission no longer in the map, so the first caller wins and a second cannot
// overwrite the card's answer.
void StructuredAsks::settle(std::string_view permission, const std::string& words, bool by_person) {
  std::string card;
  {
    const std::lock_guard hold(mutex_);
    const auto found = cards_.find(permission);
    if (found == cards_.end()) return;
    card = found->second;
    cards_.erase(found);
  }
  if (const auto inbox = inbox_.lock())
    (void)answer_inbox_card(*inbox, inbox->events.load(), card, words, now_secs(),
                            by_person ? std::function<void(Stored&)>(mark_by_person) : nullptr);
}

// An empty optional means the card is not an open ask held here; an error inside it means it is
// one, but the press could not be carried out.
std::optional<std::expected<Stored, std::string>> StructuredAsks::answer(std::string_view card_id,
                                                                         std::string_view words,
                                                                         const std::optional<Pressed>& pressed) {
  std::string permission;
  {
    const std::lock_guard hold(mutex_);
    for (const auto& [id, card] : cards_)
      if (card == card_id) permission = id;
  }
  if (permission.empty()) return std::nullopt;
  const auto answer = route_answer_of(words, pressed);
  // Returning here, or when sending fails below, leaves the link in place, so the person can try
  // again on the same card.
  if (!answer) return std::unexpected(answer.error());
  const auto sessions = sessions_.lock();
  const auto inbox = inbox_.lock();
  if (!sessions || !inbox) return std::unexpected(std::string("the program's state is unavailable"));
  if (auto done = c2_answer(*sessions, permission, *answer, ByPerson{}); !done)
    return std::unexpected(done.error().text);
  // The route's answered event settled the card; one whose sink does not reach here is settled now.
  settle(permission, structured_answer_words(*answer), true);
  // Looked up after settling, so the caller gets the card with its answer on it.
  if (auto card = find_inbox_card(*inbox, card_id)) return *card;
  return std::unexpected("there is no question " + std::string(card_id));
}

}  // namespace morvik::ide
