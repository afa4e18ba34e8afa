#pragma once
// Making a sessions' context with registries of its own, and holding one from the callbacks made
// over it.

#include <filesystem>
#include <memory>
#include <string>

#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

// A context on `data_folder` and `worktree_folder` for the run `run_id`, with empty registries of its
// own (terminals, the screen watch's tables, the session tables, the transcripts' caches) and an
// emitter without windows when `emitter` is null. Its stores are filled in by the caller.
std::shared_ptr<SessionsContext> make_sessions_context(std::filesystem::path data_folder,
                                                       std::filesystem::path worktree_folder, std::string run_id,
                                                       std::shared_ptr<Emitter> emitter);

// A handle on a sessions' context for the callbacks made over it: weak when the context has a
// handle of itself (`shared()`), plain for one made by hand without it, which outlives what is made
// over it.
class SessionsHandle {
 public:
  explicit SessionsHandle(SessionsContext& context);
  // The context while it lives (not owning when the handle is plain); none once it is going.
  std::shared_ptr<SessionsContext> lock() const;

 private:
  std::weak_ptr<SessionsContext> weak_;
  SessionsContext* plain_ = nullptr;
};

}  // namespace morvik::ide
