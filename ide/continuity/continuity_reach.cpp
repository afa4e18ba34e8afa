/*
 * Passes each request to a function held in the reach, after checking that it is set. Typing,
 * keeping words, the input box and the held check go through the inbox's reach; holds, releases,
 * pauses and kept words go through continuity's own roads. A missing road gives zero, false,
 * nothing or an empty list, except in type_words and release_held_words, which answer with an
 * error so the caller learns that nothing was delivered.
 */
#include "ide/continuity/continuity_reach.hpp"

#include "ide/inbox/inbox_reach.hpp"
#include "ide/sessions/say.hpp"

namespace morvik::ide {

std::expected<SendOutcome, std::string> type_words(const ContinuityReach& reach, std::string_view session,
                                                   std::string_view from, std::string_view words) {
  if (!reach.inbox_reach || !reach.inbox_reach->roads.type)
    return std::unexpected(std::string("the sessions' terminals are not running, so nothing was typed"));
  return reach.inbox_reach->roads.type(session, from, words);
}

std::size_t keep_words(const ContinuityReach& reach, std::string_view session, std::string_view from,
                       std::string_view words) {
  if (!reach.inbox_reach || !reach.inbox_reach->roads.keep) return 0;
  return reach.inbox_reach->roads.keep(session, from, words);
}

std::vector<QueuedWords> kept_words(const ContinuityReach& reach, std::string_view session) {
  return reach.roads.kept ? reach.roads.kept(session) : std::vector<QueuedWords>{};
}

std::vector<QueuedWords> take_kept_words(const ContinuityReach& reach, std::string_view session) {
  return reach.roads.take_kept ? reach.roads.take_kept(session) : std::vector<QueuedWords>{};
}

std::optional<InputBox> input_box(const ContinuityReach& reach, std::string_view session) {
  if (!reach.inbox_reach || !reach.inbox_reach->roads.input_box) return std::nullopt;
  return reach.inbox_reach->roads.input_box(session);
}

bool is_held_back(const ContinuityReach& reach, std::string_view session) {
  // Asks the inbox's road, while hold_back uses continuity's own, so a reach with one of them
  // filled can answer the one and not the other.
  return reach.inbox_reach && reach.inbox_reach->roads.held && reach.inbox_reach->roads.held(session);
}

bool hold_back(const ContinuityReach& reach, std::string_view session) {
  // False means either that the road is missing or that the session could not be held; a caller
  // cannot tell which.
  return reach.roads.hold && reach.roads.hold(session);
}

std::expected<std::size_t, std::string> release_held_words(const ContinuityReach& reach, std::string_view session) {
  if (!reach.roads.release) return std::unexpected(std::string("the sessions are not running"));
  return reach.roads.release(session);
}

bool team_paused(const ContinuityReach& reach, std::string_view project) {
  return reach.roads.team_paused && reach.roads.team_paused(project);
}

bool in_paused_team(const ContinuityReach& reach, const Session& session) {
  return reach.roads.helper_of_paused_team && reach.roads.helper_of_paused_team(session);
}

std::vector<HeldEntry> held_with_words(const ContinuityReach& reach) {
  return reach.roads.held_with_words ? reach.roads.held_with_words() : std::vector<HeldEntry>{};
}

}  // namespace morvik::ide
