#include "ide/state/main_state.hpp"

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

MainState::MainState(Basics basics)
    : data_folder(std::move(basics.data_folder)),
      worktrees(std::move(basics.worktree_folder)),
      run_id(std::move(basics.run_id)),
      emitter(basics.emitter ? std::move(basics.emitter) : std::make_shared<Emitter>()),
      sessions_changed(make_sessions_notifier(emitter)),
      terminals(std::make_shared<TerminalRegistry>()),
      screen_watch(std::make_shared<ScreenWatchState>()),
      away(std::make_shared<AwayHold>()),
      session_tables(std::make_shared<SessionTables>()),
      transcripts(std::make_shared<TranscriptState>()),
      extensions(std::make_shared<ExtensionsStore>()),
      continuity(std::make_shared<ContinuityStore>()),
      sessions_context(new SessionsContext{
          .data_folder = data_folder,
          .worktrees = worktrees,
          .run_id = run_id,
          .emitter = emitter,
          .sessions = sessions,
          .sessions_changed = sessions_changed,
          .session_counter = session_counter,
          .terminals = terminals,
          .screen_watch = screen_watch,
          .models = models,
          .session_tables = session_tables,
          .waiting_words = waiting_words,
          .held_back = held_back,
          .pause_holds = pause_holds,
          .transcripts = transcripts,
          .conduct = conduct,
          .projects = projects,
          .accounts = accounts,
          .events = events,
          .set_aside = set_aside,
          .keep_alive = [this]() -> std::shared_ptr<SessionsContext> {
            auto owner = shared();
            return owner ? std::shared_ptr<SessionsContext>(owner, owner->sessions_context.get()) : nullptr;
          },
      }) {
  extensions->data_folder = data_folder;
  extensions->folder = data_folder / "extensions";
  extensions->emitter = emitter;
}

MainState::~MainState() = default;

std::shared_ptr<MainState> MainState::shared() const {
  const auto* weak = self.get();
  return weak ? weak->lock() : nullptr;
}

MainState::operator SessionsContext&() const { return *sessions_context; }

}  // namespace morvik::ide
