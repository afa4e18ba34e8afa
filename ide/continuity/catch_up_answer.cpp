/*
 * Packs the set-aside state of a project, and optionally a finished account, into one answer with
 * its JSON form. The account is rendered twice, as JSON and as lines.
 */
#include "ide/continuity/catch_up_answer.hpp"

#include "common/json/read.hpp"
#include "ide/continuity/catch_up_account.hpp"
#include "ide/continuity/continuity_reach.hpp"

namespace morvik::ide {

const json::Record<SetAsideMarker>& json_codec(json::Tag<SetAsideMarker>) {
  static const auto codec = json::Record<SetAsideMarker>("SetAsideMarker")
                                .field("at", &SetAsideMarker::at)
                                .field("checkpoint", &SetAsideMarker::checkpoint, json::optional);
  return codec;
}

// catchUp holds text that is already JSON, so it is declared as a JSON text field and not as an
// ordinary string.
const json::Record<CatchUpAnswer>& json_codec(json::Tag<CatchUpAnswer>) {
  static const auto codec = json::Record<CatchUpAnswer>("CatchUpAnswer")
                                .field("mode", &CatchUpAnswer::mode)
                                .field("marker", &CatchUpAnswer::marker)
                                .json_text_field("catchUp", &CatchUpAnswer::catch_up)
                                .field("digest", &CatchUpAnswer::digest);
  return codec;
}

// A null account is allowed: mode and marker are still filled, while catch_up and digest keep
// their defaults. The account is only read during the call.
CatchUpAnswer catch_up_answer(const ContinuityReach& reach, std::string_view project, const CatchUpAccount* account) {
  CatchUpAnswer answer{.mode = is_set_aside(*reach.set_aside, project) ? "plain" : "orchestrated",
                       .marker = shared_cache_get(*reach.set_aside, project)};
  if (account) {
    answer.catch_up = serialize_catch_up_account(*account);
    answer.digest = what_changed_lines(*account, sessions_snapshot(*reach.sessions));
  }
  return answer;
}

}  // namespace morvik::ide
