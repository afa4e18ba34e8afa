#include "ide/app/workflow_wiring.hpp"

#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/continuity/landing_context_make.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"

namespace morvik::ide {

void fill_landing_context(const std::shared_ptr<MainState>& shared) {
  MainState& main = *shared;
  if (main.landing) return;
  main.landing = make_landing_context(
      *main.sessions_context,
      {.inbox = main.inbox,
       .checkpoints_file = main.checkpoints_file,
       .tell_session = [weak = std::weak_ptr<MainState>(shared)](std::string_view session, std::string_view from,
                                                                 std::string_view words) {
         if (auto alive = weak.lock()) (void)deliver_to_session(*make_inbox_reach(alive), session, from, words);
       }});
}

}  // namespace morvik::ide
