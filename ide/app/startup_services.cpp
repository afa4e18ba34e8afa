#include "ide/app/startup_services.hpp"

#include <cstdio>
#include <thread>

#include "common/runtime/runtime.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/board/file_claims.hpp"
#include "ide/context/config.hpp"
#include "ide/continuity/catch_up_digest.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/held_messages.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/landing/turn_marks.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/preview/preview_factory.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/preview_pages/preview_error_card.hpp"
#include "ide/preview_pages/preview_work.hpp"
#include "ide/recipes/recipe_runs.hpp"
#include "ide/screens/provider_limit.hpp"
#include "ide/screens/screen_watch.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/shell/shell.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "ide/updates/updater.hpp"
#include "ide/updates/updates_state.hpp"

namespace morvik::ide {

using namespace std::chrono_literals;
using Start = LongLivedThread::Start;

void Services::stop() {
  for (auto& thread : threads_) thread->stop();
  if (tool_server_) tool_server_->stop();
}

std::vector<std::string> Services::thread_names() const {
  std::vector<std::string> names;
  for (const auto& thread : threads_) names.push_back(thread->name());
  return names;
}

std::expected<std::unique_ptr<Services>, std::string> start_services(shell::Shell& shell,
                                                                     const std::shared_ptr<StateRegistry>& states,
                                                                     const SetUpState& state,
                                                                     const ServicesOptions& options) {
  auto services = std::make_unique<Services>();
  const std::shared_ptr<MainState>& main = state.main;

  // The preview browsers keep their profiles in the program's local data folder.
  if (!options.known.local_data) return std::unexpected(unknown_path("local data"));
  auto factory = std::make_shared<PreviewBrowserFactory>();
  factory->shell = &shell;
  factory->profile_folder = *options.known.local_data / context::k_identifier / "preview-browser";
  // The preview browser is the window's page windows; a shell without them leaves it absent, and
  // a preview then answers that the preview browser is not available.
  if (auto views = shell.page_views(factory->profile_folder)) main->previews->browser.set(std::move(views));
  main->preview_factory.set(std::move(factory));

  // The agents' tool server; the program goes on without it when it cannot listen.
  if (auto server = ToolServer::start(options.tool_server, tool_server_reach_of(*main))) {
    main->sessions_context->tool_server.set(ToolServerRecord{(*server)->address(), main->data_folder / "sessions"});
    services->tool_server_ = std::move(*server);
  } else {
    std::fprintf(stderr, "the IDE's tools could not start: %s\n", server.error().c_str());
    if (state.diagnostics)
      log_diagnostic_note(*state.diagnostics, "core", "the agents' tools",
                          "The IDE's tools could not start: " + server.error());
  }

  // A usage limit seen on an agent's screen is told to the interface as `provider-limit`.
  main->screen_watch->limit_notifier.set([emitter = main->emitter](const ProviderLimit& limit) {
    (void)emitter->emit_json("provider-limit", provider_limit_json(limit));
  });

  // Screen watch, file claims and held messages hold the main state for the life of the program.
  // Every eighth round, every 4 seconds, the catch-up look tells what changed in the places of each
  // project whose orchestrator is set aside.
  auto screens = std::make_shared<ScreensContext>(screens_context(*main->sessions_context, main->away, main->inbox));
  const auto continuity = make_continuity_reach(main);
  services->threads_.push_back(std::make_unique<LongLivedThread>(
      "screen-watch", 500ms, Start::round_first,
      [main, round = WatchRound([screens] { screen_watch_round(*screens); },
                                [continuity] { catch_up_round(*continuity); })]() mutable {
        round();
        return true;
      }));
  const FileClaimsReach claims{main->sessions, main->projects, main->data_folder,
                               send_to_session(continuity->inbox_reach)};
  services->threads_.push_back(std::make_unique<LongLivedThread>("file-claims", 5s, Start::round_first, [main, claims] {
    file_claims_round(claims);
    return true;
  }));
  services->threads_.push_back(
      std::make_unique<LongLivedThread>("held-messages", 450ms, Start::round_first, [main, continuity] {
        held_message_round(*continuity);
        return true;
      }));

  // The previews of an ended session, and the sweep of unused previews, never keep them alive.
  const std::weak_ptr<PreviewRegistry> previews = main->previews;
  main->previews->stop_hooks.set(PreviewStopHooks{
      [terminals = std::weak_ptr(main->terminals)](const std::string& session) {
        if (auto alive = terminals.lock()) (void)stop_session_terminal(*alive, session);
      },
      [events = std::weak_ptr(main->events)](const std::string& summary, const std::string& repository) {
        auto alive = events.lock();
        if (!alive) return;
        Event event;
        event.at = static_cast<std::uint64_t>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count()));
        event.kind = "machine-care";
        event.summary = summary;
        if (!repository.empty()) event.repository = repository;
        record_event(*alive, event);
      },
      [sessions = std::weak_ptr(main->sessions),
       terminals = std::weak_ptr(main->terminals)](const std::string& session) {
        auto alive = sessions.lock();
        auto running = terminals.lock();
        if (alive && running) (void)stop_session_for(*alive, *running, session, SessionEnd::machine_care);
      }});
  // Stopping a preview waits for its terminals; that never holds up the thread that recorded the end.
  main->events->subscribe({"session-ended"}, [previews](const Event& event) {
    if (!event.session) return;
    runtime::spawn_thread("preview-ended", [previews, session = *event.session] {
      if (auto alive = previews.lock()) end_previews_of_session(*alive, session);
    });
  });
  // Previews start through the sessions: builds and development servers run in terminal sessions.
  PreviewWorkReach preview_work;
  preview_work.sessions = [weak = std::weak_ptr(main)]() -> std::shared_ptr<SessionsContext> {
    auto alive = weak.lock();
    return alive ? alive->sessions_context->shared() : nullptr;
  };
  preview_work.data_folder = main->data_folder;
  preview_work.env = platform::process_environment();
  // A page's errors raise a card in the inbox, one waiting per preview.
  auto preview_errors = preview_error_cards(main->inbox, preview_session_facts(preview_work));
  states->add(std::make_shared<PreviewStartHooks>(
      preview_start_hooks(previews, std::move(preview_work), std::move(preview_errors))));
  services->threads_.push_back(std::make_unique<LongLivedThread>("preview-sweep", 60s, Start::sleep_first, [previews] {
    auto alive = previews.lock();
    if (!alive) return false;
    preview_sweep_round(*alive);
    return true;
  }));

  register_remaining_states(states, state);
  return services;
}

void register_remaining_states(const std::shared_ptr<StateRegistry>& states, const SetUpState& state) {
  // The loop slot is the one the structured route keeps: a loop attached later reaches both.
  offer_process_loop_slot(state.loop);
  states->add(state.loop);
  register_states(*states, state);
  // An answer may let waiting recipe runs go on, and one given while the program was closed is
  // looked at once now, in the window program and the command tool alike.
  watch_waiting_runs(states, *state.main->events);
  states->add(std::make_shared<TurnMarks>());
  auto updates = std::make_shared<UpdatesState>(state.main->data_folder / "updates.json");
  // Having come this far, a program started from updated files keeps them.
  forget_replaced_program_files(updates->updater.program_folder);
  states->add(std::move(updates));
}

}  // namespace morvik::ide
