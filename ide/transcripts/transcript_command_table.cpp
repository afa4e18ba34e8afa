/*
 * Registers the thread_read command, which finds a session by id and reads its conversation
 * through the cache kept in the main state. Arguments are described by their own JSON codec, and
 * failures come back as plain sentences.
 */
#include "ide/transcripts/transcript_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/state/main_state.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

namespace {

template <class T>
using Answer = std::expected<T, std::string>;

struct ThreadReadArgs {
  std::string id;
  std::optional<Since> since;
};

const json::Record<ThreadReadArgs>& json_codec(json::Tag<ThreadReadArgs>) {
  static const auto codec = json::Record<ThreadReadArgs>("ThreadReadArgs")
                                .field("id", &ThreadReadArgs::id)
                                .field("since", &ThreadReadArgs::since, json::optional);
  // Marked optional, so a request may leave `since` out; it then reaches read_conversation as an
  // empty optional.
  return codec;
}

std::unexpected<std::string> not_built() { return std::unexpected(std::string(k_not_built_yet)); }
std::unexpected<std::string> no_session(std::string_view id) {
  return std::unexpected("there is no session " + std::string(id));
}

Answer<ThreadAnswer> thread_read(const ThreadReadArgs& a, CommandContext& ctx) {
  auto main = ctx.state<MainState>();
  // The state must be checked before the session look-up, which dereferences it.
  if (!main) return not_built();
  const auto session = find_session(*main->sessions, a.id);
  if (!session) return no_session(a.id);
  return read_conversation(main->transcripts->conversations, session_agent_homes(*main, *session),
                           conversation_subject(*main, *session), a.since);
}

}  // namespace

void register_transcripts_commands(CommandRegistry& commands) {
  // Marked as blocking work because the handler reads the conversation before it returns.
  commands.add("thread_read", thread_read, {.work = Work::blocking, .stopped = "reading the conversation"});
}

}  // namespace morvik::ide
