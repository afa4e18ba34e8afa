/*
 * Builds the landing context once and hands it callbacks that reach back into the main state. The
 * main state holds the context, so the callbacks keep only weak pointers: strong ones would form a
 * cycle that keeps both alive. Once the main state is gone, words for a session are dropped,
 * starting a service returns an error and ending previews does nothing.
 */
#include "ide/app/workflow_wiring.hpp"

#include "common/fs/paths.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/continuity/landing_context_make.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

void fill_landing_context(const std::shared_ptr<MainState>& shared) {
  MainState& main = *shared;
  if (main.landing) return;
  // `sessions_context`, `inbox` and `checkpoints_file` are read now, so they must be filled in
  // before this call. `previews` is looked up at each use and may be set later.
  main.landing = make_landing_context(
      *main.sessions_context,
      {.inbox = main.inbox,
       .checkpoints_file = main.checkpoints_file,
       .tell_session = [weak = std::weak_ptr<MainState>(shared)](std::string_view session, std::string_view from,
                                                                 std::string_view words) {
         if (auto alive = weak.lock()) (void)deliver_to_session(*make_inbox_reach(alive), session, from, words);
       }});
  main.landing->start_service =
      [weak = std::weak_ptr<MainState>(shared)](
          const std::filesystem::path& repository, const std::filesystem::path& folder, const std::string& label,
          const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& env) -> std::expected<std::string, std::string> {
    auto alive = weak.lock();
    auto sessions = alive ? alive->sessions_context->shared() : nullptr;
    // Covers both a main state that is gone and a session context that gives no shared pointer.
    if (!sessions) return std::unexpected(std::string("the session list is unavailable"));
    auto started = start_session_in_folder(*sessions, repository, folder, label, AgentCommand{program, args}, env);
    if (!started) return std::unexpected(std::move(started.error()));
    return started->id;
  };
  main.landing->end_previews_in = [weak = std::weak_ptr<MainState>(shared)](std::string_view folder) {
    auto alive = weak.lock();
    if (!alive || !alive->previews) return;
    // Walks a snapshot while `end_preview` works on the registry. Each result is dropped, so a
    // preview that fails to end doesn't keep the loop from the next one.
    for (const Preview& preview : previews_snapshot(*alive->previews))
      if (fs::same_path_nocase(preview.dir, folder)) (void)end_preview(*alive->previews, preview.id);
  };
}

}  // namespace morvik::ide
