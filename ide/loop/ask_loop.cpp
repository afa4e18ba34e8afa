/*
 * Puts a host call into the loop's channel together with the sending end of a new reply channel,
 * then waits on the receiving end. One variant waits without limit; the other spends a single time
 * budget on both getting the call in and getting the answer out.
 */
#include "ide/loop/ask_loop.hpp"

#include <algorithm>
#include <thread>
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

LoopReply ask_loop_within(LoopSender& loop, loop_host::HostCall call, std::chrono::milliseconds limit) {
  // Fixed once for both waits: with a limit of 60 seconds, 10 spent on a full channel leave 50 for
  // the reply.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto [reply_to, replies] = sync::Channel<LoopReply>::unbounded();
  LoopMessage message{HostCallMessage{std::move(reply_to), std::move(call)}};
  // A full channel is tried again until the deadline: the loop takes calls in turn.
  for (auto pause = std::chrono::microseconds(50);; pause = std::min(pause * 2, std::chrono::microseconds(20'000))) {
    auto sent = loop.channel.try_send(std::move(message));
    if (sent) break;
    if (sent.error().reason == sync::SendFailure::disconnected) return loop_stopped();
    // Looked at only after a failed try, so even a limit of zero makes one attempt to send.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(loop_too_slow(limit));
    // A failed try hands the message back; it must be put back here, or the next try would send a
    // moved-from one.
    message = std::move(sent.error().value);
    // Pauses run 50, 100, 200 microseconds and so on, up to 20 milliseconds.
    std::this_thread::sleep_for(pause);
  }
  auto reply = replies.recv_until(deadline);
  if (reply) return std::move(*reply);
  if (reply.error() == sync::RecvFailure::timeout) return std::unexpected(loop_too_slow(limit));
  return loop_stopped();
}

std::string loop_too_slow(std::chrono::milliseconds limit) {
  // Rounds down to whole seconds: 1500 milliseconds reads "1 second", while 999 stays "999
  // milliseconds".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  const std::string span = seconds >= 1 ? std::to_string(seconds) + (seconds == 1 ? " second" : " seconds")
                                        : std::to_string(limit.count()) + " milliseconds";
  return "The orchestrator loop did not answer within " + span +
         "; it may still carry the call out, so look again before you repeat it.";
}

}  // namespace morvik::ide
