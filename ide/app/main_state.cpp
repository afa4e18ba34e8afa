#include "ide/app/main_state.hpp"

#include "ide/accounts/accounts_store.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/board/board_store.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/continuity/continuity_store.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/preview/preview_factory.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

namespace {

std::unique_ptr<SessionsContext> make_sessions_context(MainState::Basics basics) {
  return std::make_unique<SessionsContext>(SessionsContext::Basics{
      .data_folder = std::move(basics.data_folder),
      .worktree_folder = std::move(basics.worktree_folder),
      .run_id = std::move(basics.run_id),
      .emitter = basics.emitter ? std::move(basics.emitter) : std::make_shared<Emitter>(),
      .terminals = std::make_shared<TerminalRegistry>(),
      .screen_watch = std::make_shared<ScreenWatchState>(),
      .session_tables = std::make_shared<SessionTables>(),
      .transcripts = std::make_shared<TranscriptState>(),
  });
}

}  // namespace

MainState::MainState(Basics basics)
    : sessions_context(make_sessions_context(std::move(basics))),
      data_folder(sessions_context->data_folder),
      worktrees(sessions_context->worktrees),
      run_id(sessions_context->run_id),
      emitter(sessions_context->emitter),
      sessions(sessions_context->sessions),
      sessions_changed(sessions_context->sessions_changed),
      session_counter(sessions_context->session_counter),
      terminals(sessions_context->terminals),
      screen_watch(sessions_context->screen_watch),
      away(std::make_shared<AwayHold>()),
      models(sessions_context->models),
      session_tables(sessions_context->session_tables),
      transcripts(sessions_context->transcripts),
      projects(sessions_context->projects),
      accounts(sessions_context->accounts),
      events(sessions_context->events),
      conduct(sessions_context->conduct),
      extensions(std::make_shared<ExtensionsStore>()),
      set_aside(sessions_context->set_aside),
      continuity(std::make_shared<ContinuityStore>()) {
  // The sessions' threads hold the whole state while they run, as they did when they held it.
  sessions_context->keep_alive = [this]() -> std::shared_ptr<SessionsContext> {
    auto owner = shared();
    return owner ? std::shared_ptr<SessionsContext>(owner, owner->sessions_context.get()) : nullptr;
  };
  extensions->data_folder = data_folder;
  extensions->folder = data_folder / "extensions";
  extensions->emitter = emitter;
}

MainState::~MainState() = default;

std::shared_ptr<MainState> MainState::shared() const {
  const auto* weak = self.get();
  return weak ? weak->lock() : nullptr;
}

}  // namespace morvik::ide
