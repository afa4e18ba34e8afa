#pragma once
// Work the program runs on a detached thread of its own. Such a thread is never joined, so the
// program's end (or a test's) could take down what it reaches (the windows, the logs, the main
// state) while it still runs. Such work holds the program's one count of it, and the end waits
// until none is left.

#include "common/sync/pending_work.hpp"

namespace morvik::runtime {

// The program's detached work. `spawn_thread` holds it for every thread it starts; any other
// detached thread that reaches the program's state takes a hold before it is started and moves it
// into its job. Never destroyed: a thread may end after the program's statics are gone.
sync::PendingWork& detached_work();

}  // namespace morvik::runtime
