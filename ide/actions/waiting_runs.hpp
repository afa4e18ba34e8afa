#pragma once
// Action runs that waited for the person's answer are taken up again once an answer is recorded.
// Until action runs are kept there is none waiting, so this returns at once.

namespace morvik::runtime {
class Runtime;
}

namespace morvik::ide {

struct MainState;

void resume_waiting_runs(runtime::Runtime* runtime, MainState& main);

}  // namespace morvik::ide
