/*
 * Joins the inbox to the sessions' side by turning a sessions context into closures and shared
 * pointers. The closures hold a handle, not the context, and lock it anew at each call, so a
 * context that is gone gives a refusal or an empty answer. The assembled reach copies the stores'
 * pointers from the context, builds the screens' context with the inbox's cards in it, and adds
 * the roads last.
 */
#include "ide/inbox/inbox_reach_make.hpp"

#include "ide/inbox/inbox_screen_cards.hpp"
#include "ide/screens/plain_terminal.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_clear.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

// The roads that can fail with a sentence answer this one when the handle cannot be locked; the
// others answer zero, false or none.
constexpr std::string_view k_reach_unavailable = "the program's state is unavailable";

}  // namespace

SessionRoads session_roads(SessionsContext& sessions) {
  const SessionsHandle handle(sessions);
  SessionRoads roads;
  roads.type = [handle](std::string_view session, std::string_view from,
                        std::string_view words) -> std::expected<SendOutcome, std::string> {
    auto s = handle.lock();
    if (!s) return std::unexpected(std::string(k_reach_unavailable));
    return type_into_session(*s, session, from, words);
  };
  roads.keep = [handle](std::string_view session, std::string_view from, std::string_view words) -> std::size_t {
    auto s = handle.lock();
    // Zero is what the road promises when nothing could be kept, so a lost context reads the same
    // way.
    return s ? enqueue_session_words(*s, session, from, words) : 0;
  };
  roads.kept = [handle](std::string_view session) -> std::size_t {
    auto s = handle.lock();
    return s ? pending_session_words(*s, session).size() : 0;
  };
  roads.held = [handle](std::string_view session) {
    auto s = handle.lock();
    // Without a context the session counts as not held.
    return s && is_helper_held(*s, session);
  };
  roads.input_box = [handle](std::string_view session) -> std::optional<InputBox> {
    auto s = handle.lock();
    return s ? session_input_box(*s, session) : std::nullopt;
  };
  roads.resume = [handle](std::string_view session, std::uint16_t cols, std::uint16_t rows,
                          const AccountEnv& accounts) -> std::expected<Session, std::string> {
    auto s = handle.lock();
    if (!s) return std::unexpected(std::string(k_reach_unavailable));
    return resume_agent_session(*s, session, cols, rows, std::nullopt, accounts);
  };
  roads.when_chat_ready = [handle](const std::string& session, const std::function<void()>& tell) {
    // The inner closure refers to `tell` and does not copy it, which relies on the wait ending on
    // the calling thread before this returns. With no context `tell` is never called.
    if (auto s = handle.lock())
      deliver_when_chat_ready(*s, session, {}, [&](const std::string&, const std::string&) { tell(); });
  };
  roads.carry_on_as = [handle](std::string_view session, std::string_view account) -> std::string {
    auto s = handle.lock();
    if (!s) return std::string(k_reach_unavailable);
    auto changed = change_session_account(*s, session, account);
    // An empty string means the change was accepted; otherwise the text is the reason it was not.
    return changed ? std::string() : std::move(changed.error());
  };
  return roads;
}

ScreensContext screens_context(SessionsContext& sessions, std::shared_ptr<AwayHold> away,
                               const std::shared_ptr<InboxStore>& inbox) {
  ScreensContext screens;
  screens.terminals = sessions.terminals;
  screens.sessions = sessions.sessions;
  screens.watch = sessions.screen_watch;
  screens.away = std::move(away);
  screens.events = sessions.events;
  screens.accounts = sessions.accounts;
  if (inbox) screens.cards = inbox_screen_cards(inbox, sessions.events);
  // The counts are copied out, so the caller holds no lock on the words while it uses them. The
  // map is empty when either lock fails, and a session whose list is empty is counted as 0.
  screens.waiting_words = [handle = SessionsHandle(sessions)] {
    std::map<std::string, std::size_t> counts;
    if (auto s = handle.lock()) {
      if (auto words = s->waiting_words.lock()) {
        for (const auto& [id, list] : **words) counts[id] = list.size();
      }
    }
    return counts;
  };
  return screens;
}

std::shared_ptr<InboxReach> make_inbox_reach(SessionsContext& sessions, InboxReachParts parts) {
  auto reach = std::make_shared<InboxReach>();
  reach->data_folder = sessions.data_folder;
  // Copied and not moved, because `parts.inbox` is read again for the screens' cards below.
  reach->inbox = parts.inbox;
  reach->events = sessions.events;
  reach->sessions = sessions.sessions;
  reach->terminals = sessions.terminals;
  reach->projects = sessions.projects;
  reach->accounts = sessions.accounts;
  reach->set_aside = sessions.set_aside;
  reach->session_tables = sessions.session_tables;
  reach->transcripts = sessions.transcripts;
  reach->projects_context = std::move(parts.projects_context);
  reach->screens = std::make_shared<ScreensContext>(screens_context(sessions, std::move(parts.away), parts.inbox));
  reach->roads = session_roads(sessions);
  return reach;
}

}  // namespace morvik::ide
