#include "platform/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/fs/paths.hpp"
#include "common/text/utf8.hpp"
#include "platform/pidfd.hpp"

namespace morvik::platform {
namespace {

// Reads a small /proc file whole; empty when it cannot be read. `owner`, when given, receives the
// file's owner (a process's own files belong to the user it runs as); with an owner or `one_line`
// the file is a process's one-line file (stat, statm).
std::string read_small_file(const char* path, uid_t* owner = nullptr, bool one_line = false, int at = AT_FDCWD) {
  const bool owner_or_line = owner != nullptr || one_line;
  const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  if (owner) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return {};
    }
    *owner = st.st_uid;
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // A process's one-line files come whole in the first read; a second would only say the end.
    if (owner_or_line && static_cast<std::size_t>(n) < sizeof buffer / 2) break;
  }
  ::close(fd);
  return out;
}

template <class N>
bool parse_number(std::string_view text, N& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The kernel's packed form of a terminal device number (stat's tty_nr) as a dev_t.
dev_t terminal_device(long long tty_nr) {
  if (tty_nr <= 0) return 0;
  const auto value = static_cast<unsigned long long>(tty_nr);
  const unsigned major_number = static_cast<unsigned>((value >> 8) & 0xfff);
  const unsigned minor_number = static_cast<unsigned>((value & 0xff) | ((value >> 12) & 0xfff00));
  return makedev(major_number, minor_number);
}

// Parses /proc/<pid>/stat. The program name sits in parentheses and may itself hold spaces and
// parentheses, so the fields are counted from the last closing parenthesis.
std::optional<ProcessRecord> parse_stat(std::uint32_t pid, std::string_view stat) {
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcessRecord record;
  record.pid = pid;
  record.name = std::string(stat.substr(open + 1, close - open - 1));
  std::string_view rest = stat.substr(close + 1);
  // Fields after the name, counted from 0: state, ppid, pgrp, session, tty_nr, tpgid, flags, …
  // starttime at 19.
  std::size_t index = 0;
  while (!rest.empty() && index <= 19) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    long long tty = 0;
    switch (index) {
      case 0:
        record.state = field.empty() ? '?' : field.front();
        break;
      case 1:
        parse_number(field, record.parent_pid);
        break;
      case 2:
        parse_number(field, record.group);
        break;
      case 3:
        parse_number(field, record.session_id);
        break;
      case 4:
        if (parse_number(field, tty)) record.terminal = terminal_device(tty);
        break;
      case 6:
        // PF_KTHREAD.
        if (std::uint32_t flags = 0; parse_number(field, flags)) record.kernel = (flags & 0x00200000U) != 0;
        break;
      case 19:
        parse_number(field, record.started);
        break;
      default:
        break;
    }
    ++index;
  }
  if (index <= 19) return std::nullopt;
  return record;
}

}  // namespace

namespace {

// The resident pages less the shared ones, from <pid>/statm ("size resident shared …") in /proc
// (`proc`, a descriptor of /proc, or AT_FDCWD with the whole path).
std::optional<std::uint64_t> private_bytes_of(std::uint32_t pid, int proc) {
  char path[48];
  std::snprintf(path, sizeof path, proc == AT_FDCWD ? "/proc/%u/statm" : "%u/statm", pid);
  const std::string statm = read_small_file(path, nullptr, true, proc);
  std::uint64_t fields[3] = {};
  std::string_view rest = statm;
  for (auto& field : fields) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find_first_of(" \n"), rest.size());
    if (end == 0 || !parse_number(rest.substr(0, end), field)) return std::nullopt;
    rest.remove_prefix(end);
  }
  static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return (fields[1] - std::min(fields[1], fields[2])) * page;
}

// One process read through `proc` (a descriptor of /proc, or AT_FDCWD).
std::optional<ProcessRecord> read_process_at(std::uint32_t pid, int proc) {
  char path[48];
  std::snprintf(path, sizeof path, proc == AT_FDCWD ? "/proc/%u/stat" : "%u/stat", pid);
  uid_t owner = 0;
  const std::string stat = read_small_file(path, &owner, false, proc);
  if (stat.empty()) return std::nullopt;
  auto record = parse_stat(pid, stat);
  if (!record) return std::nullopt;
  record->uid = owner;
  record->private_bytes = private_bytes_of(pid, proc);
  return record;
}

}  // namespace

std::optional<ProcessRecord> read_process(std::uint32_t pid) { return read_process_at(pid, AT_FDCWD); }

