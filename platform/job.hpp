#pragma once
// A process tree that stops as a whole: the session a terminal's child heads (or the process group
// a child without a terminal heads), every process that
// descends from one of its processes, and every process that still holds the terminal open (a
// daemon that left the session with setsid keeps the terminal it inherited).
//
// Linux has no object that holds a tree together, so the members are found afresh from /proc each
// time they are needed. A Job is cheap to copy and safe to use from any thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/process_table.hpp"

namespace morvik::platform {

class Job {
 public:
  // The job of the session or process group whose leader is `leader` (started at `leader_started`,
  // ticks since boot), with `terminal` the device number of the terminal its processes may hold
  // (0: none).
  Job(std::uint32_t leader, std::uint64_t leader_started, dev_t terminal)
      : leader_(leader), leader_started_(leader_started), terminal_(terminal) {}

  std::uint32_t leader() const { return leader_; }

  // The living members now, in ascending id order. Never includes the calling process.
  std::vector<ProcessRecord> processes() const;

  // Ends every member: SIGTERM first, SIGKILL to whatever is left after a short grace (or at
  // once when `limit` is short), looking again for members until none is left or `limit` has
  // passed. True when none is left.
  bool terminate(std::chrono::milliseconds limit) const;

  // Sends SIGKILL to every member found now and does not wait.
  void kill_now() const;

 private:
  std::vector<ProcessRecord> members_of(const std::vector<ProcessRecord>& table) const;
  std::vector<ProcessHandle> open_members() const;

  std::uint32_t leader_;
  std::uint64_t leader_started_;
  dev_t terminal_;
};

}  // namespace morvik::platform
