/*
 * Counts and logs each change a writer announces, and can kill the process or call a test's hook
 * at that point; without test seams `mutation_point` does nothing.
 */
#include "engine/core/writes/write_seam.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvik::engine {

void mutation_point([[maybe_unused]] std::string_view kind) {
#ifdef MORVIK_TEST_SEAMS
  static const long kill_at = [] {
    const char* at = std::getenv("MORVIK_KILL_AT_MUTATION");
    return at ? std::strtol(at, nullptr, 10) : 0L;
  }();
  static long seen = 0;
  ++seen;
  if (const char* log = std::getenv("MORVIK_COUNT_MUTATIONS")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%.*s\n", static_cast<int>(kind.size()), kind.data());
      std::fclose(f);
    }
  }
  // The log is already closed here, so it includes the kind of the fatal call.
  if (kill_at > 0 && seen == kill_at) std::raise(SIGKILL);
  if (const auto& hook = write_test_hooks().at_mutation) hook(kind);
#endif
}

WriteTestHooks& write_test_hooks() {
  static WriteTestHooks hooks;
  return hooks;
}

}  // namespace morvik::engine
