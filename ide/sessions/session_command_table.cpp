#include "ide/sessions/session_command_table.hpp"

#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "ide/accounts/account_command_table.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/app/command_table.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_start.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

struct StartArgs {
  SessionRequest request;
  std::optional<std::string> account;
};
struct IdArgs {
  std::string id;
};
struct ResizeArgs {
  std::string id;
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
};
struct UnwatchArgs {
  std::string session;
  std::uint32_t watch = 0;
};
struct CarryOnArgs {
  std::string session;
  AgentKind agent = AgentKind::claude;
};

const json::Record<StartArgs>& start_args() {
  static const auto codec = json::Record<StartArgs>("StartArgs")
                                .field("request", &StartArgs::request)
                                .field("account", &StartArgs::account, json::optional);
  return codec;
}
const json::Record<IdArgs>& id_args() {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
const json::Record<ResizeArgs>& resize_args() {
  static const auto codec = json::Record<ResizeArgs>("ResizeArgs")
                                .field("id", &ResizeArgs::id)
                                .field("cols", &ResizeArgs::cols)
                                .field("rows", &ResizeArgs::rows);
  return codec;
}
const json::Record<ScreenArgs>& screen_args() {
  static const auto codec =
      json::Record<ScreenArgs>("ScreenArgs").field("id", &ScreenArgs::id).field("lines", &ScreenArgs::lines);
  return codec;
}
const json::Record<WriteArgs>& write_args() {
  static const auto codec =
      json::Record<WriteArgs>("WriteArgs").field("id", &WriteArgs::id).field("data", &WriteArgs::data);
  return codec;
}
const json::Record<WatchArgs>& watch_args() {
  static const auto codec = json::Record<WatchArgs>("WatchArgs").field("session", &WatchArgs::session);
  return codec;
}
const json::Record<UnwatchArgs>& unwatch_args() {
  static const auto codec = json::Record<UnwatchArgs>("UnwatchArgs")
                                .field("session", &UnwatchArgs::session)
                                .field("watch", &UnwatchArgs::watch);
  return codec;
}
const json::Record<CarryOnArgs>& carry_on_args() {
  static const auto codec = json::Record<CarryOnArgs>("CarryOnArgs")
                                .field("session", &CarryOnArgs::session)
                                .field("agent", &CarryOnArgs::agent);
  return codec;
}

template <class T>
std::expected<T, std::string> read(const json::Record<T>& record, const CommandArgs& args) {
  return json::read_args(record, args.tree(), args.command());
}

// The page's channel as a terminal listener. Sending never fails from here: a window that has
// gone drops what is sent to it.
std::expected<TerminalChannel, std::string> terminal_channel(const CommandArgs& args, const CommandContext& ctx) {
  auto channel = ctx.channel(args);
  if (!channel) return std::unexpected(std::move(channel.error()));
  return [channel = std::move(*channel)](const std::string& json) -> std::expected<void, std::string> {
    channel.send_json(json);
    return {};
  };
}

CommandResult done(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return Json(nullptr);
}

// A command over the main state's sessions: the main state is found first.
using SessionsBody = std::function<CommandResult(MainState&, const CommandArgs&, CommandContext&)>;

CommandFn over_main_state(SessionsBody body) {
  return [body = std::move(body)](const CommandArgs& args, CommandContext& ctx) -> CommandResult {
    auto main = ctx.state<MainState>();
    if (!main) return std::unexpected(std::string(k_not_built_yet));
    return body(*main, args, ctx);
  };
}

// Starting runs git and the agent program, and stopping waits for a process tree to end: both wait
// on the blocking pool rather than hold a command task.
void set_blocking(CommandTable& table, std::string_view name, SessionsBody body) {
  table.set_async(
      name, [name, fn = over_main_state(std::move(body))](CommandArgs args, CommandContext ctx, Responder responder) {
        auto work = [name, fn, args = std::move(args), ctx = std::move(ctx), responder]() mutable {
          try {
            auto answer = fn(args, ctx);
            if (answer)
              responder.resolve_json(answer->dump());
            else
              responder.reject(std::move(answer.error()));
          } catch (...) {
            const std::string what = runtime::current_panic_text();
            runtime::on_task_panic(what);
            responder.reject("the command " + std::string(name) + " stopped unexpectedly: " + what);
          }
        };
        if (ctx.runtime() != nullptr)
          ctx.runtime()->spawn_blocking(std::move(work));
        else
          work();
      });
}

CommandResult session_start_command(MainState& main, const CommandArgs& args, CommandContext& ctx) {
  auto read_start = read(start_args(), args);
  if (!read_start) return std::unexpected(std::move(read_start.error()));
  auto channel = terminal_channel(args, ctx);
  if (!channel) return std::unexpected(std::move(channel.error()));
  auto started =
      session_start(main, main.accounts.get(), read_start->request, std::move(*channel), read_start->account);
  if (!started) return std::unexpected(std::move(started.error()));
  return Json::parse(session_view_json(*started));
}

}  // namespace

