#pragma once
// Action runs that waited for the person's answer are taken up again once an answer is recorded.
// Until action runs are kept there is none waiting, so this returns at once.

namespace morvik::runtime {
class Runtime;
}

namespace morvik::ide {

struct ActionRuns;

void resume_waiting_runs(runtime::Runtime* runtime, ActionRuns& runs);

}  // namespace morvik::ide
