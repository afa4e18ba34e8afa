#pragma once
// The structured route's reader of the agent's output: Claude Code's stream-JSON, one message a
// line. A "result" message ends the agent's turn; then the message that waited longest in the
// session's queue is written, which starts the next turn. When the output ends, so has the session.

#include <string_view>

#include "ide/c2/structured_session.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::ide {

// {"type":"user","message":{"role":"user","content":[{"type":"text","text":words}]}}
std::string user_message_line(std::string_view words);

// The turn has ended: the turn-running flag goes down, and when a message waits it is taken from
// the front of the queue and written, the flag going up again for the turn it starts. The journal
// gets the message as delivered and the status "working", or the status "idle" when nothing
// waited. A message whose write fails stays at the front of the queue. Does nothing on an ended
// session or a poisoned route lock.
void end_turn(StructuredSession& session);

// Reads the agent's output until it ends (or fails to read), journalling the events of each line
// (route_events.hpp) and ending a turn at each "result" message; lines that are not JSON are passed
// over, a permission request is held pending (permission_answers.hpp), and a line that is not valid
// UTF-8 ends the reading with an error event. Then the session
// has ended: its flag is set, nothing runs and the status "stopped" is journalled. Closes `output`.
// Runs on a thread of its own.
void read_route_output(StructuredSession& session, platform::UniqueFd output);

}  // namespace morvik::ide
