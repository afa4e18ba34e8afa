#pragma once
// Putting one host call to the orchestrator loop and waiting for its answer.

#include <chrono>
#include <string>
#include <string_view>

#include "ide/loop/loop_message.hpp"

namespace morvik::ide {

// What every caller answers while no loop is attached; nothing is sent then. No loop program comes
// with this build and its switch refuses to turn on, so it says that, as the switch itself does,
// rather than send the person to a switch that cannot help.
inline constexpr std::string_view k_loop_not_running =
    "The orchestrator loop is not running: this build can't turn it on.";

// Sends `call` with a fresh reply channel and blocks, without a time limit, until the loop replies.
// Gives the loop's answer or its error text unchanged, or "the loop has stopped" when the loop's
// channel is gone or the loop drops the reply unanswered. Safe from any thread; each call has its
// own reply channel.
LoopReply ask_loop(LoopSender& loop, loop_host::HostCall call);

// How long a command the person waits on gives the loop to take a call and answer it.
inline constexpr std::chrono::seconds k_loop_answer_limit{60};

// `ask_loop` for a caller that someone waits on: the same answers, and once `limit` has passed
// without one (the loop's channel still full, or no reply yet), the sentence `loop_too_slow(limit)`.
// The call may still be carried out afterwards; its late reply is dropped.
LoopReply ask_loop_within(LoopSender& loop, loop_host::HostCall call, std::chrono::milliseconds limit);

// "The orchestrator loop did not answer within 60 seconds; it may still carry the call out, so look
// again before you repeat it."
std::string loop_too_slow(std::chrono::milliseconds limit);

}  // namespace morvik::ide
