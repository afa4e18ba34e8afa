#pragma once
// While one stands, no file this process writes grows past a size, as on a full disk: a write past
// it fails with "File too large" rather than ending the process. Programs this process starts
// meanwhile keep both the limit and the ignored signal for their whole run. Not for threads that
// write files of their own meanwhile.

#include <sys/resource.h>

#include <csignal>

namespace morvik::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : signal_before_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_before_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*signal_before_)(int);
  rlimit before_{};
};

}  // namespace morvik::testing