std::string boot_id() {
  std::string id = read_small_file("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::uint64_t started_unix_ms(std::uint64_t started) {
  static const std::uint64_t boot_seconds = [] {
    const std::string stat = read_small_file("/proc/stat");
    const auto at = stat.find("\nbtime ");
    std::uint64_t seconds = 0;
    if (at != std::string::npos) {
      const auto begin = at + 7;
      parse_number(std::string_view(stat).substr(begin, stat.find('\n', begin) - begin), seconds);
    }
    return seconds;
  }();
  static const auto ticks = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  if (boot_seconds == 0 || ticks == 0) return 0;
  return boot_seconds * 1000 + started * 1000 / ticks;
}

ProcessImage process_image_path(std::uint32_t pid) {
  ProcessImage image;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%u/exe", pid);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path, target.data(), target.size());
  if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
    target.resize(static_cast<std::size_t>(n));
    image.path = text::lossy_utf8(target);
  }
  std::snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
  std::string line = read_small_file(path);
  if (!line.empty()) {
    if (line.back() == '\0') line.pop_back();
    std::replace(line.begin(), line.end(), '\0', ' ');
    image.command_line = text::lossy_utf8(line);
  }
  return image;
}

std::optional<std::string> process_control_group(std::uint32_t pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%u/cgroup", pid);
  const std::string text = read_small_file(path);
  // The unified hierarchy's line reads "0::/path".
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("0::")) return std::string(line.substr(3));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return std::nullopt;
}

std::expected<void, std::string> stop_process_tree(std::uint32_t pid, std::uint64_t started) {
  const auto now = read_process(pid);
  if (!now || !now->alive() || now->started == 0)
    return std::unexpected("process " + std::to_string(pid) + " has already ended");
  auto root = ProcessHandle::open(pid, started);
  if (!root) {
    if (now->started != started)
      return std::unexpected("process " + std::to_string(pid) + " is now a different program; it was left alone");
    return std::unexpected("process " + std::to_string(pid) + " has already ended");
  }
  std::vector<ProcessHandle> descendants = process_descendants(pid);
  root->signal(SIGKILL);
  for (const ProcessHandle& h : descendants) h.signal(SIGKILL);
  return {};
}

std::vector<ProcessRecord> list_processes() {
  std::vector<ProcessRecord> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    std::uint32_t pid = 0;
    if (!parse_number(std::string_view(entry->d_name), pid) || pid == 0) continue;
    if (auto record = read_process_at(pid, ::dirfd(dir))) out.push_back(std::move(*record));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return out;
}

std::vector<ProcessLink> verified_descendants(ProcessLink root, std::span<const ProcessLink> table) {
  std::vector<ProcessLink> result;
  std::vector<ProcessLink> stack{root};
  const auto taken = [&](std::uint32_t pid) {
    return std::any_of(result.begin(), result.end(), [&](const ProcessLink& l) { return l.pid == pid; });
  };
  while (!stack.empty()) {
    const ProcessLink parent = stack.back();
    stack.pop_back();
    for (const ProcessLink& child : table) {
      if (child.pid == root.pid || child.parent_pid != parent.pid || child.started == 0) continue;
      if (parent.started > child.started || taken(child.pid)) continue;
      result.push_back(child);
      stack.push_back(child);
    }
  }
  return result;
}

std::optional<std::uint32_t> process_inside(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string root = std::filesystem::canonical(folder, ec).string();
  if (ec || root.empty()) return std::nullopt;
  const auto inside = [&](const std::filesystem::path& link) {
    std::error_code read_ec;
    const std::string target = std::filesystem::read_symlink(link, read_ec).string();
    return !read_ec && fs::is_inside(target, root);
  };
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::uint32_t pid = 0;
    if (!parse_number(it->path().filename().native(), pid) || pid == 0) continue;
    if (inside(it->path() / "cwd") || inside(it->path() / "exe")) return pid;
    std::error_code fd_ec;
    for (std::filesystem::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
         fd.increment(fd_ec))
      if (inside(fd->path())) return pid;
  }
  return std::nullopt;
}

