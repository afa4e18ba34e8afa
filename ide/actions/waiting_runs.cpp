#include "ide/actions/waiting_runs.hpp"

namespace morvik::ide {

void resume_waiting_runs(runtime::Runtime*, ActionRuns&) {}

}  // namespace morvik::ide
