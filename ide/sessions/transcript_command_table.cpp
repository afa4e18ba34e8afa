/*
 * Connects the interface's transcript, message and attachment commands to the functions that do
 * the work. Arguments arrive as JSON and are decoded through the codecs here; the handler then
 * fetches the sessions' context and, where it needs one, looks up the session by id. Failures
 * travel back as plain sentences. Reading, saying and attachment work is registered as blocking,
 * the rest with the default options.
 */
#include "ide/sessions/transcript_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/transcripts/attachments.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

namespace {

template <class T>
using Answer = std::expected<T, std::string>;

struct ThreadReadArgs {
  std::string id;
  std::optional<Since> since;
};

// Overloads are told apart by the tag's type. The codec is built on the first call and lives for
// the whole run, so returning a reference is sound; the other codecs here work the same way.
const json::Record<ThreadReadArgs>& json_codec(json::Tag<ThreadReadArgs>) {
  static const auto codec = json::Record<ThreadReadArgs>("ThreadReadArgs")
                                .field("id", &ThreadReadArgs::id)
                                .field("since", &ThreadReadArgs::since, json::optional);
  return codec;
}

struct SayArgs {
  std::string id;
  std::string text;
  // Left out and false mean the same to `say`, which fills in false.
  std::optional<bool> typed;
};
const json::Record<SayArgs>& json_codec(json::Tag<SayArgs>) {
  static const auto codec = json::Record<SayArgs>("SayArgs")
                                .field("id", &SayArgs::id)
                                .field("text", &SayArgs::text)
                                .field("typed", &SayArgs::typed, json::optional);
  return codec;
}

struct DescribeArgs {
  std::string session;
  std::vector<std::string> paths;
};
const json::Record<DescribeArgs>& json_codec(json::Tag<DescribeArgs>) {
  static const auto codec = json::Record<DescribeArgs>("DescribeArgs")
                                .field("session", &DescribeArgs::session)
                                .field("paths", &DescribeArgs::paths);
  return codec;
}

struct SaveArgs {
  std::string session;
  std::string name;
  std::string data;
};
const json::Record<SaveArgs>& json_codec(json::Tag<SaveArgs>) {
  static const auto codec = json::Record<SaveArgs>("SaveArgs")
                                .field("session", &SaveArgs::session)
                                .field("name", &SaveArgs::name)
                                .field("data", &SaveArgs::data);
  return codec;
}

// The return type converts to an `Answer` of whatever value type, so each handler can return it
// directly.
std::unexpected<std::string> unknown_session(std::string_view id) {
  return std::unexpected("there is no session " + std::string(id));
}

Answer<ThreadAnswer> thread_read(const ThreadReadArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  // The context is registered during start-up, so a command may find none; each handler that needs
  // it checks before use.
  if (!context) return not_built_yet();
  const auto session = find_session(*context->sessions, a.id);
  if (!session) return unknown_session(a.id);
  // `since` is passed on as it came; none means the caller named no earlier point.
  return read_conversation(context->transcripts->conversations, session_agent_homes(*context, *session),
                           conversation_subject(*context, *session), a.since);
}

Answer<std::string> say(const SayArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  const auto outcome = session_say(*context, a.id, a.text, a.typed.value_or(false));
  if (!outcome) return std::unexpected(outcome.error());
  // A successful send is answered with a word for its outcome, so the interface can tell the
  // outcomes apart.
  return std::string(send_outcome_word(*outcome));
}

Answer<std::vector<HeldEntry>> held_list(CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  return held_sessions_with_words(*context);
}

Answer<std::vector<Attachment>> describe(const DescribeArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  const auto session = find_session(*context->sessions, a.session);
  if (!session) return unknown_session(a.session);
  std::vector<Attachment> out;
  for (const std::string& path : a.paths) {
    auto described = describe_attachment(session->cwd, path);
    // The first path that fails ends the command with its error and drops what was described so
    // far: of three paths with a bad second, the first is not returned and the third not tried. No
    // paths give an empty list.
    if (!described) return std::unexpected(described.error());
    out.push_back(std::move(*described));
  }
  return out;
}

Answer<Attachment> save(const SaveArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  // The session is needed for its working folder, which is handed on with the paste.
  const auto session = find_session(*context->sessions, a.session);
  if (!session) return unknown_session(a.session);
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // Milliseconds since 1970. A clock set before then gives a negative count, which is taken as 0;
  // cast directly, -1 would become 18446744073709551615.
  return save_attachment(session->cwd, a.name, a.data, now.count() < 0 ? 0 : static_cast<std::uint64_t>(now.count()));
}

// Needs no session or context, so it works before the sessions' context is there.
Answer<void> voice_typing(CommandContext&) { return start_voice_typing(); }

}  // namespace

void register_transcripts_commands(CommandRegistry& commands) {
  // The names are what the interface calls, so changing one breaks its callers. Blocking work may
  // read files or wait on typing; `stopped` words what was being done.
  commands.add("thread_read", thread_read, {.work = Work::blocking, .stopped = "reading the conversation"});
  commands.add("session_say", say, {.work = Work::blocking, .stopped = "saying that"});
  // Only gathers from tables in memory, so it is not marked as blocking.
  commands.add("held_list", held_list);
  commands.add("attachment_describe", describe, {.work = Work::blocking, .stopped = "describing the attachment"});
  commands.add("attachment_save", save, {.work = Work::blocking, .stopped = "keeping the paste"});
  commands.add("voice_typing", voice_typing);
}

}  // namespace morvik::ide
