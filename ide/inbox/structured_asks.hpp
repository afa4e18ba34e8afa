#pragma once
// The structured route's permission requests in the person's inbox. Each request Claude Code makes
// on the route raises a "question" card whose answers are the route's own (Allow once, and Allow
// for this session when Claude Code offered a rule for it); declining it, or answering in words,
// says no and tells Claude Code why. The card is answered through the route, and it is settled
// however the request is answered (on its card or in the session's pane) and when its session
// ends. Safe from any thread.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ide/c2/c2_event.hpp"
#include "ide/c2/structured_session.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

class StructuredAsks {
 public:
  // Holds both weakly: the inbox's hooks hold these asks, and the route's sink hands them events.
  StructuredAsks(std::weak_ptr<InboxStore> inbox, std::weak_ptr<C2Sessions> sessions);

  // One event of the route, as its sink hands it on (under the session's journal lock, so in the
  // journal's order): a request raises its card; its answer, or the end of its session, settles
  // the card. Takes only the asks' own lock and the inbox's.
  void take(const C2Recorded& event);

  // Answers the card `card_id` through the route when it is one of these asks: none for any other
  // card. Its answer buttons answer by their ids; the person's words (or a drafted answer) say no
  // and tell Claude Code why, as a decline (`pressed` "decline") does with its reason. Answers the
  // card as the answer settled it, or the refusal in the program's words.
  std::optional<std::expected<Stored, std::string>> answer(std::string_view card_id, std::string_view words,
                                                           const std::optional<Pressed>& pressed);

 private:
  // Settles the card of `permission` with `words` and lets go of it; nothing when it has none.
  void settle(std::string_view permission, const std::string& words, bool by_person);

  std::weak_ptr<InboxStore> inbox_;
  std::weak_ptr<C2Sessions> sessions_;
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> cards_;    // each ask's card, by its permission id
  std::map<std::string, std::string, std::less<>> folders_;  // each session's folder, by its id
};

// The sentence that settles an ask's card answered `answer`: "Allowed once.", "Allowed for this
// session." or "Denied: {reason}".
std::string structured_answer_words(const PermissionAnswer& answer);

}  // namespace morvik::ide
