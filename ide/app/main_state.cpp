#include "ide/state/main_state.hpp"

#include "ide/accounts/accounts_store.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/board/board_store.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/preview/preview_factory.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/session_tables.hpp"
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
      extensions(std::make_shared<ExtensionsStore>()) {
  extensions->data_folder = data_folder;
  extensions->folder = data_folder / "extensions";
  extensions->emitter = emitter;
}

MainState::~MainState() = default;

std::shared_ptr<MainState> MainState::shared() const {
  const auto* weak = self.get();
  return weak ? weak->lock() : nullptr;
}

std::string MainState::next_session_id() { return session_id(run_id, session_counter.fetch_add(1)); }

std::string session_id(std::string_view run_id, std::uint64_t number) {
  return "s" + std::string(run_id) + "-" + std::to_string(number);
}

}  // namespace morvik::ide
