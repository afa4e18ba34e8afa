#pragma once
// Snapshots of the process table read from /proc, and handles on processes that stay bound to the
// one process they were opened on (a pidfd), so a reused process id is never signalled by mistake.
//
// A process is identified by its id together with its start time; a process counts as a
// descendant of another only when its recorded parent id names that process and it did not start
// earlier. Start times are kernel clock ticks since boot (10 ms here), so a child forked within
// the same tick as its parent has an equal start time and still counts.
//
// Every call takes its own snapshot and shares nothing; all may run on any thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::platform {

struct ProcessRecord {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  std::uint32_t group = 0;  // its process group
  std::uint32_t session_id = 0;
  std::uint64_t started = 0;  // clock ticks since boot; 0 when unknown
  std::string name;           // the kernel's short name of the program (at most 15 bytes)
  char state = '?';           // 'R', 'S', 'D', 'T', 'Z' (exited, not yet reaped), …
  dev_t terminal = 0;         // the controlling terminal's device number; 0 when none
  std::uint32_t uid = 0;      // the owner's user id
  bool kernel = false;        // a thread of the kernel's own, with no program or environment
  // The memory the process holds for itself: its resident pages less those it shares, in bytes.
  // None when it could not be read (another user's process, or one that ended meanwhile).
  std::optional<std::uint64_t> private_bytes;

  // False for a process that has exited and only waits to be reaped.
  bool alive() const { return state != 'Z' && state != 'X' && state != 'x'; }
};

struct ProcessLink {
  std::uint64_t started = 0;
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
};

// Every process visible in /proc, in ascending id order. Processes that end while the table is
// read are left out. Never fails: an unreadable /proc gives an empty list.
std::vector<ProcessRecord> list_processes();

// One process, or none when it does not exist (any more).
std::optional<ProcessRecord> read_process(std::uint32_t pid);

// The links of `table` that descend from `root`, in the order found by a depth-first walk. A link
// is taken when its parent id names an already taken link (or the root) that did not start later
// than it; a start time of 0 is unknown and never taken; each id is taken at most once.
std::vector<ProcessLink> verified_descendants(ProcessLink root, std::span<const ProcessLink> table);

// This boot of the machine as the kernel names it (a random id made at each boot); empty when it
// cannot be read. A start time tells a process apart only within one boot.
std::string boot_id();

// Milliseconds since 1970 at which a process with the start time `started` (ticks since boot)
// began; 0 when the boot time cannot be read.
std::uint64_t started_unix_ms(std::uint64_t started);

// The program a process runs and its command line (arguments joined by single spaces), each none
// when it cannot be read.
struct ProcessImage {
  std::optional<std::string> path;
  std::optional<std::string> command_line;
};
ProcessImage process_image_path(std::uint32_t pid);

// The control group the process lives in (the path of the unified hierarchy, "/user.slice/…"),
// none when it cannot be read.
std::optional<std::string> process_control_group(std::uint32_t pid);

// Stops the process and the processes proven to descend from it (taken before anything is
// stopped), but only while it is still the process that started at `started`. Fails with
// "process {pid} has already ended" or "process {pid} is now a different program; it was left alone".
std::expected<void, std::string> stop_process_tree(std::uint32_t pid, std::uint64_t started);

// A process that works in `folder` or holds a file open inside it (its working folder, an open file
// or an executable mapping resolving there), among those this user may read; none when no process
// does. `folder` is compared as the system resolves it, links followed.
std::optional<std::uint32_t> process_inside(const std::filesystem::path& folder);

// A process holding a file open inside a folder.
struct FileHolder {
  std::uint32_t pid = 0;
  std::string name;  // the kernel's short name of its program
  bool ide = false;  // this process, or one proven to descend from it
  bool operator==(const FileHolder&) const = default;
};

// The processes of this user that hold a file open inside `folder` (compared as the system
// resolves it, links followed), in ascending id order; none when the folder cannot be resolved.
std::vector<FileHolder> file_holders(const std::filesystem::path& folder);

// Whether the process with this id holds an open file on the character device `device`.
bool holds_device(std::uint32_t pid, dev_t device);

// A handle on one process (a pidfd). Signals go to exactly that process even after its id has been
// reused. Move-only; closes itself.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(int fd, std::uint32_t pid, std::uint64_t started) : fd_(fd), pid_(pid), started_(started) {}
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Opens the process `pid` when it still has the start time `started` (0 accepts any).
  static std::optional<ProcessHandle> open(std::uint32_t pid, std::uint64_t started = 0);

  std::uint32_t pid() const { return pid_; }
  std::uint64_t started() const { return started_; }
  int fd() const { return fd_; }

  // Sends `signal`; false when the process has already gone.
  bool signal(int signal) const;
  // True once the process has exited (reaped or not).
  bool ended() const;

 private:
  int fd_ = -1;
  std::uint32_t pid_ = 0;
  std::uint64_t started_ = 0;
};

// Handles on the processes proven to descend from `pid` (see `verified_descendants`), opened now;
// empty when `pid` itself cannot be opened. Taken before a tree is stopped, while the parent links
// still hold.
std::vector<ProcessHandle> process_descendants(std::uint32_t pid);

// Handles on this user's live processes whose environment holds `entry` ("NAME=value") exactly,
// this process left out: the children a program marked as its own, found again after it died.
std::vector<ProcessHandle> processes_with_environment(std::string_view entry);

// A process found carrying a variable in its environment, held by a handle.
struct CarryingProcess {
  ProcessHandle handle;  // its id and start time with it
  char state = '?';      // as read: 'T' or 't' for one that is stopped
  std::string value;     // the variable's value, its first in the environment as getenv finds it
};

// This user's live processes that carry the variable `name` in their environment and started no
// earlier than `since` (ticks since boot), in ascending id order, each held by a handle: one pass
// over the process table that reads the environment of each of this user's processes and nothing
// else of the others. What is told of a process was read while its handle held it. Left out: this
// process, the processes it runs under and those proven to descend from it (its own helpers), the
// first process (id 1) and the kernel's threads.
std::vector<CarryingProcess> processes_carrying(std::string_view name, std::uint64_t since);

// Handles on this user's live processes running `program` (its short name, or "{program}-…" for the
// helpers it starts) whose working folder, or a file they hold open, lies inside `folder` (compared
// as the system resolves it, links followed); this process left out.
std::vector<ProcessHandle> programs_working_in(std::string_view program, const std::filesystem::path& folder);

// Waits until every handle's process has ended or `deadline` has passed; true when all ended.
bool wait_all_ended(std::span<const ProcessHandle> handles, std::chrono::steady_clock::time_point deadline);

}  // namespace morvik::platform
