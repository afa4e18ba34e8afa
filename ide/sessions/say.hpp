#pragma once
// Saying words to a session: the person's `session_say`, typed into the session's terminal at once
// by the terminal's typist and confirmed from its agent's transcript; and the held helpers with the
// words that wait for them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/terminal/typing.hpp"
#include "ide/transcripts/arrival.hpp"

namespace morvik::ide {

struct SessionsContext;
struct TerminalRegistry;

// The line typed for a sender's words: "[from NAME] WORDS", the name with " · " turned into ": ";
// for a shell, "# " first and line breaks folded to spaces, so the shell takes it as a comment.
std::string relayed_line(AgentKind agent, std::string_view sender, std::string_view words);

// The transcript watch of a Claude Code or Codex session; none for other agents.
std::unique_ptr<TranscriptSource> session_transcript_source(SessionsContext& context, const Session& session);

// Finds the session and types the sender's words into its terminal, confirmed from its transcript.
// Fails with "there is no session {id}", "{label} has ended; start a new session to continue its
// work", or the typist's own sentence. Blocks while it types: run it on the blocking pool.
std::expected<SendOutcome, std::string> type_into_session(SessionsContext& context, std::string_view session_id,
                                                          std::string_view sender, std::string_view words);

// `session_say`: the trimmed words typed as the person's; "Say something first." when nothing is
// left. On success with `typed`, the words are remembered among the person's sayings to it.
std::expected<SendOutcome, std::string> session_say(SessionsContext& context, std::string_view session_id,
                                                    std::string_view text, bool typed);

struct HeldEntry {
  std::string session;
  std::string label;  // the session's label; its id when the registry no longer has it
  std::vector<QueuedWords> queued;
};
const json::Record<HeldEntry>& json_codec(json::Tag<HeldEntry>);

// Every held helper with the words waiting for it, by label in byte order.
std::vector<HeldEntry> held_sessions_with_words(SessionsContext& context);

}  // namespace morvik::ide
