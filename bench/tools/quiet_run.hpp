#pragma once
// Running a program from a benchmark: every stream on /dev/null, waited for, timed on the wall
// clock and by the processor time it used; and the median the benchmarks report.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"

extern char** environ;

namespace morvik::bench {

// The built `morvik`: under MORVIK_BUILD_DIR when set, else beside this benchmark's build folder.
inline std::filesystem::path morvik_program() {
  if (const char* dir = std::getenv("MORVIK_BUILD_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir) / "engine" / "morvik";
  }
  return morvik::platform::current_executable().value().parent_path().parent_path() / "engine" / "morvik";
}

// What a finished program used: its processor time and its peak resident memory.
struct Usage {
  double cpu_ms;
  double peak_mib;
};

// Runs `args` in `cwd` and waits for it; throws unless it exits with one of `exits`.
inline Usage run_measured(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          std::initializer_list<int> exits = {0}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || std::find(exits.begin(), exits.end(), WEXITSTATUS(status)) == exits.end())
    throw std::runtime_error(args[0] + " failed");
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return {ms(usage.ru_utime) + ms(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The same, giving the processor time it used, in milliseconds.
inline double run_quietly(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          std::initializer_list<int> exits = {0}) {
  return run_measured(args, cwd, exits).cpu_ms;
}

struct Timing {
  double wall_ms;
  double cpu_ms;
  double peak_mib;
};

inline Timing time_of(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      std::initializer_list<int> exits = {0}) {
  const auto start = std::chrono::steady_clock::now();
  const Usage used = run_measured(args, cwd, exits);
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), used.cpu_ms,
          used.peak_mib};
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace morvik::bench
