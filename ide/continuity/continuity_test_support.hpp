#pragma once
// For the tests of continuity's holds and releases: the inbox's rig with continuity's own store,
// and continuity's reach made over them as start-up makes it.

#include <filesystem>
#include <memory>

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_reach_make.hpp"
#include "ide/continuity/continuity_store.hpp"
#include "ide/continuity/landing_context_make.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_test_support.hpp"

namespace morvik::ide::test {

struct ContinuityRig : InboxRig {
  // Continuity's reach over the context, its store, the inbox's reach, the landing and the
  // checkpoints file as they stand now.
  std::shared_ptr<ContinuityReach> continuity_reach() const {
    return make_continuity_reach(*context, {.store = continuity,
                                            .inbox_reach = inbox_reach(),
                                            .away = away,
                                            .landing = landing,
                                            .checkpoints_file = checkpoints_file});
  }

  // Makes the landing's context over the stores as they stand, telling sessions through the inbox's
  // delivery as start-up does.
  void fill_landing() {
    landing = make_landing_context(
        *context, {.inbox = inbox,
                   .checkpoints_file = checkpoints_file,
                   .tell_session = [this](std::string_view session, std::string_view from, std::string_view words) {
                     (void)deliver_to_session(*inbox_reach(), session, from, words);
                   }});
  }

  std::shared_ptr<ContinuityStore> continuity = std::make_shared<ContinuityStore>();
  std::shared_ptr<LandingContext> landing;  // none: no checkpoints are made
  std::filesystem::path checkpoints_file;
};

}  // namespace morvik::ide::test