void register_sessions_commands(CommandTable& table) {
  set_blocking(table, "session_start", session_start_command);
  set_blocking(table, "session_stop", [](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
    auto a = read(id_args(), args);
    if (!a) return std::unexpected(std::move(a.error()));
    return done(stop_session(main, a->id));
  });
  table.set("sessions_list", over_main_state([](MainState& main, const CommandArgs&, CommandContext&) -> CommandResult {
              return Json::parse(sessions_list_json(main));
            }));
  table.set("session_resize",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(resize_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              return done(resize_session(main, a->id, a->cols, a->rows));
            }));
  table.set("session_screen",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(screen_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              auto text = session_screen_text(main, a->id, a->lines);
              if (!text) return std::unexpected(std::move(text.error()));
              return Json(std::move(*text));
            }));
  table.set("session_write",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(write_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              return done(write_to_session(main, a->id, std::move(a->data)));
            }));
  table.set("session_attach",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext& ctx) -> CommandResult {
              auto a = read(id_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              auto channel = terminal_channel(args, ctx);
              if (!channel) return std::unexpected(std::move(channel.error()));
              return done(attach_to_session(main, a->id, std::move(*channel)));
            }));
  table.set("terminal_watch",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext& ctx) -> CommandResult {
              auto a = read(watch_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              auto channel = terminal_channel(args, ctx);
              if (!channel) return std::unexpected(std::move(channel.error()));
              auto watch = watch_session(main, a->session, std::move(*channel));
              if (!watch) return std::unexpected(std::move(watch.error()));
              Json answer = Json::object();
              answer["watch"] = watch->watch;
              answer["rows"] = watch->rows;
              answer["cols"] = watch->cols;
              return answer;
            }));
  table.set("terminal_unwatch",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(unwatch_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              unwatch_session(main, a->session, a->watch);
              return Json(nullptr);
            }));
  table.set("session_typing",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(id_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              note_session_typing(main, a->id);
              return Json(nullptr);
            }));
  table.set("session_take_unconfirmed",
            over_main_state([](MainState& main, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(id_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              return Json::parse(serialize_queued_words(take_unconfirmed_words(main, a->id)));
            }));
  table.set("session_carry_on",
            over_main_state([](MainState&, const CommandArgs& args, CommandContext&) -> CommandResult {
              auto a = read(carry_on_args(), args);
              if (!a) return std::unexpected(std::move(a.error()));
              return std::unexpected(std::string(k_no_carry_on));
            }));
  table.set("models_get", over_main_state([](MainState& main, const CommandArgs&, CommandContext&) -> CommandResult {
              return Json::parse(models_get_json(main.data_folder));
            }));
}

void register_session_states(StateRegistry& states, const std::shared_ptr<MainState>& main) {
  states.add(std::make_shared<ProgramSessionStarter>(ProgramSessionStarter{
      [weak = std::weak_ptr<MainState>(main)](const ProgramSession& program) -> std::expected<Session, std::string> {
        const auto held = weak.lock();
        if (!held) return std::unexpected(std::string(k_not_built_yet));
        return start_program_session(*held, program.name, program.label, program.folder,
                                     AgentCommand{program.command.program, program.command.args}, program.env);
      }}));
}

}  // namespace morvik::ide
