/*
 * Connects the page's session commands to the functions that carry them out. Each command has an
 * argument record with a JSON codec beside it and a thin handler that finds the shared
 * SessionsContext, refuses when there is none, and passes the fields on. Handlers that open a
 * terminal channel or call the session hooks take the CommandContext themselves; most of the
 * others are wrapped by over_main, which does the look-up for them. The registration at the end
 * ties command names to handlers and marks those that run as blocking work. The only state kept
 * here is the codecs.
 */
#include "ide/sessions/session_life_commands.hpp"

#include "common/fs/file_kind.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/sessions/agent_install.hpp"
#include "ide/sessions/conversation_chooser.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/model_catalogue.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/orchestrator_start.hpp"
#include "ide/sessions/reader_session.hpp"
#include "ide/sessions/session_clear.hpp"
#include "ide/sessions/session_hooks.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"
#include "ide/terminal/page_channel.hpp"

namespace morvik::ide {
namespace {

// Holds either the command's value or a text saying why it was refused, so a handler can return a
// callee's refusal unchanged.
template <class T>
using Answer = std::expected<T, std::string>;

// Shared by the commands that need nothing but a session id: offers, dismiss, turn, given_back,
// model_cancel and clear.
struct LifeIdArgs {
  std::string id;
};
// The unnamed Tag parameter carries no data; its type alone picks the right overload among the
// codecs.
const json::Record<LifeIdArgs>& json_codec(json::Tag<LifeIdArgs>) {
  // Built on the first call, while any other thread that arrives waits for it, and kept until the
  // program ends, so the returned reference stays valid. The other codecs here work the same way.
  static const auto codec = json::record<LifeIdArgs>("IdArgs").field("id", &LifeIdArgs::id);
  return codec;
}

// The zeros are only the values held before decoding: neither cols nor rows is marked optional in
// the codec. Without on_event, channel_of gives none and the session is resumed without a channel
// from this call.
struct ResumeArgs {
  std::string id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<ChannelRef> on_event;
};
const json::Record<ResumeArgs>& json_codec(json::Tag<ResumeArgs>) {
  static const auto codec = json::record<ResumeArgs>("ResumeArgs")
                                .field("id", &ResumeArgs::id)
                                .field("cols", &ResumeArgs::cols)
                                .field("rows", &ResumeArgs::rows)
                                .field("onEvent", &ResumeArgs::on_event, json::optional);
  return codec;
}

// A repository or account that is left out reaches orchestrator_start as none, not as an empty
// string, so the two cases stay distinct.
struct OrchestratorArgs {
  std::string project;
  AgentKind agent = AgentKind::claude;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<ChannelRef> on_event;
  std::optional<std::string> repository;
  std::optional<std::string> account;
};
const json::Record<OrchestratorArgs>& json_codec(json::Tag<OrchestratorArgs>) {
  static const auto codec = json::record<OrchestratorArgs>("OrchestratorArgs")
                                .field("project", &OrchestratorArgs::project)
                                .field("agent", &OrchestratorArgs::agent)
                                .field("cols", &OrchestratorArgs::cols)
                                .field("rows", &OrchestratorArgs::rows)
                                .field("onEvent", &OrchestratorArgs::on_event, json::optional)
                                .field("repository", &OrchestratorArgs::repository, json::optional)
                                .field("account", &OrchestratorArgs::account, json::optional);
  return codec;
}

// Has no project or repository, because main_orchestrator_start takes neither.
struct MainOrchestratorArgs {
  AgentKind agent = AgentKind::claude;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<ChannelRef> on_event;
  std::optional<std::string> account;
};
const json::Record<MainOrchestratorArgs>& json_codec(json::Tag<MainOrchestratorArgs>) {
  static const auto codec = json::record<MainOrchestratorArgs>("MainOrchestratorArgs")
                                .field("agent", &MainOrchestratorArgs::agent)
                                .field("cols", &MainOrchestratorArgs::cols)
                                .field("rows", &MainOrchestratorArgs::rows)
                                .field("onEvent", &MainOrchestratorArgs::on_event, json::optional)
                                .field("account", &MainOrchestratorArgs::account, json::optional);
  return codec;
}

// Used by both queue and stop_and_send. Only typed is marked as defaulted, so a request with just
// an id and a text is read with typed false.
struct WordsArgs {
  std::string id;
  std::string text;
  bool typed = false;
};
const json::Record<WordsArgs>& json_codec(json::Tag<WordsArgs>) {
  static const auto codec = json::record<WordsArgs>("WordsArgs")
                                .field("id", &WordsArgs::id)
                                .field("text", &WordsArgs::text)
                                .field("typed", &WordsArgs::typed, json::defaulted);
  return codec;
}

struct UnqueueArgs {
  std::string id;
  std::uint64_t index = 0;
};
const json::Record<UnqueueArgs>& json_codec(json::Tag<UnqueueArgs>) {
  static const auto codec =
      json::record<UnqueueArgs>("UnqueueArgs").field("id", &UnqueueArgs::id).field("index", &UnqueueArgs::index);
  return codec;
}

// One on/off shape for two commands. What `on` switches depends on the handler: set_waking gives
// it to conduct_set_waking, pause gives it to team_pause.
struct ProjectSwitchArgs {
  std::string project;
  bool on = false;
};
const json::Record<ProjectSwitchArgs>& json_codec(json::Tag<ProjectSwitchArgs>) {
  static const auto codec = json::record<ProjectSwitchArgs>("ProjectSwitchArgs")
                                .field("project", &ProjectSwitchArgs::project)
                                .field("on", &ProjectSwitchArgs::on);
  return codec;
}

// Unlike typed in WordsArgs, fresh has no defaulted mark in the codec, so the page is expected to
// send it.
struct ModelArgs {
  std::string id;
  bool fresh = false;
};
const json::Record<ModelArgs>& json_codec(json::Tag<ModelArgs>) {
  static const auto codec =
      json::record<ModelArgs>("ModelArgs").field("id", &ModelArgs::id).field("fresh", &ModelArgs::fresh);
  return codec;
}

// Model and effort are optional separately. A request with only the effort "high" reaches
// set_session_model as no model and the effort "high"; merging the two into one field would lose
// that case.
struct ModelSetArgs {
  std::string id;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};
const json::Record<ModelSetArgs>& json_codec(json::Tag<ModelSetArgs>) {
  static const auto codec = json::record<ModelSetArgs>("ModelSetArgs")
                                .field("id", &ModelSetArgs::id)
                                .field("model", &ModelSetArgs::model, json::optional)
                                .field("effort", &ModelSetArgs::effort, json::optional);
  return codec;
}

// The same pair as in ModelSetArgs, but keyed by a vendor instead of a session.
struct VendorModelArgs {
  std::string vendor;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};
const json::Record<VendorModelArgs>& json_codec(json::Tag<VendorModelArgs>) {
  static const auto codec = json::record<VendorModelArgs>("VendorModelArgs")
                                .field("vendor", &VendorModelArgs::vendor)
                                .field("model", &VendorModelArgs::model, json::optional)
                                .field("effort", &VendorModelArgs::effort, json::optional);
  return codec;
}

// The page sends stopTurn while the member is stop_turn. The member can be renamed freely; the
// string in the codec is what callers depend on.
struct RestartArgs {
  std::string id;
  bool stop_turn = false;
};
const json::Record<RestartArgs>& json_codec(json::Tag<RestartArgs>) {
  static const auto codec =
      json::record<RestartArgs>("RestartArgs").field("id", &RestartArgs::id).field("stopTurn", &RestartArgs::stop_turn);
  return codec;
}

struct ReadArgs {
  std::string repo_path;
  AgentKind agent = AgentKind::claude;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<ChannelRef> on_event;
  std::optional<std::string> account;
};
const json::Record<ReadArgs>& json_codec(json::Tag<ReadArgs>) {
  static const auto codec = json::record<ReadArgs>("ReadArgs")
                                .field("repoPath", &ReadArgs::repo_path)
                                .field("agent", &ReadArgs::agent)
                                .field("cols", &ReadArgs::cols)
                                .field("rows", &ReadArgs::rows)
                                .field("onEvent", &ReadArgs::on_event, json::optional)
                                .field("account", &ReadArgs::account, json::optional);
  return codec;
}

struct VendorArgs {
  std::string vendor;
};
const json::Record<VendorArgs>& json_codec(json::Tag<VendorArgs>) {
  static const auto codec = json::record<VendorArgs>("VendorArgs").field("vendor", &VendorArgs::vendor);
  return codec;
}

// The account is a plain string here, not an optional as in the start commands, since a switch has
// to name the account it goes to.
struct SwitchArgs {
  std::string id;
  std::string account;
};
const json::Record<SwitchArgs>& json_codec(json::Tag<SwitchArgs>) {
  static const auto codec =
      json::record<SwitchArgs>("SwitchArgs").field("id", &SwitchArgs::id).field("account", &SwitchArgs::account);
  return codec;
}

// Turns the page's optional channel reference into what the terminal functions take: no reference
// in, no channel out, so callers need no test of their own. It needs the CommandContext, which is
// why handlers with an on_event field do not go through over_main.
std::optional<TerminalChannel> channel_of(const CommandContext& ctx, const std::optional<ChannelRef>& ref) {
  if (!ref) return std::nullopt;
  return page_terminal_channel(ctx, *ref);
}

// The environment that continues the session under the accounts it ran under.
AccountEnv session_account_env(SessionsContext& context, const Session& session) {
  // Without an accounts store there is nothing to resolve, so the caller gets a default
  // environment and carries on instead of failing.
  if (!context.accounts) return {};
  return resolve_session_accounts(*context.accounts, context.projects.get(), session);
}

}  // namespace

// Stands outside the unnamed namespace, which closes above and opens again below, because the
// header declares it and other files must be able to link to it. It has to agree with `resume`: a
// change to which sessions can be continued there needs the same change here, or the pane would
// offer something else than Resume does. The conversation is searched for only when there is a
// refusal to lift and the simpler tests have passed. A refused Codex helper whose folder is gone,
// for example, keeps its refusal without any search.
std::optional<std::string> why_not_resumed(SessionsContext& context, const Session& session) {
  auto refused = resume_refusal(context, session, session_account_env(context, session));
  // A Codex helper goes on with the conversation found to be its own, as `resume` does.
  if (refused && session.agent == AgentKind::codex && session.role == SessionRole::agent && session.worktree &&
      fs::is_folder(session.cwd) && choose_conversation(context, session))
    refused.reset();
  return refused;
}

namespace {

// What the features above the sessions do once `session` runs again.
void after_resumed(CommandContext& ctx, const Session& session) {
  // Both the hooks and the callback may be absent; then nothing is called and the command's answer
  // stays the same.
  if (auto hooks = ctx.state<SessionHooks>(); hooks && hooks->after_resumed) hooks->after_resumed(session);
}

// An unknown id is refused before anything is started. The lambda runs at once and joins both ways
// of resuming into one value, so the hook is called in one place, and only when a session really
// runs again.
Answer<Session> resume(const ResumeArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  const auto session = find_session(*context->sessions, a.id);
  if (!session) return std::unexpected("there is no session " + a.id);
  // A Codex helper continues the conversation found to be its own; every other session, and one
  // whose conversation cannot be told, takes the general road.
  auto resumed = [&]() -> Answer<Session> {
    // A result that tests true is the answer and ends the lambda; otherwise control falls through
    // to the general road. Each road makes its own channel from the same reference, since the
    // first one was handed to the call here.
    if (auto relaunched = resume_session_conversation(*context, *session, session_account_env(*context, *session),
                                                      a.cols, a.rows, channel_of(ctx, a.on_event)))
      return std::move(*relaunched);
    return resume_agent_session(*context, a.id, a.cols, a.rows, channel_of(ctx, a.on_event),
                                session_account_env(*context, *session));
  }();
  if (resumed) after_resumed(ctx, *resumed);
  return resumed;
}

// What an ended session still offers: whether its working folder is still there (its worktree is
// gone once its work has landed), and why Resume would not start it again (none when it would).
struct SessionOffers {
  bool folder = false;
  // A filled value is the reason against resuming, not an offer to resume.
  std::optional<std::string> resume;
};
const json::Record<SessionOffers>& json_codec(json::Tag<SessionOffers>) {
  static const auto codec = json::record<SessionOffers>("SessionOffers")
                                .field("folder", &SessionOffers::folder)
                                .field("resume", &SessionOffers::resume);
  return codec;
}

// Looks the session up as `resume` does but starts nothing. The two answers are worked out
// separately: a session whose folder still stands but which is refused gives folder true together
// with a reason.
Answer<SessionOffers> offers(const LifeIdArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  const auto session = find_session(*context->sessions, a.id);
  if (!session) return std::unexpected("there is no session " + a.id);
  SessionOffers offered{.folder = fs::is_folder(session->cwd)};
  offered.resume = why_not_resumed(*context, *session);
  return offered;
}

// Does by hand what over_main would do. The id is not looked up first; whatever session_dismiss
// answers goes back unchanged.
Answer<void> dismiss(const LifeIdArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  return session_dismiss(*context, a.id);
}

// The answer goes straight back to the page; the after_resumed hook is called for the main
// orchestrator below, not here.
Answer<Session> start_orchestrator(const OrchestratorArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  return orchestrator_start(*context, a.project, a.agent, a.cols, a.rows, channel_of(ctx, a.on_event), a.repository,
                            a.account);
}

Answer<Session> start_main_orchestrator(const MainOrchestratorArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  auto started = main_orchestrator_start(*context, a.agent, a.cols, a.rows, channel_of(ctx, a.on_event), a.account);
  // Reads the session only after testing for success, because a refused start holds a text and no
  // session to pass to the hook.
  if (started) after_resumed(ctx, *started);
  return started;
}

// A command over the sessions' context, answering "not built yet" without it.
template <class Args, class T>
auto over_main(std::expected<T, std::string> (*body)(SessionsContext&, const Args&)) {
  // The function pointer is captured by value, so the handler outlives this call. Args and T are
  // deduced from the body's signature, so only functions taking a SessionsContext& and one const
  // argument record, and returning an Answer, can be wrapped. With T as void, as for
  // switch_account, the same return still works because the body returns an expected there too.
  return [body](const Args& a, CommandContext& ctx) -> Answer<T> {
    auto context = ctx.state<SessionsContext>();
    if (!context) return not_built_yet();
    return body(*context, a);
  };
}

// This and the other wrapped handlers only spread the record's fields over a call and add no
// checks of their own. queue, unqueue, stop_and_send and turn all answer with a TurnView, so the
// page can treat the four replies alike.
Answer<TurnView> queue(SessionsContext& context, const WordsArgs& a) {
  return queue_session_words(context, a.id, a.text, a.typed);
}
Answer<TurnView> unqueue(SessionsContext& context, const UnqueueArgs& a) {
  return unqueue_session_words(context, a.id, a.index);
}
Answer<TurnView> stop_and_send(SessionsContext& context, const WordsArgs& a) {
  return stop_turn_and_send(context, a.id, a.text, a.typed);
}
Answer<TurnView> turn(SessionsContext& context, const LifeIdArgs& a) { return build_turn_view(context, a.id); }
Answer<std::vector<QueuedWords>> given_back(SessionsContext& context, const LifeIdArgs& a) {
  return take_given_back(context, a.id);
}
// The two switches below answer with the same view as this plain read, so the page can redraw from
// any of the three replies.
Answer<ConductView> view_conduct(SessionsContext& context, const ProjectArgs& a) {
  return conduct_view(context, a.project);
}
Answer<ConductView> set_waking(SessionsContext& context, const ProjectSwitchArgs& a) {
  return conduct_set_waking(context, a.project, a.on);
}
Answer<ConductView> pause(SessionsContext& context, const ProjectSwitchArgs& a) {
  return team_pause(context, a.project, a.on);
}

Answer<SessionModelView> model(SessionsContext& context, const ModelArgs& a) {
  return session_model_view(context, a.id, a.fresh);
}
Answer<SessionModelView> model_set(SessionsContext& context, const ModelSetArgs& a) {
  return set_session_model(context, a.id, a.model, a.effort);
}
Answer<SessionModelView> model_cancel(SessionsContext& context, const LifeIdArgs& a) {
  return cancel_session_model(context, a.id);
}
// No session is involved, so the answer is the ModelsFile and not one session's model view.
Answer<ModelsFile> app_models_set(SessionsContext& context, const VendorModelArgs& a) {
  return models_set(context, a.vendor, a.model, a.effort);
}
// Unlike `resume`, it gets no terminal size or channel from the page, and the after_resumed hook
// is not called from here.
Answer<Session> model_restart(SessionsContext& context, const RestartArgs& a) {
  return session_model_restart(context, a.id, a.stop_turn);
}

// Takes the CommandContext because channel_of needs it. Name look-up finds this function before
// any global `read` from the platform's headers, so the registration below picks this one.
Answer<Session> read(const ReadArgs& a, CommandContext& ctx) {
  auto context = ctx.state<SessionsContext>();
  if (!context) return not_built_yet();
  return session_read(*context, a.repo_path, a.agent, a.cols, a.rows, channel_of(ctx, a.on_event), a.account);
}
Answer<Session> install(SessionsContext& context, const VendorArgs& a) { return agent_install(context, a.vendor); }
Answer<std::string> clear(SessionsContext& context, const LifeIdArgs& a) {
  // The arguments carry only an id, so the parameter before it is passed as none.
  return clear_session(context, std::nullopt, a.id);
}
Answer<void> switch_account(SessionsContext& context, const SwitchArgs& a) {
  return change_session_account(context, a.id, a.account);
}

}  // namespace

// The strings are the names callers use, so changing one breaks them, while the handlers can be
// renamed freely. Handlers that take a CommandContext are added directly; those that take a
// SessionsContext must go through over_main to get the same shape.
void register_session_life_commands(CommandRegistry& commands) {
  commands.add("session_resume", resume, {.work = Work::blocking});
  // Starts nothing, but it reads folders and may search for a conversation, so it is marked as
  // blocking too.
  commands.add("session_offers", offers, {.work = Work::blocking});
  commands.add("session_dismiss", dismiss, {.work = Work::blocking});
  commands.add("orchestrator_start", start_orchestrator, {.work = Work::blocking});
  commands.add("main_orchestrator_start", start_main_orchestrator, {.work = Work::blocking});
  // From here to conduct_view the commands carry no blocking mark and run as the registry's
  // default kind of work. If one of them comes to start a program or write a file, it needs the
  // mark as well.
  commands.add("session_queue", over_main(queue));
  commands.add("session_unqueue", over_main(unqueue));
  commands.add("session_stop_and_send", over_main(stop_and_send));
  commands.add("session_turn", over_main(turn));
  commands.add("session_take_given_back", over_main(given_back));
  commands.add("conduct_view", over_main(view_conduct));
  // Changing the conduct writes its file; resuming a team may type into its helpers.
  commands.add("conduct_set_waking", over_main(set_waking), {.work = Work::blocking});
  commands.add("team_pause", over_main(pause), {.work = Work::blocking});
  // The model commands may ask Codex for its list (up to 20 s) and scan its session files.
  commands.add("session_model", over_main(model), {.work = Work::blocking});
  commands.add("session_model_set", over_main(model_set), {.work = Work::blocking});
  commands.add("session_model_cancel", over_main(model_cancel), {.work = Work::blocking});
  commands.add("session_model_restart", over_main(model_restart), {.work = Work::blocking});
  commands.add("models_set", over_main(app_models_set), {.work = Work::blocking});
  commands.add("session_read", read, {.work = Work::blocking});
  commands.add("agent_install", over_main(install), {.work = Work::blocking});
  commands.add("session_clear", over_main(clear), {.work = Work::blocking});
  commands.add("session_switch_account", over_main(switch_account), {.work = Work::blocking});
}

}  // namespace morvik::ide
