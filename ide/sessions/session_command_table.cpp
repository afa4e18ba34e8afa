/*
 * Connects the page's session commands to the functions that do the work. A command's JSON
 * arguments are read through a codec into a small struct, and its handler fetches the shared
 * SessionsContext, answers with the not-built-yet error if there is none, and otherwise forwards
 * the call. Handlers keep no state of their own, so the rules about sessions stay in the functions
 * they call. A second registration offers other parts of the program a way to start a session
 * without going through a page command.
 */
#include "ide/sessions/session_command_table.hpp"

#include "ide/accounts/account_command_table.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/command/registry.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/session_clear.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_start.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/page_channel.hpp"

namespace morvik::ide {

// `terminal_watch`'s answer.
const json::Record<TerminalWatchStart>& json_codec(json::Tag<TerminalWatchStart>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid; the language makes that first construction safe across threads. The argument codecs
  // below follow the same pattern.
  static const auto codec = json::Record<TerminalWatchStart>("TerminalWatchStart")
                                .field("watch", &TerminalWatchStart::watch)
                                .field("rows", &TerminalWatchStart::rows)
                                .field("cols", &TerminalWatchStart::cols);
  return codec;
}

namespace {

// The error side is a sentence, passed on as the called function worded it.
template <class T>
using Answer = std::expected<T, std::string>;

// The account sits beside the request rather than in it, and is handed to session_start as a
// separate argument.
struct StartArgs {
  SessionRequest request;
  std::optional<std::string> account;
  ChannelRef on_event;
};
struct IdArgs {
  std::string id;
};
struct AttachArgs {
  std::string id;
  ChannelRef on_event;
};
struct ResizeArgs {
  std::string id;
  // Columns come before rows here and in the call to resize_session. Both are the same type, so
  // swapping them would compile without complaint.
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct ScreenArgs {
  std::string id;
  std::uint64_t lines = 0;
};
struct WriteArgs {
  std::string id;
  std::string data;
};
struct WatchArgs {
  std::string session;
  ChannelRef on_event;
};
// A watch is named by its session and its number together, so the page has to keep the number that
// terminal_watch answered with.
struct UnwatchArgs {
  std::string session;
  std::uint32_t watch = 0;
};
// The agent has a default value, but its codec field is not marked optional as the account of
// StartArgs is.
struct CarryOnArgs {
  std::string session;
  AgentKind agent = AgentKind::claude;
};

// The strings are the page's side of the contract: the key is "onEvent" although the member is
// on_event. Renaming a member is free, but renaming a key breaks the callers.
const json::Record<StartArgs>& json_codec(json::Tag<StartArgs>) {
  static const auto codec = json::Record<StartArgs>("StartArgs")
                                .field("request", &StartArgs::request)
                                .field("account", &StartArgs::account, json::optional)
                                .field("onEvent", &StartArgs::on_event);
  return codec;
}
const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
const json::Record<AttachArgs>& json_codec(json::Tag<AttachArgs>) {
  static const auto codec =
      json::Record<AttachArgs>("AttachArgs").field("id", &AttachArgs::id).field("onEvent", &AttachArgs::on_event);
  return codec;
}
const json::Record<ResizeArgs>& json_codec(json::Tag<ResizeArgs>) {
  static const auto codec = json::Record<ResizeArgs>("ResizeArgs")
                                .field("id", &ResizeArgs::id)
                                .field("cols", &ResizeArgs::cols)
                                .field("rows", &ResizeArgs::rows);
  return codec;
}
const json::Record<ScreenArgs>& json_codec(json::Tag<ScreenArgs>) {
  static const auto codec =
      json::Record<ScreenArgs>("ScreenArgs").field("id", &ScreenArgs::id).field("lines", &ScreenArgs::lines);
  return codec;
}
const json::Record<WriteArgs>& json_codec(json::Tag<WriteArgs>) {
  static const auto codec =
      json::Record<WriteArgs>("WriteArgs").field("id", &WriteArgs::id).field("data", &WriteArgs::data);
  return codec;
}
const json::Record<WatchArgs>& json_codec(json::Tag<WatchArgs>) {
  static const auto codec =
      json::Record<WatchArgs>("WatchArgs").field("session", &WatchArgs::session).field("onEvent", &WatchArgs::on_event);
  return codec;
}
const json::Record<UnwatchArgs>& json_codec(json::Tag<UnwatchArgs>) {
  static const auto codec = json::Record<UnwatchArgs>("UnwatchArgs")
                                .field("session", &UnwatchArgs::session)
                                .field("watch", &UnwatchArgs::watch);
  return codec;
}
const json::Record<CarryOnArgs>& json_codec(json::Tag<CarryOnArgs>) {
  static const auto codec = json::Record<CarryOnArgs>("CarryOnArgs")
                                .field("session", &CarryOnArgs::session)
                                .field("agent", &CarryOnArgs::agent);
  return codec;
}

// Returns a shared pointer, which each handler holds in a local until it returns, so the context
// cannot be destroyed in the middle of a call. It is null when no context has been registered,
// hence the test that opens every handler.
std::shared_ptr<SessionsContext> context_of(const CommandContext& ctx) { return ctx.state<SessionsContext>(); }

Answer<Session> start(const StartArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  // The accounts go in as a plain pointer that may be null. The channel reference from the
  // arguments is first turned into a terminal channel for the page that sent the command.
  return session_start(*context, context->accounts.get(), a.request, page_terminal_channel(ctx, a.on_event), a.account);
}

Answer<void> stop(const IdArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  return stop_session(*context, a.id);
}

Answer<std::vector<Session>> list(CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  // Starts from a snapshot, so adding to the list does not touch the registry. Sessions from
  // route_sessions follow the registry's own, with no sorting or removal of duplicates; the
  // function may be unset, and then only the registry's are listed.
  std::vector<Session> listed = sessions_snapshot(*context->sessions);
  if (context->route_sessions)
    for (Session& session : context->route_sessions()) listed.push_back(std::move(session));
  return listed;
}

Answer<void> resize(const ResizeArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  return resize_session(*context, a.id, a.cols, a.rows);
}

Answer<std::string> screen(const ScreenArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  return session_screen_text(*context, a.id, a.lines);
}

Answer<void> write(const WriteArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  return write_to_session(*context, a.id, a.data);
}

Answer<void> attach(const AttachArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  // Attaching sends a session's output to a channel the page supplies, as starting does, but for a
  // session that already exists.
  return attach_to_session(*context, a.id, page_terminal_channel(ctx, a.on_event));
}

Answer<TerminalWatchStart> watch(const WatchArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  return watch_session(*context, a.session, page_terminal_channel(ctx, a.on_event));
}

Answer<void> unwatch(const UnwatchArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  // Nothing from this call is passed back: the only failure the page can see is the missing
  // context. The typing handler below answers in the same way.
  unwatch_session(*context, a.session, a.watch);
  return {};
}

Answer<void> typing(const IdArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  note_session_typing(*context, a.id);
  return {};
}

Answer<std::vector<QueuedWords>> take_unconfirmed(const IdArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  return take_unconfirmed_words(*context, a.id);
}

Answer<void> carry_on(const CarryOnArgs& a, CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  // Always an error, even for a session that exists, because carry_on_refusal only chooses which
  // sentence explains it. The page should expect text to show, never a success.
  return std::unexpected(carry_on_refusal(*context, a.session, a.agent));
}

Answer<ModelsFile> models(CommandContext& ctx) {
  auto context = context_of(ctx);
  if (!context) return not_built_yet();
  // Read from the data folder on each call, with nothing cached here, so an edit to the file shows
  // at the next request.
  return read_models_file(context->data_folder);
}

}  // namespace

// The names are what the page calls, so they must match it exactly. Handlers given no work option
// run under the registry's default; one that comes to wait on a process or on git belongs with the
// blocking ones.
void register_sessions_commands(CommandRegistry& commands) {
  // Starting runs git and the agent program, and stopping waits for a process tree to end: both
  // wait on the blocking pool rather than hold a command task.
  commands.add("session_start", start, {.work = Work::blocking});
  commands.add("session_stop", stop, {.work = Work::blocking});
  commands.add("sessions_list", list);
  commands.add("session_resize", resize);
  commands.add("session_screen", screen);
  commands.add("session_write", write);
  commands.add("session_attach", attach);
  commands.add("terminal_watch", watch);
  commands.add("terminal_unwatch", unwatch);
  commands.add("session_typing", typing);
  commands.add("session_take_unconfirmed", take_unconfirmed);
  commands.add("session_carry_on", carry_on);
  commands.add("models_get", models, {.work = Work::at_once});
}

// Takes the context by shared pointer but stores only a weak one in the starter. A shared pointer
// captured there would keep the context alive for as long as the registry held the starter.
void register_session_states(StateRegistry& states, const std::shared_ptr<SessionsContext>& context) {
  states.add(std::make_shared<ProgramSessionStarter>(
      ProgramSessionStarter{[weak = std::weak_ptr<SessionsContext>(context)](
                                const ProgramSession& program) -> std::expected<Session, std::string> {
        // Locked anew on each call and held until the start returns, so the context cannot go away
        // halfway through. Once it is gone, the caller gets the same not-built-yet sentence as the
        // commands give.
        const auto held = weak.lock();
        if (!held) return std::unexpected(std::string(k_not_built_yet));
        // The program and its arguments are copied into an AgentCommand, the type the session code
        // takes. Unlike session_start, this road passes no page channel and no account.
        return start_program_session(*held, program.name, program.label, program.folder,
                                     AgentCommand{program.command.program, program.command.args}, program.env);
      }}));
}

}  // namespace morvik::ide
