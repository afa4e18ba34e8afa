#include "extensions-host/pending_changes.hpp"

#include "common/json/read.hpp"

namespace morvik::extensions {

const json::Record<Holder>& json_codec(json::Tag<Holder>) {
  static const auto codec =
      json::record<Holder>("Holder").field("name", &Holder::name).field("pid", &Holder::pid).field("ide", &Holder::ide);
  return codec;
}

const json::Record<WaitingChange>& json_codec(json::Tag<WaitingChange>) {
  static const auto codec = json::record<WaitingChange>("Change")
                                .field("id", &WaitingChange::id)
                                .field("name", &WaitingChange::name)
                                .field("change", &WaitingChange::change)
                                .field("from", &WaitingChange::from)
                                .field("to", &WaitingChange::to, json::optional)
                                .field("why", &WaitingChange::why)
                                .field("heldBy", &WaitingChange::held_by);
  return codec;
}

std::vector<WaitingChange> pending_extension_changes(ExtensionHost&) {
  // Changes never wait yet: every change is applied at once, so nothing waits for a restart.
  return {};
}

}  // namespace morvik::extensions
