#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// Process file descriptors, called through syscall(): glibc 2.36 wraps these but declares its
// wrappers without C linkage, and the raw calls keep older C libraries building. A kernel without
// pidfds answers ENOSYS.
namespace morvik::platform {

inline int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

inline int send_pidfd_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace morvik::platform