std::vector<FileHolder> file_holders(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string root = std::filesystem::canonical(folder, ec).string();
  if (ec || root.empty()) return {};
  const std::vector<ProcessRecord> table = list_processes();
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::vector<ProcessLink> links;
  ProcessLink root_link{0, self, 0};
  for (const auto& record : table) {
    links.push_back({record.started, record.pid, record.parent_pid});
    if (record.pid == self) root_link = links.back();
  }
  std::vector<std::uint32_t> ours{self};
  for (const auto& link : verified_descendants(root_link, links)) ours.push_back(link.pid);
  const auto uid = static_cast<std::uint32_t>(::getuid());
  std::vector<FileHolder> holders;
  for (const auto& record : table) {
    if (record.uid != uid || !record.alive()) continue;
    const std::filesystem::path fds = "/proc/" + std::to_string(record.pid) + "/fd";
    bool holds = false;
    std::error_code fd_ec;
    for (std::filesystem::directory_iterator fd(fds, fd_ec), end; !fd_ec && fd != end && !holds; fd.increment(fd_ec)) {
      std::error_code read_ec;
      const std::string target = std::filesystem::read_symlink(fd->path(), read_ec).string();
      holds = !read_ec && fs::is_inside(target, root);
    }
    if (!holds) continue;
    holders.push_back({record.pid, record.name, std::find(ours.begin(), ours.end(), record.pid) != ours.end()});
  }
  return holders;
}

bool holds_device(std::uint32_t pid, dev_t device) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/fd", pid);
  const int dir_fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    // Follows the link to the open file itself; a terminal is a character device.
    if (::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_), started_(other.started_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pid_ = other.pid_;
    started_ = other.started_;
  }
  return *this;
}

std::optional<ProcessHandle> ProcessHandle::open(std::uint32_t pid, std::uint64_t started) {
  const int fd = open_pidfd(static_cast<pid_t>(pid));
  if (fd < 0) return std::nullopt;
  ProcessHandle handle(fd, pid, 0);
  // The pidfd names whatever held the id at the moment it was opened; the start time read next is
  // that same process's only while it has not ended in between.
  const auto record = read_process(pid);
  if (!record || record->started == 0 || handle.ended()) return std::nullopt;
  if (started != 0 && record->started != started) return std::nullopt;
  handle.started_ = record->started;
  return handle;
}

bool ProcessHandle::signal(int signal) const { return fd_ >= 0 && send_pidfd_signal(fd_, signal) == 0; }

bool ProcessHandle::ended() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

std::vector<ProcessHandle> process_descendants(std::uint32_t pid) {
  auto root = ProcessHandle::open(pid);
  if (!root) return {};
  const std::vector<ProcessRecord> table = list_processes();
  std::vector<ProcessLink> links;
  links.reserve(table.size());
  for (const ProcessRecord& r : table) links.push_back({r.started, r.pid, r.parent_pid});
  std::vector<ProcessHandle> out;
  for (const ProcessLink& link : verified_descendants({root->started(), pid, 0}, links)) {
    if (auto handle = ProcessHandle::open(link.pid, link.started)) out.push_back(std::move(*handle));
  }
  return out;
}

bool wait_all_ended(std::span<const ProcessHandle> handles, std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> waiting;
  for (;;) {
    waiting.clear();
    for (const ProcessHandle& h : handles) {
      if (!h.ended()) waiting.push_back({h.fd(), POLLIN, 0});
    }
    if (waiting.empty()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Wakes as soon as any of them ends; the loop then looks at the rest again.
    const int n = ::poll(waiting.data(), waiting.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) return false;
  }
}

namespace {

// This user's live processes but this one, each opened as a handle when `keep` takes it.
template <class Keep>
std::vector<ProcessHandle> live_processes_where(Keep keep) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto uid = static_cast<std::uint32_t>(::getuid());
  std::vector<ProcessHandle> out;
  for (const ProcessRecord& record : list_processes()) {
    if (record.pid == self || record.uid != uid || !record.alive() || !keep(record)) continue;
    if (auto handle = ProcessHandle::open(record.pid, record.started)) out.push_back(std::move(*handle));
  }
  return out;
}

}  // namespace

