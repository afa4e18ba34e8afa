#pragma once
// When each working folder's Claude Code conversation began, and with which of the program's tools
// (`conversations.json` in the sessions folder), and the hand-over text that opens a new
// conversation when the last one is not continued.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct SessionsContext;

struct Began {
  std::string tools;     // the tools fingerprint when the conversation began
  std::uint64_t at = 0;  // Unix seconds
  bool operator==(const Began&) const = default;
};
const json::Record<Began>& json_codec(json::Tag<Began>);

// The folder's record, or none: a missing, unreadable or malformed file, or no record for it.
// Folders are compared by their path's comparison key.
std::optional<Began> read_conversation_record(const std::filesystem::path& sessions_folder,
                                              std::string_view working_folder);

// Stores the folder's record, replacing an earlier one; a file that does not read is set aside
// first (said on standard error) and the records start empty, and while it cannot be moved nothing
// is stored. One writer at a time in this process; a failed write is passed over.
void record_conversation_start(const std::filesystem::path& sessions_folder, std::string_view working_folder,
                               const Began& began);

struct ToolsChanged {
  std::uint64_t at = 0;  // when the recorded conversation began
};
struct NoToolsRecord {};
struct AskedFresh {
  std::string who;
  std::optional<std::string> report;
};
using NewConversationReason = std::variant<ToolsChanged, NoToolsRecord, AskedFresh>;

// The short third-person phrase kept for the session.
std::string new_conversation_reason_words(const NewConversationReason& reason);

// The first message of the new conversation, one line: who it is, why it is new, and what to read
// (the report, the project's records folder for an orchestrator, the last transcript). Characters a
// command line would read into are spaces.
std::string handover_text(const Session& session, const NewConversationReason& reason,
                          const std::optional<std::string>& records_folder,
                          const std::optional<std::filesystem::path>& last_transcript);

// 24 lower-case hexadecimal digits: the first 12 bytes of the SHA-256 digest of `description`.
std::string tools_fingerprint(std::string_view description);
// The fingerprint of the tools the tool server offers agents (their names, descriptions and input
// schemas, in listing order), which changes whenever a tool or one of its fields does. Made once per
// run; safe from any thread.
const std::string& tools_fingerprint();

// What the conversation rule reads besides the launch.
struct ConversationRule {
  std::filesystem::path sessions_folder;
  std::string fingerprint;
  std::uint64_t now = 0;  // Unix seconds
  // Asked only when a hand-over is made: an orchestrator's project records folder, the last
  // conversation's transcript.
  std::function<std::optional<std::string>()> records_folder;
  std::function<std::optional<std::filesystem::path>()> last_transcript;
};

struct ConversationChoice {
  std::vector<std::string> args;
  std::optional<NewConversationReason> reason;  // set when a hand-over replaced the arguments
};

// A launch asking to "--continue" keeps its arguments only while the folder's record holds the
// same tools; otherwise its arguments become the hand-over text alone. Every launch that does not
// continue records its beginning with the fingerprint and `now`.
ConversationChoice continue_or_hand_over(const Session& session, const ConversationRule& rule,
                                         std::vector<std::string> args);

// The rule for a Claude Code session about to launch with `args`, over the sessions' context: its agent
// homes, the orchestrator's records folder, the last transcript. When the project folder cannot
// be formed the arguments stay as given. A hand-over's reason words are kept for the session in
// the new-conversation reasons.
std::vector<std::string> continue_or_hand_over(SessionsContext& context, const std::filesystem::path& sessions_folder,
                                               const Session& session, std::vector<std::string> args);

}  // namespace morvik::ide
