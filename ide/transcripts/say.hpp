#pragma once
// Saying words to a session: the person's `session_say`, typed into the session's terminal at once
// and confirmed from its agent's transcript; and the held helpers with the words that wait for them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ide/sessions/session_record.hpp"
#include "ide/transcripts/arrival.hpp"

namespace morvik::ide {

struct MainState;
struct TerminalRegistry;

enum class SayOutcome : std::uint8_t { sent, queued, unconfirmed };

// "sent", "queued", "unconfirmed".
const json::Words<SayOutcome>& json_codec(json::Tag<SayOutcome>);

// Types `line` into the session's terminal and presses Enter, then watches the agent's transcript
// (through `watch`, when given) until the line arrived or `wait` has passed: sent when it arrived,
// queued when the agent's screen says it queued the line behind its turn, unconfirmed otherwise.
// Control characters in the line are dropped (line breaks are pasted). Blocks while it waits: run
// it on the blocking pool. This is the plain typist the session input path offers until the
// terminal's own safe typist takes its place.
std::expected<SayOutcome, std::string> type_line_into_terminal(TerminalRegistry& terminals, std::string_view session_id,
                                                               std::string_view line, TranscriptWatch* watch,
                                                               std::chrono::milliseconds wait);

// The line typed for a sender's words: "[from NAME] WORDS", the name with " · " turned into ": ";
// for a shell, "# " first and line breaks folded to spaces, so the shell takes it as a comment.
std::string relayed_line(AgentKind agent, std::string_view sender, std::string_view words);

// The transcript watch of a Claude Code or Codex session; none for other agents.
std::unique_ptr<TranscriptSource> session_transcript_source(MainState& main, const Session& session);

// Finds the session and types the sender's words into it, watching its transcript. Fails with
// "there is no session {id}" or "{label} has ended; start a new session to continue its work".
std::expected<SayOutcome, std::string> type_into_session(MainState& main, std::string_view session_id,
                                                         std::string_view sender, std::string_view words,
                                                         std::chrono::milliseconds wait = std::chrono::seconds(5));

// `session_say`: the trimmed words typed as the person's; "Say something first." when nothing is
// left. On success with `typed`, the words are remembered among the person's sayings to it.
std::expected<SayOutcome, std::string> session_say(MainState& main, std::string_view session_id, std::string_view text,
                                                   bool typed,
                                                   std::chrono::milliseconds wait = std::chrono::seconds(5));

struct HeldEntry {
  std::string session;
  std::string label;  // the session's label; its id when the registry no longer has it
  std::vector<QueuedWords> queued;
};
const json::Record<HeldEntry>& json_codec(json::Tag<HeldEntry>);

// Every held helper with the words waiting for it, by label in byte order.
std::vector<HeldEntry> held_sessions_with_words(MainState& main);

}  // namespace morvik::ide
