#pragma once
// What the swap-race tests share: a thread that flips pairs of names (a folder and a link beside it)
// with one atomic exchange, over and over, and the picture of a folder taken before and after each
// run, so a test can tell whether anything outside the repository was touched.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::testing {

// The id of a process that has ended and been reaped.
inline pid_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Every entry below `root` by path, with its kind and, for a file, its bytes.
inline std::map<std::string, std::string> entries_below(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    out[fs::relative(it->path(), root).string()] = S_ISDIR(st.st_mode)   ? std::string("folder")
                                                   : S_ISREG(st.st_mode) ? "file: " + read_file(it->path())
                                                                         : std::string("other");
  }
  return out;
}

// What differs between two pictures of a folder, for a failure's message: "path; path deleted; ".
inline std::string what_changed(const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [path, what] : after)
    if (auto at = before.find(path); at == before.end() || at->second != what) out += path + "; ";
  for (const auto& [path, what] : before)
    if (!after.contains(path)) out += path + " deleted; ";
  return out;
}

// Flips each pair of names with one atomic exchange, over and over, until stopped; stopped, every
// pair is left as it was found.
class Swapper {
 public:
  explicit Swapper(std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pairs)
      : pairs_(std::move(pairs)) {
    thread_ = std::thread([this] {
      std::vector<bool> flipped(pairs_.size(), false);
      while (!stop_) {
        for (std::size_t i = 0; i < pairs_.size(); ++i)
          if (::renameat2(AT_FDCWD, pairs_[i].first.c_str(), AT_FDCWD, pairs_[i].second.c_str(), RENAME_EXCHANGE) ==
              0) {
            flipped[i] = !flipped[i];
            ++flips_;
          }
      }
      for (std::size_t i = 0; i < pairs_.size(); ++i)
        if (flipped[i])
          (void)::renameat2(AT_FDCWD, pairs_[i].first.c_str(), AT_FDCWD, pairs_[i].second.c_str(), RENAME_EXCHANGE);
    });
  }
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  long flips() const { return flips_; }

 private:
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pairs_;
  std::atomic<bool> stop_{false};
  std::atomic<long> flips_{0};
  std::thread thread_;
};

// How many runs each series of a swap race makes: MORVIK_SWAP_RACE_RUNS when it is set, else `runs`.
inline int swap_race_runs(int runs) {
  const char* wanted = std::getenv("MORVIK_SWAP_RACE_RUNS");
  return wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : runs;
}

}  // namespace morvik::testing
