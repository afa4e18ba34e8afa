#pragma once
// A session's conversation as a chat, read from the transcript its agent program writes: the
// person's words, relayed words, the agent's replies, each tool call as one line, the questions and
// plans the agent waits on, and the results that answer them. One incremental reader per session
// parses only what the transcript gained since the last read; an answer is a window of the last
// 400 messages, or only those after the one the caller already has.
//
// Message ids are "<line offset>.<item index>" (a second relayed message cut from one prompt adds
// ".<piece>"), file byte offsets, so they stay put while the agent appends.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/transcripts/transcript_files.hpp"

namespace morvik::ide {

struct ThreadOption {
  std::string label;
  std::optional<std::string> description;
  bool operator==(const ThreadOption&) const = default;
};

struct ThreadQuestion {
  std::string question;
  std::optional<std::string> header;
  bool multi_select = false;
  std::vector<ThreadOption> options;
  bool operator==(const ThreadQuestion&) const = default;
};

struct Waits {
  std::string id;
  std::string kind;  // "question" or "plan"
  std::optional<std::string> plan;
  std::vector<ThreadQuestion> questions;
  bool operator==(const Waits&) const = default;
};

struct ThreadMessage {
  std::string id;
  std::string at;   // the line's timestamp as written; may be empty
  std::string who;  // "person", "other", "agent" or "tool"
  std::optional<std::string> from;
  std::string text;
  std::optional<Waits> waits;
  std::optional<std::string> answers;
  bool operator==(const ThreadMessage&) const = default;
};

struct ThreadAnswer {
  bool available = true;
  std::optional<std::string> source;
  std::uint64_t earlier = 0;
  bool earlier_at_least = false;
  std::vector<ThreadMessage> messages;
  std::uint64_t shown = 400;
  bool whole = true;
  std::optional<std::string> note;
};

struct Since {
  std::string source;
  std::string after;
};

// The exact JSON forms the interface reads (keys in a fixed order, optional keys left out).
const json::Record<ThreadOption>& json_codec(json::Tag<ThreadOption>);
const json::Record<ThreadQuestion>& json_codec(json::Tag<ThreadQuestion>);
const json::Record<Waits>& json_codec(json::Tag<Waits>);
const json::Record<ThreadMessage>& json_codec(json::Tag<ThreadMessage>);
const json::Record<ThreadAnswer>& json_codec(json::Tag<ThreadAnswer>);
// An object {source, after} or an array of the two texts.
const json::Record<Since>& json_codec(json::Tag<Since>);

struct ConversationReader {
  std::filesystem::path path;
  LineCursor cursor;
  std::uint64_t start = 0;  // where reading began: 0, or the start of the first window
  std::vector<ThreadMessage> messages;
  std::set<std::string> pending;  // the ids of questions and plans not answered yet

  static ConversationReader fresh(std::filesystem::path path) { return {std::move(path), {}, 0, {}, {}}; }
};

// The messages of one transcript line that starts at `offset` in the file, for the agent's kind.
// `pending` gains the ids of new questions and plans and loses those the line answers.
std::vector<ThreadMessage> line_messages(AgentKind agent, const json::Value& line, std::uint64_t offset,
                                         std::set<std::string>& pending);

// Reads what the reader's file gained and appends its messages. A file that got shorter is read
// again from its start with a fresh reader. Fails with the system's sentence; the reader then keeps
// what it had.
std::expected<void, std::string> read_conversation_lines(ConversationReader& reader, AgentKind agent);

// The first read of a transcript: its last 4 MiB, the window grown (at least doubling, at most
// eightfold) until it holds 400 messages or covers the file.
ConversationReader load_conversation_window(const std::filesystem::path& file, AgentKind agent);

// Session id → its reader; shared by every read, never pruned.
using ConversationCache = sync::Poisonable<std::map<std::string, ConversationReader, std::less<>>>;

// What a conversation read needs of the session.
struct ConversationSubject {
  std::string id;
  TranscriptSubject transcript;
  std::optional<std::string> conversation;  // the conversation id remembered for it
};

// The session's chat: the transcript named by its remembered conversation (else found by the
// search of its agent), read incrementally under the cache's lock. Never fails: agents without a
// chat, a missing transcript and unreadable files answer with a note.
ThreadAnswer read_conversation(ConversationCache& cache, const AgentHomes& homes, const ConversationSubject& session,
                               const std::optional<Since>& since);

}  // namespace morvik::ide