std::vector<ProcessHandle> processes_with_environment(std::string_view entry) {
  return live_processes_where([&](const ProcessRecord& record) {
    const std::string path = "/proc/" + std::to_string(record.pid) + "/environ";
    const std::string environment = read_small_file(path.c_str());
    for (std::string_view rest = environment; !rest.empty();) {
      const std::size_t end = std::min(rest.find('\0'), rest.size());
      if (rest.substr(0, end) == entry) return true;
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
  });
}

namespace {

// The value of `name` in an environment block ("NAME=value" entries, each ended by a NUL), its
// first as getenv finds it; none when it holds no such entry.
std::optional<std::string_view> environment_value(std::string_view environment, std::string_view name) {
  for (std::size_t at = 0; (at = environment.find(name, at)) != std::string_view::npos; at += name.size()) {
    const std::size_t equals = at + name.size();
    if ((at == 0 || environment[at - 1] == '\0') && equals < environment.size() && environment[equals] == '=') {
      const std::size_t end = std::min(environment.find('\0', equals), environment.size());
      return environment.substr(equals + 1, end - equals - 1);
    }
  }
  return std::nullopt;
}

// Reads the environment of a process of the user `uid` through `proc` (a descriptor of /proc) into
// `buffer`, grown when a block is larger; answers the block, empty when it cannot be read or the
// process is another user's (its files are its owner's). The kernel hands the whole block to a
// read that asks for it, so a short read is its end.
std::string_view read_environment(int proc, std::uint32_t pid, uid_t uid, std::vector<char>& buffer) {
  char path[32];
  std::snprintf(path, sizeof path, "%u/environ", pid);
  const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat file {};
  if (::fstat(fd, &file) != 0 || file.st_uid != uid) {
    ::close(fd);
    return {};
  }
  std::size_t size = 0;
  for (;;) {
    if (size == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
    if (size < buffer.size()) break;
  }
  ::close(fd);
  return {buffer.data(), size};
}

}  // namespace

std::vector<CarryingProcess> processes_carrying(std::string_view name, std::uint64_t since) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return {};
  const int proc = ::dirfd(dir);
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto uid = static_cast<uid_t>(::getuid());
  const auto stat_of = [&](std::uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "%u/stat", pid);
    return parse_stat(pid, read_small_file(path, nullptr, true, proc));
  };
  // The chain this process runs under, itself first, each with its start.
  std::vector<ProcessLink> above;
  for (auto r = stat_of(self); r && r->pid > 1 && above.size() < 4096; r = stat_of(r->parent_pid)) {
    if (!above.empty() && r->started > above.back().started) break;
    above.push_back({r->started, r->pid, r->parent_pid});
  }
  const auto is_above = [&](std::uint32_t pid, std::uint64_t started) {
    return std::ranges::any_of(above, [&](const ProcessLink& l) { return l.pid == pid && l.started == started; });
  };
  // Whether the process descends from this one: its parents, each started no later than its child,
  // lead to it.
  const auto descends_from_self = [&](const ProcessRecord& r) {
    std::optional<ProcessRecord> at = r;
    for (int steps = 0; at && at->parent_pid > 1 && steps < 4096; ++steps) {
      const auto parent = stat_of(at->parent_pid);
      if (!parent || parent->started > at->started) return false;
      if (parent->pid == self) return !above.empty() && parent->started == above.front().started;
      at = parent;
    }
    return false;
  };

  // Of each process only its environment is read, and only when it is this user's; the rest is
  // read of those that carry the variable alone.
  std::vector<CarryingProcess> found;
  std::vector<char> buffer(std::size_t{64} << 10);
  while (const dirent* entry = ::readdir(dir)) {
    std::uint32_t pid = 0;
    if (!parse_number(std::string_view(entry->d_name), pid) || pid <= 1 || pid == self) continue;
    if (!environment_value(read_environment(proc, pid, uid, buffer), name)) continue;
    // Bound to the process now: the pidfd holds it, and what is read through its id while it has
    // not ended is its own.
    const int fd = open_pidfd(static_cast<pid_t>(pid));
    if (fd < 0) continue;
    const auto record = stat_of(pid);
    ProcessHandle handle(fd, pid, record ? record->started : 0);
    const auto value = environment_value(read_environment(proc, pid, uid, buffer), name);
    if (!record || !value || handle.ended() || !record->alive() || record->kernel) continue;
    if (record->started == 0 || record->started < since || is_above(pid, record->started)) continue;
    if (descends_from_self(*record)) continue;
    found.push_back({std::move(handle), record->state, std::string(*value)});
  }
  ::closedir(dir);
  std::ranges::sort(found, [](const auto& a, const auto& b) { return a.handle.pid() < b.handle.pid(); });
  return found;
}

std::vector<ProcessHandle> programs_working_in(std::string_view program, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::string root = std::filesystem::canonical(folder, ec).string();
  if (ec || root.empty()) return {};
  const auto inside = [&](const std::filesystem::path& link) {
    std::error_code read_ec;
    const std::string target = std::filesystem::read_symlink(link, read_ec).string();
    return !read_ec && fs::is_inside(target, root);
  };
  return live_processes_where([&](const ProcessRecord& record) {
    const std::string_view name = record.name;
    if (!name.starts_with(program) || (name.size() > program.size() && name[program.size()] != '-')) return false;
    const std::filesystem::path proc = "/proc/" + std::to_string(record.pid);
    if (inside(proc / "cwd")) return true;
    std::error_code fd_ec;
    for (std::filesystem::directory_iterator fd(proc / "fd", fd_ec), end; !fd_ec && fd != end; fd.increment(fd_ec))
      if (inside(fd->path())) return true;
    return false;
  });
}

}  // namespace morvik::platform
