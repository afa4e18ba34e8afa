/*
 * Reads a session's messages and turn usage, and delivers words to a session, each also wrapped as
 * a callback. Each call locks the weak main state first and holds it only until it returns, so a
 * callback may outlive that state.
 */
#include "ide/app/route_activity.hpp"

#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

// What can be read is still returned: without a transcript file, or when the usage cache's lock is
// unavailable, the activity carries its messages and no turns.
std::optional<SessionActivity> session_activity(const std::weak_ptr<MainState>& weak, std::string_view session_id) {
  const auto main = weak.lock();
  if (!main) return std::nullopt;
  const auto session = find_session(*main->sessions, session_id);
  if (!session || (session->agent != AgentKind::claude && session->agent != AgentKind::codex)) return std::nullopt;
  const AgentHomes homes = session_agent_homes(*main->sessions_context, *session);
  const ConversationSubject subject = conversation_subject(*main->sessions_context, *session);
  SessionActivity activity{.agent = session->agent};
  activity.messages = read_conversation(main->transcripts->conversations, homes, subject, std::nullopt).messages;
  const auto file = current_transcript_file(homes, subject.transcript, subject.conversation);
  if (!file) return activity;
  auto usage = main->transcripts->usage.lock();
  if (!usage) return activity;
  // The reader stays in the cache under the session's id between calls. It is bound again only
  // when the conversation's file has changed; otherwise it goes on with the file it has.
  UsageReader& reader = (**usage)[session->id];
  if (!reader.path || !same_transcript_path(*reader.path, *file)) reader.bind(*file);
  (void)read_turn_usage(reader, session->agent);
  activity.turns = reader.turns;
  return activity;
}

// The outer optional says whether there was a session to deliver to, the inner expected whether
// delivery worked.
std::optional<std::expected<Delivery, std::string>> deliver_as_loop(const std::weak_ptr<MainState>& weak,
                                                                    std::string_view session_id,
                                                                    std::string_view words) {
  const auto main = weak.lock();
  if (!main || !find_session(*main->sessions, session_id)) return std::nullopt;
  return deliver_to_session(*make_inbox_reach(main), session_id, "the loop", words);
}

// The callback is stored in the `C2State`, which start-up also hands to the main state, so a
// strong pointer here could keep both alive for good.
SessionActivityCallback session_activity_callback(const std::weak_ptr<MainState>& main) {
  return [main](std::string_view session_id) { return session_activity(main, session_id); };
}

DeliverAsLoopCallback deliver_as_loop_callback(const std::weak_ptr<MainState>& main) {
  return [main](std::string_view session_id,
                std::string_view words) -> std::optional<std::expected<std::string, std::string>> {
    // Keeps the three results apart: none stays none, a failed delivery passes on its error text,
    // and a delivery becomes its outcome word.
    const auto outcome = deliver_as_loop(main, session_id, words);
    if (!outcome) return std::nullopt;
    if (!*outcome) return std::unexpected(outcome->error());
    return std::string(delivery_outcome_word((*outcome)->outcome));
  };
}

}  // namespace morvik::ide
