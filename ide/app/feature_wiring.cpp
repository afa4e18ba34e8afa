/*
 * Builds the callback tables and context structs through which the features reach the rest of the
 * program, filling them from one `MainState`. Callbacks that need the whole state hold a weak
 * pointer and lock it for each call; once the state is gone they return an error or an empty
 * value, or do nothing. Other builders hand over only the stores a feature needs, as they stand
 * when the builder runs, so those must be set first. Inbox and adoption refer to each other, and
 * each builds the other's struct only inside a callback, which keeps construction from looping.
 */
#include "ide/app/feature_wiring.hpp"

#include "common/text/unicode.hpp"
#include "extensions-host/extension_install.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_run.hpp"
#include "ide/app/main_state.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/continuity/continuity_reach_make.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/elsewhere/remote.hpp"
#include "ide/extensions/store_offers.hpp"
#include "ide/files/files_reach.hpp"
#include "ide/inbox/approval.hpp"
#include "ide/inbox/away_forward.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_hooks.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/offer_payload.hpp"
#include "ide/inbox/question_cards.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/inbox/structured_asks.hpp"
#include "ide/look/look_commands.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/loop/restart_recovery.hpp"
#include "ide/machine/care_jobs.hpp"
#include "ide/machine/care_look.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/mcp/tool_router.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/permissions/permissions_context.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/records/record_cards.hpp"
#include "ide/records/records_reach.hpp"
#include "ide/review/review_reach.hpp"
#include "ide/sessions/json_rpc.hpp"
#include "ide/sessions/session_hooks.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/team_pause.hpp"
#include "ide/sources/clone.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "ide/transcripts/transcript_files.hpp"

namespace morvik::ide {
namespace {

// Returned by callbacks that can report an error when the main state or the registry is gone, or
// when a store they need is not there.
constexpr std::string_view k_unavailable = "the program's state is unavailable";

}  // namespace

// Without an inbox this does nothing. The table ends up inside the inbox, which `main` owns, so a
// shared pointer to `main` in one of its callbacks would form a cycle and neither would ever be
// freed.
void fill_inbox_hooks(const std::shared_ptr<MainState>& main, const std::shared_ptr<const StateRegistry>& states) {
  if (!main->inbox) return;
  auto hooks = std::make_shared<InboxHooks>();
  const std::weak_ptr<MainState> weak = main;
  hooks->run_tool = [registry = std::weak_ptr<const StateRegistry>(states)](
                        std::string_view session, std::string_view tool,
                        const json::Value& arguments) -> std::expected<std::string, std::string> {
    // The locked pointer is kept in a local so that the registry lives until the tool has
    // answered, even if its other owners let go meanwhile.
    auto held = registry.lock();
    if (!held) return std::unexpected(std::string(k_unavailable));
    return route_mcp_tool(*held, session, tool, arguments);
  };
  // Two kinds of failure are kept apart. An empty optional means that there is no runner for this
  // action, and an error means that there is one but the request failed. An unknown action gives
  // the first; a known action with the arguments `{` gives the second, and its runner is not
  // called.
  hooks->run_extension_action =
      [weak](std::string_view action, std::string_view session, std::string_view label,
             std::string_view arguments) -> std::optional<std::expected<std::string, std::string>> {
    auto m = weak.lock();
    if (!m || !m->action_runs) return std::nullopt;
    const auto found = find_action(m->action_runs->registry, action);
    if (!found || !found->runner) return std::nullopt;
    // The `false` turns exceptions off, so bad text gives a discarded value to test for instead of
    // a throw. The ordered type keeps the keys in the order they were sent.
    const auto input = nlohmann::ordered_json::parse(arguments, nullptr, false);
    if (input.is_discarded())
      return std::unexpected(std::string("The request's arguments could not be read, so nothing was run."));
    // An empty session id means that no session is asking. The runner then gets an empty optional,
    // and the label is dropped with it.
    std::optional<extensions::SessionRef> asking;
    if (!session.empty()) asking = extensions::SessionRef{std::string(session), std::string(label)};
    return found->runner(asking, input);
  };
  hooks->clone_repository = [weak](
                                std::string_view source, const std::filesystem::path& target,
                                const AccountEnvChanges& account) -> std::expected<std::filesystem::path, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    return clone_repository_into_place(m->projects_context.data_folder, source, target, account);
  };
  // The records reach is built for each answer and released afterwards, so the table itself stores
  // nothing that depends on it.
  hooks->answer_stranded_record = [weak](const Stored& card, std::string_view words,
                                         const std::optional<Pressed>& pressed) -> std::expected<Stored, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    return answer_stranded_record(*make_records_reach(m), card, words, pressed);
  };
  // When there are no structured asks the hook stays empty, so whoever calls it has to test it
  // first. Unlike the hooks above, it holds its target by a shared pointer and needs no lock.
  if (main->structured_asks)
    hooks->answer_route_ask = [asks = main->structured_asks](std::string_view card, std::string_view words,
                                                             const std::optional<Pressed>& pressed) {
      return asks->answer(card, words, pressed);
    };
  // The table is handed over only when all its hooks are filled in, so a reader of the inbox does
  // not meet a half-built one.
  main->inbox->hooks.set(std::move(hooks));
}

