#include "ide/loop/ask_loop.hpp"

#include <utility>

namespace morvik::ide {
namespace {

LoopReply loop_stopped() { return std::unexpected(std::string("the loop has stopped")); }

}  // namespace

LoopReply ask_loop(LoopSender& loop, loop_host::HostCall call) {
  auto [reply_to, replies] = sync::Channel<LoopReply>::unbounded();
  // The message carries the only sending end, so a loop that drops it unanswered closes the channel.
  if (!loop.channel.send(LoopMessage{HostCallMessage{std::move(reply_to), std::move(call)}})) return loop_stopped();
  auto reply = replies.recv();
  if (!reply) return loop_stopped();
  return std::move(*reply);
}

}  // namespace morvik::ide
