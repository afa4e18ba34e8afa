#pragma once
// Recipe runs that wait for the person's answer are looked at again once an answer is recorded (and
// once at start-up, for answers given while the program was closed), through the runs' recheck.

namespace morvik::runtime {
class Runtime;
}

namespace morvik::ide {

struct ActionRuns;

void resume_waiting_runs(runtime::Runtime* runtime, ActionRuns& runs);

}  // namespace morvik::ide