// Calling this again changes nothing: a context that already exists keeps its stores and its
// `deliver` callback. The stores are passed as `main` holds them now, so they have to be set
// before the first call.
void fill_connections_context(const std::shared_ptr<MainState>& main) {
  if (main->connections) return;
  main->connections = make_connections_context(main->data_folder, main->projects, main->extensions, main->sessions,
                                               main->inbox, main->events, main->emitter);
  // `main` owns the context, so the callback refers back to it weakly. The result of the delivery
  // is dropped on purpose by the cast, so the caller does not learn whether the words arrived.
  main->connections->deliver = [weak = std::weak_ptr<MainState>(main)](const Session& to, std::string_view from,
                                                                       std::string_view words) {
    if (auto m = weak.lock()) (void)deliver_to_session(*make_inbox_reach(m), to.id, from, words);
  };
}

// The callbacks look things up when they are called, not when the reach is built, so a recovery
// that runs for a while sees current projects, sessions and pauses.
std::shared_ptr<RecoveryReach> make_recovery_reach(const std::shared_ptr<MainState>& main) {
  auto reach = std::make_shared<RecoveryReach>();
  const std::weak_ptr<MainState> weak = main;
  reach->data_folder = main->data_folder;
  reach->loop = process_loop_slot();
  reach->projects = [weak]() -> std::expected<std::vector<Project>, std::string> {
    auto m = weak.lock();
    if (!m || !m->projects) return std::unexpected(std::string(k_unavailable));
    return m->projects->projects_snapshot();
  };
  reach->records_folder = [weak](std::string_view project) -> std::expected<std::filesystem::path, std::string> {
    auto m = weak.lock();
    if (!m || !m->projects) return std::unexpected(std::string(k_unavailable));
    auto location = project_records_folder(*m->projects, m->data_folder, project);
    if (!location) return std::unexpected(location.error());
    return std::filesystem::path(location->folder);
  };
  // There is no way to report an error here, so a state that is gone looks the same as one with no
  // sessions.
  reach->sessions = [weak] {
    auto m = weak.lock();
    return m ? sessions_snapshot(*m->sessions) : std::vector<Session>{};
  };
  // Answers false once the state is gone, so a false does not by itself prove that the team is
  // running.
  reach->team_paused = [weak](std::string_view project) {
    auto m = weak.lock();
    return m && team_pause_of(*m->sessions_context, project).has_value();
  };
  // Captures only the folder, so it goes on working without the main state. The memory figure is
  // taken anew at each call.
  reach->available_memory_mb = [folder = main->data_folder] {
    return machine_snapshot(folder, platform::process_environment(), std::nullopt).free_mb;
  };
  // Lists everyone with a claim on the compile slot, the holder first and then those waiting. Held
  // by A with B and C waiting gives A, B, C; free with B still waiting gives just B. With no slot
  // folder, or a state that is neither held nor free, the list is empty.
  reach->slot_claims = [folder = main->data_folder] {
    std::vector<std::string> names;
    const auto slot = compile_slot_dir(folder, platform::process_environment());
    if (!slot) return names;
    const SlotState state = read_compile_slot(*slot, now_secs());
    if (const auto* held = std::get_if<SlotHeld>(&state)) {
      names.push_back(held->holder);
      names.insert(names.end(), held->waiting.begin(), held->waiting.end());
    } else if (const auto* free = std::get_if<SlotFree>(&state)) {
      names = free->waiting;
    }
    return names;
  };
  // Success means only that the card was added. The person's answer is not waited for, and the
  // card itself is not returned.
  reach->ask_person = [weak](const Session& asking, std::string_view text,
                             std::optional<std::string> detail) -> std::expected<void, std::string> {
    auto m = weak.lock();
    if (!m || !m->inbox) return std::unexpected(std::string(k_unavailable));
    auto card = add_question_card(*m->inbox, asking, text, std::move(detail), now_secs());
    if (!card) return std::unexpected(card.error());
    return {};
  };
  // Passes a failed delivery on as an error, unlike the `tell` of the records reach, which drops
  // it.
  reach->tell = [weak](std::string_view session, std::string_view sender,
                       std::string_view words) -> std::expected<void, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    auto delivered = deliver_to_session(*make_inbox_reach(m), session, sender, words);
    if (!delivered) return std::unexpected(delivered.error());
    return {};
  };
  // The local tool server's tool-call path knows no tool by name yet.
  reach->call_tool = [](const Session&, std::string_view tool,
                        std::string_view) -> std::expected<ToolAnswer, std::string> {
    return std::unexpected(tool_not_found_error(tool));
  };
  return reach;
}

