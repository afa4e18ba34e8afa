#pragma once
// For the tests of the inbox's answers, deliveries and step-ins: a session rig with the stores the
// inbox's reach holds beside the sessions' context, and the reach made over them as start-up makes it.

#include <memory>

#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide::test {

struct InboxRig : SessionRig {
  // The inbox's reach over the context, the inbox, the away hold and the projects' context as they
  // stand now.
  std::shared_ptr<InboxReach> inbox_reach() const {
    return make_inbox_reach(*context, {.inbox = inbox, .away = away, .projects_context = projects_context});
  }

  std::shared_ptr<InboxStore> inbox;  // none until the test loads one
  std::shared_ptr<AwayHold> away = std::make_shared<AwayHold>();
  std::shared_ptr<ProjectsContext> projects_context = std::make_shared<ProjectsContext>();
};

}  // namespace morvik::ide::test
