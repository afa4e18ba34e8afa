/*
 * Keeps the count behind the wait for outstanding notes, moves the start-up pieces into the
 * context and numbers its sessions.
 */
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

void PendingNotes::begin() {
  const std::scoped_lock hold(mutex_);
  ++pending_;
}

void PendingNotes::drawn() {
  {
    const std::scoped_lock hold(mutex_);
    // An unmatched call stops at 0; a count below 0 would fail the wait's test.
    if (pending_ > 0) --pending_;
  }
  changed_.notify_all();
}

void PendingNotes::wait(std::chrono::milliseconds limit) {
  std::unique_lock hold(mutex_);
  // Returns at once when nothing is pending; the result is dropped, so callers cannot tell a
  // timeout from completion.
  changed_.wait_for(hold, limit, [&] { return pending_ == 0; });
}

// `sessions_changed` is made from the member `emitter`, which is declared earlier and so already
// set; `basics.emitter` has been moved from by then.
SessionsContext::SessionsContext(Basics basics)
    : data_folder(std::move(basics.data_folder)),
      worktrees(std::move(basics.worktree_folder)),
      run_id(std::move(basics.run_id)),
      emitter(std::move(basics.emitter)),
      sessions_changed(make_sessions_notifier(emitter)),
      terminals(std::move(basics.terminals)),
      screen_watch(std::move(basics.screen_watch)),
      session_tables(std::move(basics.session_tables)),
      transcripts(std::move(basics.transcripts)) {}

std::shared_ptr<SessionsContext> SessionsContext::shared() const { return keep_alive ? keep_alive() : nullptr; }

std::string SessionsContext::next_session_id() { return session_id(run_id, session_counter.fetch_add(1)); }

std::string session_id(std::string_view run_id, std::uint64_t number) {
  return "s" + std::string(run_id) + "-" + std::to_string(number);
}

}  // namespace morvik::ide
