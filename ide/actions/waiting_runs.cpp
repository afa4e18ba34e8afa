/*
 * Calls the recheck held by `runs` when one is set and otherwise does nothing.
 */
#include "ide/actions/waiting_runs.hpp"

#include "ide/actions/action_runs.hpp"

namespace morvik::ide {

void resume_waiting_runs(runtime::Runtime*, ActionRuns& runs) {
  if (runs.recheck_waiting) runs.recheck_waiting();
}

}  // namespace morvik::ide
