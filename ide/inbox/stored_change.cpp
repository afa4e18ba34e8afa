/*
 * Gives the proposed change of a card its table of JSON keys, used for both reading and writing.
 */
#include "ide/inbox/stored_change.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<StoredChange>& json_codec(json::Tag<StoredChange>) {
  using R = StoredChange;
  // Fields marked optional read as empty when absent or null; the others must be there with the
  // right type, so a `reachBefore` of 1.5 refuses the whole card line. Keys are written in this
  // order.
  static const auto codec = json::record<R>("StoredChange")
                                .field("action", &R::action)
                                .field("project", &R::project)
                                .field("source", &R::source)
                                .field("path", &R::path)
                                .field("name", &R::name)
                                .field("cloneUrl", &R::clone_url, json::optional)
                                .field("web", &R::web, json::optional)
                                .field("arrival", &R::arrival, json::optional)
                                .field("reachBefore", &R::reach_before)
                                .field("reachAfter", &R::reach_after)
                                .field("account", &R::account, json::optional);
  return codec;
}

}  // namespace morvik::ide
