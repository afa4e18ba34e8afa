/*
 * Builds a context with fresh registries, and gives callbacks a handle that takes a strong pointer
 * only for the time of use.
 */
#include "ide/sessions/sessions_context_make.hpp"

#include "ide/sessions/session_tables.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

std::shared_ptr<SessionsContext> make_sessions_context(std::filesystem::path data_folder,
                                                       std::filesystem::path worktree_folder, std::string run_id,
                                                       std::shared_ptr<Emitter> emitter) {
  return std::make_shared<SessionsContext>(SessionsContext::Basics{
      .data_folder = std::move(data_folder),
      .worktree_folder = std::move(worktree_folder),
      .run_id = std::move(run_id),
      .emitter = emitter ? std::move(emitter) : std::make_shared<Emitter>(),
      .terminals = std::make_shared<TerminalRegistry>(),
      .screen_watch = std::make_shared<ScreenWatchState>(),
      .session_tables = std::make_shared<SessionTables>(),
      .transcripts = std::make_shared<TranscriptState>(),
  });
}

SessionsHandle::SessionsHandle(SessionsContext& context) {
  // `shared()` is null when `keep_alive` is unset, and the raw pointer is kept then. Otherwise
  // only a weak pointer stays, so a stored callback does not prolong the context's life.
  if (auto strong = context.shared())
    weak_ = strong;
  else
    plain_ = &context;
}

std::shared_ptr<SessionsContext> SessionsHandle::lock() const {
  // The aliasing constructor with an empty owner gives a pointer that tests true but owns nothing,
  // so dropping it never deletes the context.
  return plain_ ? std::shared_ptr<SessionsContext>(std::shared_ptr<SessionsContext>(), plain_) : weak_.lock();
}

}  // namespace morvik::ide
