#include "ide/app/setup.hpp"

#include <unistd.h>

#include <ctime>

#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/account_command_table.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/actions/done_by_hand.hpp"
#include "ide/adoption/adoption_run.hpp"
#include "ide/app/crash_note.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/route_activity.hpp"
#include "ide/app/snapshots.hpp"
#include "ide/app/startup.hpp"
#include "ide/app/store_siblings.hpp"
#include "ide/app/stored_state.hpp"
#include "ide/app/workflow_wiring.hpp"
#include "ide/board/board_change.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/board/board_store.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/c2/session_listing.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/context/config.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/design/design_room.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "ide/elsewhere/remote.hpp"
#include "ide/events/agent_history_scan.hpp"
#include "ide/events/events_context.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/extensions/pack_offer.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/files_reach.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/structured_asks.hpp"
#include "ide/kit/kit_paths.hpp"
#include "ide/landing/files_aside.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/look/look_commands.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/mcp/recipe_tools.hpp"
#include "ide/permissions/hand.hpp"
#include "ide/permissions/permissions_context.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_runs.hpp"
#include "ide/records/engine_runs_log.hpp"
#include "ide/records/record_folders.hpp"
#include "ide/records/records_reach.hpp"
#include "ide/review/review_reach.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/kept_sessions.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_command_table.hpp"
#include "ide/sessions/session_hooks.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/sessions/worktree_scan.hpp"
#include "ide/state/events.hpp"
#include "ide/talk_split/talk_split_choice.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/transcripts/transcript_state.hpp"
#include "ide/whats_new/whats_new.hpp"

