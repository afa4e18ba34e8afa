#pragma once
// The points at which the engine's writers change the file system, counted, so that a test can stop
// the program at any one of them and prove that what a kill leaves behind is always either the old
// or the new state. Every write, flush, rename and removal a governed writer makes calls
// `mutation_point` first. In a build with test seams (MORVIK_TEST_SEAMS), the environment variable
// MORVIK_KILL_AT_MUTATION=k makes the k-th call (from 1) kill the process with SIGKILL, and
// MORVIK_COUNT_MUTATIONS=<file> makes every call append its kind to that file; other builds ignore
// both.

#include <functional>
#include <string_view>

namespace morvik::engine {

// "write", "fsync", "rename" or "unlink".
void mutation_point(std::string_view kind);

// In-process hooks for tests of one writer: `before_replace` runs between a governed write's
// planning read and its re-read before the rename (a change made there must be caught),
// `unreadable` makes a read of a file whose relative path it names fail as unreadable, and
// `at_mutation` runs at every `mutation_point` (in a build with test seams), before the change. All
// are empty in normal runs; a test sets them and clears them again.
struct WriteTestHooks {
  std::function<void(std::string_view relative)> before_replace;
  std::function<bool(std::string_view relative)> unreadable;
  std::function<void(std::string_view kind)> at_mutation;
};
WriteTestHooks& write_test_hooks();

}  // namespace morvik::engine
