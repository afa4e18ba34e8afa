#pragma once
// Putting one host call to the orchestrator loop and waiting for its answer.

#include <string_view>

#include "ide/loop/loop_message.hpp"

namespace morvik::ide {

// What every caller answers while no loop is attached; nothing is sent then.
inline constexpr std::string_view k_loop_not_running =
    "The orchestrator loop is not running: turn it on in Settings \u203a Updates & diagnostics, then open the IDE "
    "again.";

// Sends `call` with a fresh reply channel and blocks, without a time limit, until the loop replies.
// Gives the loop's answer or its error text unchanged, or "the loop has stopped" when the loop's
// channel is gone or the loop drops the reply unanswered. Safe from any thread; each call has its
// own reply channel.
LoopReply ask_loop(LoopSender& loop, loop_host::HostCall call);

}  // namespace morvik::ide