namespace {

// The tiers' restart recovery, which the first main orchestrator that runs in the process starts.
void start_restart_recovery(const std::shared_ptr<MainState>& main, const Session& session,
                            RecoveryOnce& recovery = process_recovery_once()) {
  // Agents, and orchestrators of another level, pass through without effect, so callers can hand
  // over any session without testing it first.
  if (session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::main)
    recovery.start(session, make_recovery_reach(main));
}

}  // namespace

// Uses the one recovery shared by the whole process. The overload below takes it as a parameter,
// so a caller can supply a separate one and leave the shared one alone.
std::shared_ptr<SessionHooks> make_session_hooks(const std::shared_ptr<MainState>& main) {
  return make_session_hooks(main, process_recovery_once());
}

std::shared_ptr<SessionHooks> make_session_hooks(const std::shared_ptr<MainState>& main, RecoveryOnce& recovery) {
  auto hooks = std::make_shared<SessionHooks>();
  // `recovery` is captured by reference, so it must outlive the returned hooks. The main state is
  // captured weakly, and a session resumed after it is gone is ignored.
  hooks->after_resumed = [weak = std::weak_ptr<MainState>(main), &recovery](const Session& session) {
    auto m = weak.lock();
    if (!m) return;
    after_session_resumed(*make_inbox_reach(m), session);
    start_restart_recovery(m, session, recovery);
  };
  return hooks;
}

std::shared_ptr<ElsewhereContext> make_elsewhere_context(const std::shared_ptr<MainState>& main) {
  auto context = std::make_shared<ElsewhereContext>();
  context->machines = std::make_shared<MachinesStore>(main->data_folder);
  // The request is taken by value and moved on, so it is used up by the call whether or not the
  // launch succeeds.
  context->launch = [weak =
                         std::weak_ptr<MainState>(main)](LaunchRequest request) -> std::expected<Session, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    return launch_session(*m->sessions_context, std::move(request));
  };
  return context;
}

