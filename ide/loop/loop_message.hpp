#pragma once
// What travels to the orchestrator loop over its channel, and the sending end the loop hands over
// when it attaches. The channel is bounded: a send waits while it is full and fails once the loop
// has gone.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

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

// What a routine sent on the loop's channel reads of the loop's own state.
class LoopStateView {
 public:
  virtual ~LoopStateView() = default;
  // The names of the projects whose team the loop holds paused, as the loop keeps them.
  virtual std::vector<std::string> paused_teams() const = 0;
  // The live sessions the loop counts over its state.
  virtual std::uint64_t live_sessions() const = 0;
};

// A routine the loop runs once over its own state; the routine sends its result on a reply channel
// of its own, which closes unanswered when the loop drops the routine without running it.
struct LoopStateRoutine {
  std::function<void(const LoopStateView&)> run;
};

// A copy of a structured-route event expects no reply; a host call expects one; a routine replies
// by itself.
struct LoopMessage {
  std::variant<C2Event, HostCallMessage, LoopStateRoutine> content;
};

struct LoopSender {
  sync::Sender<LoopMessage> channel;
};

}  // namespace morvik::ide
