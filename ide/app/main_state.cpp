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
#include "ide/sessions/sessions_context_make.hpp"

namespace morvik::ide {

MainState::MainState(Basics basics)
    : MainState(make_sessions_context(std::move(basics.data_folder), std::move(basics.worktree_folder),
                                      std::move(basics.run_id), std::move(basics.emitter))) {}

MainState::MainState(std::shared_ptr<SessionsContext> sessions)
    : sessions_context(std::move(sessions)),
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

// A context shared with its maker outlives this state: it no longer hands out a handle of it.
MainState::~MainState() { sessions_context->keep_alive = nullptr; }

std::shared_ptr<MainState> MainState::shared() const {
  const auto* weak = self.get();
  return weak ? weak->lock() : nullptr;
}

}  // namespace morvik::ide
