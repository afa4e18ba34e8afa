#pragma once
// What travels to the orchestrator loop over its channel, and the sending end the loop hands over
// when it attaches. The channel is bounded: a send waits while it is full and fails once the loop
// has gone.

#include <expected>
#include <string>
#include <variant>

#include "common/sync/channel.hpp"
#include "ide/c2/c2_event.hpp"
#include "ide/loop_host/host_call.hpp"
#include "ide/loop_host/loop_answer.hpp"

namespace morvik::ide {

// The loop's one reply to a host call: its answer, or its own error text.
using LoopReply = std::expected<loop_host::LoopAnswer, std::string>;

// A host call with the sending end of its own reply channel. The loop sends exactly one reply, or
// drops the sending end unanswered.
struct HostCallMessage {
  sync::Sender<LoopReply> reply;
  loop_host::HostCall call;
};

// A copy of a structured-route event expects no reply; a host call expects one.
struct LoopMessage {
  std::variant<C2Event, HostCallMessage> content;
};

struct LoopSender {
  sync::Sender<LoopMessage> channel;
};

}  // namespace morvik::ide