namespace morvik::ide {
namespace {

// The folder of the person's Claude Code account named `name` (its id or its label), for the
// structured route's starts: none for the usual one, which runs in Claude Code's own home.
C2State::AccountHome claude_account_home(std::shared_ptr<AccountsStore> store) {
  return [store = std::move(store)](
             std::string_view name) -> std::expected<std::optional<std::filesystem::path>, std::string> {
    if (store) {
      for (const Account& account : store->snapshot().accounts) {
        if (account.vendor != Vendor::claude || (account.id != name && account.label != name)) continue;
        if (!account.folder) return std::nullopt;
        return std::filesystem::path(*account.folder);
      }
    }
    return std::unexpected("No Claude Code account of yours is named " + std::string(name) + ".");
  };
}

// Sends `name` through the emitter while it lives.
std::function<void()> sender(const std::shared_ptr<Emitter>& emitter, std::string name) {
  return [weak = std::weak_ptr<Emitter>(emitter), name = std::move(name)] {
    if (auto e = weak.lock()) e->emit(name);
  };
}

void fill_projects_context(MainState& main, const Clock* clock) {
  ProjectsContext& ctx = main.projects_context;
  ctx.store = main.projects;
  ctx.data_folder = main.data_folder;
  ctx.worktree_folder = main.worktrees.folder;
  ctx.events = main.events;
  ctx.clock = clock;
  ctx.done_by_hand = record_done_by_hand;
  ctx.live_sessions_in_folder = [sessions = main.sessions](std::string_view folder) {
    std::vector<std::string> ids;
    for (const Session& session : sessions_snapshot(*sessions))
      if (session.live && fs::same_path_key(session.cwd, folder)) ids.push_back(session.id);
    return ids;
  };
  ctx.scan_worktrees = [weak = std::weak_ptr<MainState>(main.shared())](const std::string& folder) {
    if (auto m = weak.lock()) scan_ide_worktrees(*m->sessions_context, {std::filesystem::path(folder)});
  };
  // The orchestrators' briefs list the project's repositories: rewritten whenever they change.
  ctx.refresh_orchestrator_brief = [weak = std::weak_ptr<MainState>(main.shared())](std::string_view project) {
    if (auto m = weak.lock()) (void)write_project_orchestrator_folder(*m->sessions_context, project);
  };
}

// The list is kept from now on. Answers how the sessions kept when the program last closed come
// back, once the start-up scans have brought back what they find (on the scans' thread).
std::function<void()> keep_sessions(MainState& main, DiagnosticsLog& diagnostics) {
  SessionsContext& sessions = *main.sessions_context;
  KeptSessions kept = read_kept_sessions(main.data_folder);
  if (kept.problem) log_diagnostic_note(diagnostics, "core", "the sessions kept", *kept.problem);
  sessions.kept = std::make_shared<KeptSessionsWriter>(main.data_folder, main.sessions, kept.writable,
                                                       std::move(kept.dismissed), sessions.route_sessions);
  if (main.emitter)
    main.emitter->listen("sessions-changed", [weak = std::weak_ptr(sessions.kept)](std::string_view, std::string_view) {
      if (auto writer = weak.lock()) writer->changed();
    });
  return [context = main.sessions_context, writer = sessions.kept, kept = std::move(kept.sessions)] {
    restore_kept_sessions(*context, kept);
    // What came back, or what the start-up scans found, is kept under the ids it has now; with
    // neither there is nothing to write.
    if (!kept.empty() || !sessions_snapshot(*context->sessions).empty()) writer->changed();
  };
}

// The events-changed listener, the board's notifier, the board's problem and the action runs'
// listener. A poisoned lock drops what was to be put behind it.
void wire_store_notifiers(MainState& main, DiagnosticsLog& diagnostics) {
  main.events->subscribe({}, [send = sender(main.emitter, "events-changed")](const Event&) { send(); });
  if (auto slot = main.board->notifier.lock())
    **slot = [weak = std::weak_ptr<Emitter>(main.emitter)](const BoardChange& change) {
      if (auto e = weak.lock()) emit_board_change(*e, change);
    };
  if (main.board->problem) log_diagnostic_note(diagnostics, "core", "the board", *main.board->problem);
  if (main.conduct && main.conduct->problem)
    log_diagnostic_note(diagnostics, "core", "the conduct", *main.conduct->problem);
  if (auto listeners = main.action_runs->listeners.lock())
    (**listeners).push_back(sender(main.emitter, "actions-changed"));
}

// What the extension host's services reach besides the extensions' own state: the stores they adapt,
// held weakly, and the delivery of words to a session.
HostServicesReach extension_services_reach(const std::shared_ptr<MainState>& main) {
  HostServicesReach reach;
  reach.action_runs = main->action_runs;
  reach.projects = main->projects;
  reach.sessions = main->sessions;
  reach.deliver = [weak = std::weak_ptr<MainState>(main)](
                      const std::string& session, const std::string& from,
                      const std::string& words) -> std::expected<void, std::string> {
    auto m = weak.lock();
    if (!m) return std::unexpected(std::string("The IDE is closing."));
    auto delivered = deliver_to_session(*make_inbox_reach(m), session, from, words);
    if (!delivered) return std::unexpected(delivered.error());
    return {};
  };
  return reach;
}

// Every repository folder of every project, in project order and then repository order; none when
// the project list is unavailable.
std::vector<std::filesystem::path> repository_folders(const MainState& main) {
  std::vector<std::filesystem::path> folders;
  auto projects = projects_snapshot(main);
  if (!projects) return folders;
  for (const Project& project : *projects)
    for (const Repository& repository : project.repositories) folders.emplace_back(repository.path);
  return folders;
}

void start_records_thread(const std::shared_ptr<MainState>& main, std::vector<std::filesystem::path> folders) {
  if (folders.empty()) return;
  runtime::spawn_thread("", [main, folders = std::move(folders)] {
    for (const auto& folder : folders) {
      std::error_code ec;
      if (std::filesystem::exists(folder / ".git", ec)) check_record_folders(*make_records_reach(main), folder);
    }
  });
}

// The event commands' reach: the log and the tool calls, with the projects' repositories and the
// agents' conversations from the features above them.
std::shared_ptr<EventsContext> events_context(const std::shared_ptr<MainState>& main,
                                              std::shared_ptr<ToolCallLog> tool_calls) {
  auto events = std::make_shared<EventsContext>();
  events->log = main->events;
  events->tool_calls = std::move(tool_calls);
  events->project_repositories =
      [projects = main->projects](std::string_view name) -> std::expected<std::vector<std::string>, std::string> {
    auto project = find_project(projects.get(), name);
    if (!project) return std::unexpected(std::move(project.error()));
    std::vector<std::string> folders;
    for (const Repository& repository : project->repositories) folders.push_back(repository.path);
    return folders;
  };
  events->agent_transcripts = [weak = std::weak_ptr<MainState>(main)] {
    auto alive = weak.lock();
    return alive ? session_history_transcripts(*alive->sessions_context) : std::vector<ScannedTranscript>{};
  };
  return events;
}

}  // namespace

std::string run_identifier(std::chrono::system_clock::time_point start, int process_id) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return std::string(stamp) + "-" + std::to_string(process_id);
}

