#pragma once
// What travels to the orchestrator loop over its channel, and the sending end the loop hands over
// when it attaches. The channel is bounded: a send waits while it is full and fails once the loop
// has gone.

#include <variant>

#include "common/sync/channel.hpp"
#include "ide/c2/c2_event.hpp"

namespace morvik::ide {

// A copy of a structured-route event expects no reply; the host calls, each with its reply
// channel, join the message when the loop interface is built.
struct LoopMessage {
  std::variant<C2Event> content;
};

struct LoopSender {
  sync::Sender<LoopMessage> channel;
};

}  // namespace morvik::ide