// The inbox and the events are shared outright and stay usable without `main`. Only `tell` needs
// the whole state: it does nothing once that is gone, and it does not report a failed delivery.
std::shared_ptr<RecordsReach> make_records_reach(const std::shared_ptr<MainState>& main) {
  auto reach = std::make_shared<RecordsReach>();
  reach->data_folder = main->data_folder;
  reach->inbox = main->inbox;
  reach->events = main->events;
  reach->tell = [weak = std::weak_ptr<MainState>(main)](std::string_view session, std::string_view from,
                                                        std::string_view words) {
    if (auto m = weak.lock()) (void)deliver_to_session(*make_inbox_reach(m), session, from, words);
  };
  return reach;
}

namespace {

// The structured route's sessions as machine care reads them: the registry copied under its lock,
// then each session's process looked at under its own.
std::function<std::vector<StructuredHelper>()> structured_helpers_of(const std::shared_ptr<C2State>& c2) {
  // Holds the structured state weakly, so asking for helpers does not keep it alive. Once it is
  // gone the list is empty.
  return [weak = std::weak_ptr<C2State>(c2)] {
    std::vector<StructuredHelper> helpers;
    const auto state = weak.lock();
    if (!state) return helpers;
    std::vector<std::shared_ptr<StructuredSession>> sessions;
    // The registry's lock ends with this `if`, before any process lock is taken, so the two are
    // not held together here. The copied shared pointers keep each session alive even if it leaves
    // the registry in between.
    if (auto held = state->sessions.lock())
      for (const auto& [id, session] : **held) sessions.push_back(session);
    for (const auto& session : sessions) {
      // The pid starts out empty and is set only when a process is there, so a session without one
      // is still listed, just without a pid.
      StructuredHelper h{session->id, session->label, session->path.string(), std::nullopt};
      if (auto process = session->process.lock(); process && **process)
        h.pid = static_cast<std::uint32_t>((**process)->pid());
      helpers.push_back(std::move(h));
    }
    return helpers;
  };
}

}  // namespace

// Takes the state by plain reference because nothing here keeps a pointer to it. The callbacks
// capture the stores they use, and `sessions` must not be null, since it is dereferenced without a
// test.
std::shared_ptr<MachineReach> make_machine_reach(const MainState& main) {
  auto reach = std::make_shared<MachineReach>();
  reach->data_folder = main.data_folder;
  reach->worktree_folder = main.worktrees.folder;
  reach->projects = main.projects;
  reach->sessions = [sessions = main.sessions] { return sessions_snapshot(*sessions); };
  reach->terminals = main.terminals;
  // Looked up once, at build time. If the structured state is not set by then,
  // `structured_helpers` stays an empty function that must be tested before use.
  if (const auto* c2 = main.c2.get()) reach->structured_helpers = structured_helpers_of(*c2);
  reach->events = main.events;
  // Each call makes its own `CareJobs` and `LastCareLook`, so callers that must see the same jobs
  // and the same last look have to share one reach.
  reach->jobs = std::make_shared<CareJobs>(main.data_folder / "machine-care-jobs.json", main.events);
  reach->last_look = std::make_shared<LastCareLook>();
  // The asking session is looked up when the question is put, because it may have ended since. For
  // an id `s7` that is gone, the answer is "There is no session s7 now." and no card is made. On
  // success the card's id is returned, which `find_card` takes to read the answer later.
  reach->ask_person = [inbox = main.inbox, events = main.events, sessions = main.sessions](
                          const CareAsker& asker, const std::string& question,
                          const std::string& answer) -> std::expected<std::string, std::string> {
    if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
    const auto caller = find_session(*sessions, asker.session);
    if (!caller) return std::unexpected("There is no session " + asker.session + " now.");
    auto card = add_session_card(*inbox, events.get(), *caller, "question", question, answer);
    if (!card) return std::unexpected(std::move(card.error()));
    return card->id;
  };
  // A missing inbox and an unknown card both give an empty result. The card is read at each call,
  // so a caller can ask again until the answer fields are filled.
  reach->find_card = [inbox = main.inbox](std::string_view id) -> std::optional<TapCard> {
    if (!inbox) return std::nullopt;
    auto card = find_inbox_card(*inbox, id);
    if (!card) return std::nullopt;
    return TapCard{card->from_session, card->question, card->answer, card->answered_how, card->answered_at};
  };
  return reach;
}