std::expected<SetUpState, std::string> set_up_state(const SetupEnvironment& environment) {
  const platform::EnvReader& env = environment.env;
  const KnownFolders known = environment.known ? *environment.known : known_folders(env);
  const auto emitter = environment.emitter ? environment.emitter : std::make_shared<Emitter>();
  SetUpState state;

  // The diagnostics log comes first, with the crash note, so that everything after it can leave
  // notes. The log is made at once so the person can find where notes go.
  auto diagnostics = diagnostics_folder(env, known);
  if (!diagnostics) return std::unexpected(diagnostics.error());
  // What the program keeps in its own folders is never reached through a link inside them.
  morvik::fs::mark_own_folder(diagnostics->parent_path());
  if (known.home) state.home_text = text::path_text(*known.home);
  // What a run killed while it trimmed the log or wrote the crash marks left goes first.
  (void)remove_abandoned_diagnostics_siblings(*diagnostics);
  state.diagnostics = std::make_shared<DiagnosticsLog>(*diagnostics / "log.jsonl", state.home_text);
  if (environment.install_crash_note) install_crash_note(state.diagnostics);
  offer_diagnostics_log(state.diagnostics);
  make_diagnostics_log(*state.diagnostics);
  if (environment.states) environment.states->add(std::make_shared<DiagnosticsState>(state.diagnostics));

  // The data and worktree folders.
  auto data = data_folder(env, known);
  if (!data) return std::unexpected(data.error());
  morvik::fs::mark_own_folder(*data);
  auto worktrees = worktree_folder(env, known);
  if (!worktrees) return std::unexpected(worktrees.error());
  // What a run killed in the middle of a store write left behind goes before any store is read.
  (void)remove_abandoned_store_siblings(*data);
  set_engine_runs_log_path(*data / k_engine_runs_log_name);

  // What the earlier runs left at work is settled before anything reads what they left; this run
  // keeps its own from its first session on. What the settling finds out of the ordinary, behind
  // the start too, goes to the diagnostics.
  SettleOptions settling;
  settling.tell = [diagnostics = state.diagnostics](const std::string& sentence) {
    log_diagnostic_note(*diagnostics, "core", "the programs left at work", sentence);
  };
  const auto left = std::make_shared<const ProgramsLeft>(settle_programs_left(*data, std::move(settling)));
  const auto at_work = std::make_shared<ProgramsAtWork>(*data);

  // The loop slot and the structured route, which hands its events on to the loop and, once the
  // inbox is read, to the inbox's cards of its permission requests.
  auto loop = std::make_shared<LoopSlot>();
  auto asks = std::make_shared<sync::OnceSlot<std::shared_ptr<StructuredAsks>>>();
  auto c2 = std::make_shared<C2State>(
      *worktrees, emit_c2_event(emitter, [to_loop = forward_to_loop(loop), asks](const C2Recorded& event) {
        to_loop(event);
        if (const auto* held = asks->get()) (*held)->take(event);
      }));
  c2->at_work = at_work;
  state.loop = loop;
  if (environment.states) environment.states->add(c2);
  offer_c2_hooks(c2);
  state.event_senders = offer_event_senders(emitter);

  // The sessions' context with the live registries and this run's identifier, and the main state
  // over it.
  const int pid = environment.process_id ? environment.process_id : static_cast<int>(::getpid());
  auto main = std::make_shared<MainState>(
      make_sessions_context(*data, *worktrees, run_identifier(environment.clock->wall_now(), pid), emitter));
  main->sessions_context->at_work = at_work;
  main->sessions_context->left = left;
  main->c2.set(c2);
  main->sessions_context->route_sessions = [weak = std::weak_ptr<C2State>(c2)] {
    const auto route = weak.lock();
    return route ? listed_sessions(route->sessions) : std::vector<Session>{};
  };
  main->tool_calls = std::make_shared<ToolCallLog>();
  (void)c2->session_activity.set(session_activity_callback(main));
  (void)c2->deliver_as_loop.set(deliver_as_loop_callback(main));

  // The stores.
  main->inbox = load_inbox(*data / "inbox.jsonl", *left);
  if (auto slot = main->inbox->notifier.lock()) **slot = make_inbox_notifier(emitter);
  main->structured_asks = std::make_shared<StructuredAsks>(main->inbox, std::shared_ptr<C2Sessions>(c2, &c2->sessions));
  asks->set(main->structured_asks);
  fill_inbox_hooks(main, environment.states);
  main->previews = std::make_shared<PreviewRegistry>(*data / "pictures");
  if (auto slot = main->previews->previews_changed.lock()) **slot = sender(emitter, "previews-changed");
  if (auto slot = main->previews->preview_picked.lock())
    **slot = [weak = std::weak_ptr<Emitter>(emitter)](const PreviewPick& picked) {
      if (auto e = weak.lock()) e->emit_json("preview-picked", json::write_text(picked));
    };
  main->projects = ProjectsStore::load(*data, sender(emitter, "projects-changed"));
  auto accounts = accounts_folder(env, known);
  if (!accounts) return std::unexpected(accounts.error());
  morvik::fs::mark_own_folder(accounts->parent_path());
  main->accounts = read_accounts_file(*data / "accounts.json", *accounts);
  install_accounts_notifier(*main->accounts, emitter);
  c2->account_home.set(claude_account_home(main->accounts));
  main->hand = std::make_shared<Hand>();
  main->hand->install(permissions_hand_for(*data));
  // Without the program's own folder the kit would be looked for wherever the program was started.
  const auto resources = environment.resource_folder ? environment.resource_folder : executable_folder();
  if (!resources) return std::unexpected(unknown_path("program's folder"));
  offer_kit_paths(*resources / "kit", *data / "kit-in-use.jsonl");
  if (environment.states)
    environment.states->add(
        std::make_shared<WhatsNewPlace>(changes_folder(*resources), std::string(context::k_version)));
  if (auto problem = inbox_load_problem(*main->inbox))
    log_diagnostic_note(*state.diagnostics, "core", "the inbox", *problem);

  // The work-state part: the board, the event log, the conduct settings and the rest of the data
  // folder.
  StoredState stored = load_stored_state(*data);
  main->board = std::move(stored.board);
  main->events = std::move(stored.events);
  if (auto notice = main->events->problem()) log_diagnostic_note(*state.diagnostics, "core", "the event log", *notice);
  attach_event_log(*main->inbox, main->events.get());
  attach_set_aside(*main->inbox, main->set_aside.get());
  main->checkpoints_file = std::move(stored.checkpoints_file);
  main->conduct = std::move(stored.conduct);
  main->action_runs = std::make_shared<ActionRuns>();
  main->extensions->folder = std::move(stored.extensions_folder);
  main->extensions->events = main->events;
  fill_connections_context(main);

  // The main state is one shared object from here on.
  main->self.set(main);
  c2->sessions_changed.set([weak = std::weak_ptr<MainState>(main)] {
    if (auto m = weak.lock()) m->sessions_changed();
  });
  c2->events.set(main->events);
  fill_projects_context(*main, environment.clock);
  fill_landing_context(main);
  wire_store_notifiers(*main, *state.diagnostics);

  if (auto built = build_extension_host(main->extensions,
                                        environment.library ? *environment.library : built_in_library_settings(),
                                        extension_services_reach(main), open_install_offers(*main->inbox));
      !built)
    return std::unexpected(built.error());

  // Files a landing set aside when the program was stopped mid-way go back before anything else
  // can land on top of them.
  bring_back_left_aside(main->data_folder, main->inbox.get());

  // Worktrees left by agents, and the orchestrators that kept a conversation, come back as ended
  // sessions, beside the rest of the start: whatever takes the session list waits for them.
  auto folders = repository_folders(*main);
  bring_back_sessions_left_behind(main->sessions_context, folders, main->data_folder / "sessions",
                                  keep_sessions(*main, *state.diagnostics));
  start_records_thread(main, std::move(folders));

  // The room layout, with the projects that ran plain put back.
  state.layout = RoomLayout::load(*data / "layout.json");
  restore_plain_modes(*state.layout, *main->projects, *main->set_aside, unix_seconds(environment.clock->wall_now()));
  listen_for_plain_modes(*main->events, state.layout, main->set_aside);
  main->projects_context.forget_room_layouts = [layout =
                                                    std::weak_ptr<RoomLayout>(state.layout)](std::string_view project) {
    if (auto l = layout.lock()) (void)l->forget(project, std::nullopt);
  };

  state.folders = Folders{*diagnostics, *data, *worktrees, *accounts};
  state.main = std::move(main);
  return state;
}

