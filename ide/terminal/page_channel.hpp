#pragma once
// The page's `onEvent` channel of a command call as a terminal's listener.

#include "ide/command/command.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

// Sending never fails from here: a window that has gone drops what is sent to it.
TerminalChannel page_terminal_channel(const CommandContext& ctx, ChannelRef ref);

}  // namespace morvik::ide
