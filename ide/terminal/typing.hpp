#pragma once
// Typing a message into an agent's own input box, pressing Enter and watching until it is clear the
// message went in. Refuses while the agent shows a question (a key would answer it) or its sign-in
// screen, never types over its own earlier message still in the box, and records one
// "send-checked" event per attempt with the steps it took.
//
// Outside text never reaches the terminal as control keys: C0 controls (a tab becomes a space; line
// breaks stay only inside a bracketed paste), DEL and C1 controls are removed before typing.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "ide/events/event_log.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/terminal/transcript_watch.hpp"

namespace morvik::ide {

enum class SendOutcome : std::uint8_t { sent, queued, unconfirmed };
// "sent", "queued", "unconfirmed".
std::string_view send_outcome_word(SendOutcome outcome);

struct TypingHandles {
  std::shared_ptr<TerminalRegistry> terminals;
  std::shared_ptr<EventLog> events;  // none: nothing is recorded
};

// Types `message` into the session's terminal and watches it go in. Blocks the calling thread for
// up to about 6 seconds. Messages for one session are typed one at a time; different sessions in
// parallel. `reader`, the session's saved conversation when the program can read it, confirms the
// message as soon as it is saved. Fails with a whole sentence: "the terminal list is unavailable", a refusal because of
// a sign-in screen or a question ("Not sent: …"), "Typed but not sent: …", or a write's failure.
std::expected<SendOutcome, std::string> type_into_terminal(const TypingHandles& handles, std::string_view session_id,
                                                           std::string_view message, AgentKind kind,
                                                           TranscriptWatch* reader = nullptr);

// The session's typing lock (made on first use and kept); a fresh lock of its own when the table's
// lock is poisoned. Whoever presses keys for the system holds it for the whole of its typing.
std::shared_ptr<std::mutex> session_typing_lock(TerminalRegistry& registry, std::string_view session_id);

// Types held messages one after another, 700 ms apart: "[from {from}] {text}", for a shell a
// single comment line "# [from {from}] {text}". Outcomes are not looked at.
void type_held_messages(const TypingHandles& handles, std::string_view session_id, AgentKind kind,
                        TranscriptWatch* reader, const std::vector<std::pair<std::string, std::string>>& held);

// Pure parts of the typing, for their callers and tests.
// Trailing "@path" mentions move to the front, after a leading "[…]" prefix: "[from X] look @a"
// becomes "[from X] @a look"; a message of mentions alone gets "(attached)".
std::string shape_typed_message(std::string_view message);
// The message without C0 controls (line feeds and carriage returns kept, a tab as a space), DEL and
// C1 controls.
std::string without_control_keys(std::string_view message);
// The bytes written for a message: inside paste brackets with its line breaks, or on one line with
// each carriage return and line feed as a space.
std::string typed_bytes(std::string_view message, bool bracketed_paste);

}  // namespace morvik::ide