void register_states(StateRegistry& states, const SetUpState& state) {
  states.add(std::make_shared<Folders>(state.folders));
  register_feature_states(states, state.main);
  states.add(state.layout);
  register_session_states(states, std::shared_ptr<SessionsContext>(state.main, state.main->sessions_context.get()));
}

// How the program's state is put together. Every feature owns its state: a store of its own
// (`InboxStore`, `BoardStore`, `EventLog`, …) or a small context in the shape of `ProjectsContext`
// (the stores and folders the feature reads, plus callbacks into higher floors, which this folder
// fills). The one-time slots and per-session tables a feature keeps are members of that store. Each
// store is registered here on its own, by its type, so a command takes `ctx.state<InboxStore>()`;
// code that runs outside a command is handed the stores it uses; a long-lived thread holds what it
// uses, and a `std::weak_ptr` where it must not keep it alive. No feature sees all of them at once.
void register_feature_states(StateRegistry& states, const std::shared_ptr<MainState>& main) {
  // A member that is not a store of its own is registered through a handle that keeps the main
  // state alive, as the store would.
  const auto part = [&main](auto& member) {
    using T = std::remove_reference_t<decltype(member)>;
    return std::shared_ptr<T>(main, &member);
  };
  states.add(main);
  states.add(main->emitter);
  // The agents' runtime.
  states.add(part(*main->sessions_context));
  if (main->sessions_context->kept) states.add(main->sessions_context->kept);
  states.add(main->sessions);
  states.add(main->terminals);
  states.add(main->screen_watch);
  states.add(main->session_tables);
  states.add(main->transcripts);
  auto split = std::make_shared<TalkSplitContext>();
  split->data_folder = main->data_folder;
  split->sessions = main->sessions;
  split->projects = main->projects;
  states.add(std::move(split));
  states.add(make_session_hooks(main));
  states.add(part(main->models));
  states.add(part(main->worktrees));
  // The stores read from the data folder, and what the person and the agents did this run.
  if (main->projects) states.add(main->projects);
  states.add(part(main->projects_context));
  states.add(std::make_shared<WorktreeListCache>());  // kept when the program registered its own first
  if (main->accounts) states.add(main->accounts);
  if (main->inbox) states.add(main->inbox);
  if (main->board) states.add(main->board);
  if (main->events) states.add(main->events);
  if (main->conduct) states.add(main->conduct);
  if (main->action_runs) states.add(main->action_runs);
  if (main->previews) states.add(main->previews);
  if (main->hand) states.add(main->hand);
  states.add(main->set_aside);
  states.add(part(main->focus));
  states.add(main->away);
  states.add(main->extensions);
  if (main->tool_calls) states.add(main->tool_calls);
  states.add(part(main->doing_now));
  states.add(events_context(main, main->tool_calls));
  if (main->connections) states.add(main->connections);
  states.add(make_permissions_context(*main));
  states.add(make_elsewhere_context(main));
  states.add(make_machine_reach(*main));
  states.add(make_records_reach(main));
  states.add(make_adoption_reach(main));
  states.add(make_files_reach(*main));
  // The look check is made in the repository's design room: its design worktree, through its preview.
  auto look = make_look_reach(*main);
  look->open_room = [&states](const std::string& folder) -> std::expected<LookRoom, std::string> {
    const DesignNeeds needs{states.get<SessionsContext>(), states.get<PreviewRegistry>(),
                            states.get<PreviewStartHooks>(), states.get<ProjectsStore>()};
    auto room = open_design_room(needs, folder);
    if (!room) return std::unexpected(std::move(room.error()));
    return LookRoom{room->repository, room->worktree, room->preview};
  };
  states.add(std::move(look));
  states.add(make_board_reach(*main));
  states.add(make_review_reach(main));
  auto plan = std::make_shared<PlanReach>(PlanReach{main->data_folder, main->projects, main->sessions, {}});
  plan->tell = [weak = std::weak_ptr<MainState>(main)](
                   std::string_view session, std::string_view words) -> std::expected<std::string, std::string> {
    const auto held = weak.lock();
    if (!held || !held->sessions_context) return std::unexpected(std::string("the session list is unavailable"));
    auto outcome = session_say(*held->sessions_context, session, words, false);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return std::string(send_outcome_word(*outcome));
  };
  states.add(std::move(plan));
  if (main->landing) states.add(main->landing);
  states.add(make_inbox_reach(main));
  states.add(make_continuity_reach(main));
  states.add(std::make_shared<RecipeToolRoad>(RecipeToolRoad{builtin_tool_text}));
}

}  // namespace morvik::ide