std::shared_ptr<ReviewReach> make_review_reach(const std::shared_ptr<MainState>& main) {
  auto reach = std::make_shared<ReviewReach>();
  reach->checkpoints_file = main->checkpoints_file;
  // The transcript is worked out for each call instead of being stored, since a session's
  // conversation can change. The subject says which transcript and conversation to look for, and
  // the session's agent homes say where.
  reach->current_transcript =
      [weak = std::weak_ptr<MainState>(main)](const Session& session) -> std::optional<std::filesystem::path> {
    auto m = weak.lock();
    if (!m) return std::nullopt;
    const ConversationSubject subject = conversation_subject(*m->sessions_context, session);
    return current_transcript_file(session_agent_homes(*m->sessions_context, session), subject.transcript,
                                   subject.conversation);
  };
  return reach;
}

std::shared_ptr<FilesReach> make_files_reach(const MainState& main) {
  // The values are matched to the fields by position, so a change in the order of `FilesReach`'s
  // fields has to be made here too.
  return std::make_shared<FilesReach>(
      FilesReach{main.data_folder, main.projects, [sessions = main.sessions] { return sessions_snapshot(*sessions); }});
}

std::shared_ptr<LookReach> make_look_reach(const MainState& main) {
  auto reach = std::make_shared<LookReach>();
  reach->data_folder = main.data_folder;
  // Collects the repositories of all projects first and then the folders of the sessions. Nothing
  // removes duplicates: a repository `/a` with one session working in it gives `/a` twice. If the
  // projects are absent or cannot be read, the session folders are still returned.
  reach->checkouts = [projects = main.projects, sessions = main.sessions] {
    std::vector<std::filesystem::path> folders;
    if (projects)
      if (const auto listed = projects->projects_snapshot())
        for (const Project& project : *listed)
          for (const Repository& repository : project.repositories) folders.emplace_back(repository.path);
    for (const Session& session : sessions_snapshot(*sessions)) folders.emplace_back(session.cwd);
    return folders;
  };
  return reach;
}

std::shared_ptr<BoardReach> make_board_reach(const MainState& main) {
  // Matched by position as well, so the order here must follow the order of the fields in
  // `BoardReach`.
  return std::make_shared<BoardReach>(
      BoardReach{main.board, main.sessions, main.projects, main.inbox, main.events, main.conduct});
}

// `connections` is empty until `fill_connections_context` has run, so that call has to come first
// if the tool server is to have it.
ToolServerReach tool_server_reach_of(const MainState& main) {
  return ToolServerReach{.data_folder = main.data_folder,
                         .sessions = main.sessions,
                         .terminals = main.terminals,
                         .tool_calls = main.tool_calls,
                         .projects = main.projects,
                         .connections = main.connections,
                         .action_runs = main.action_runs};
}

std::shared_ptr<InboxReach> make_inbox_reach(const std::shared_ptr<MainState>& main) {
  // The pointer to `projects_context` points at a member of `main` but shares ownership of the
  // whole `MainState`. Whatever keeps it keeps `main` alive, so a reach stored inside `main` would
  // form a cycle. The callbacks in this code build one when they need it and let it go.
  auto reach = make_inbox_reach(*main->sessions_context,
                                {.inbox = main->inbox,
                                 .away = main->away,
                                 .projects_context = std::shared_ptr<ProjectsContext>(main, &main->projects_context)});
  // Uses the recovery shared by the process, as no other is passed. A main orchestrator coming
  // back by this path or through the session hooks thus reaches the same one, unless those hooks
  // were given their own.
  reach->after_restart = [weak = std::weak_ptr<MainState>(main)](const Session& session) {
    if (auto m = weak.lock()) start_restart_recovery(m, session);
  };
  reach->install_extension = approved_offer_installer(main->extensions);
  // Only the extension store is held, and weakly. If it is gone, or was never there, the staged
  // pack is left where it is and nobody is told.
  reach->discard_install = [store = std::weak_ptr<ExtensionsStore>(main->extensions)](const std::string& content_hash) {
    if (const auto extensions = store.lock()) extensions::discard_staged_pack(extensions->folder, content_hash);
  };
  reach->start_adoption = [weak = std::weak_ptr<MainState>(main)](
                              const AdoptOffer& offer,
                              const std::function<std::expected<void, std::string>(const std::string&)>& answer)
      -> std::expected<void, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    auto adoption = make_adoption_reach(m);
    // The card's Approve consents to what the plan showed: the agents are connected when the
    // card names agent files, or the plan does.
    bool wire = !offer.surfaces.empty();
    // The plan on disk is read only when the card names no agent files. With none on the card and
    // two in the plan, `wire` becomes true; if the plan cannot be read it stays false, and the
    // adoption starts without connecting the agents.
    if (!wire)
      if (auto plan = read_adoption_plan(adoption_state_path(m->data_folder, offer.repository_path)))
        wire = !plan->surfaces.empty();
    return start_adoption(adoption, offer.repository_path, wire, answer);
  };
  return reach;
}

std::shared_ptr<AdoptionReach> make_adoption_reach(const std::shared_ptr<MainState>& main) {
  auto reach = std::make_shared<AdoptionReach>();
  reach->data_folder = main->data_folder;
  reach->events = main->events;
  reach->sessions = main->sessions;
  reach->projects = main->projects;
  // Needs only the emitter, so it holds that and not the whole state. Once the emitter is gone,
  // the change is simply not announced.
  reach->projects_changed = [weak = std::weak_ptr<Emitter>(main->emitter)] {
    if (auto e = weak.lock()) e->emit("projects-changed");
  };
  // The name is asked for at each call, not stored when the reach is built. Trimming turns a name
  // made only of white space into an empty one.
  reach->person = [data = main->data_folder] { return std::string(text::trim_white_space(person_name(data))); };
  reach->answer_card = [weak = std::weak_ptr<MainState>(main)](
                           std::string_view card, const std::string& answer) -> std::expected<void, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string(k_unavailable));
    // The error is passed on, but on success the answered card is dropped, because the caller only
    // needs to know that the answer was accepted.
    auto answered = answer_card_approved(*make_inbox_reach(m), card, answer);
    if (!answered) return std::unexpected(std::move(answered.error()));
    return {};
  };
  reach->diagnostic = [](std::string_view detail) { log_diagnostic_note("adoption", "adopting the kit", detail); };
  return reach;
}

// The inbox reach passed in shares ownership of `main` through its projects context. A continuity
// reach that keeps it therefore keeps `main` alive too, and should not be stored inside it.
std::shared_ptr<ContinuityReach> make_continuity_reach(const std::shared_ptr<MainState>& main) {
  return make_continuity_reach(*main->sessions_context, {.store = main->continuity,
                                                         .inbox_reach = make_inbox_reach(main),
                                                         .away = main->away,
                                                         .landing = main->landing,
                                                         .checkpoints_file = main->checkpoints_file});
}

// Has no callbacks and no pointer back to `main`. It gets the stores as they are now, so one that
// is set on `main` later does not show up here.
std::shared_ptr<PermissionsContext> make_permissions_context(const MainState& main) {
  auto context = std::make_shared<PermissionsContext>();
  context->data_folder = main.data_folder;
  context->projects = main.projects;
  context->accounts = main.accounts;
  context->extensions = main.extensions;
  context->events = main.events;
  context->emitter = main.emitter;
  return context;
}

}  // namespace morvik::ide
