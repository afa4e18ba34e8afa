#include "platform/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text/os_error.hpp"
#include "platform/process_table.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::platform {

class PtyLine {
 public:
  PtyLine(int master, int hangup, std::string path, dev_t device)
      : master_(master), hangup_(hangup), path_(std::move(path)), device_(device) {}
  ~PtyLine() {
    ::close(master_);
    ::close(hangup_);
  }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  int master() const { return master_; }
  int hangup() const { return hangup_; }
  const std::string& path() const { return path_; }
  dev_t device() const { return device_; }
  void hang_up() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(hangup_, &one, sizeof one);
  }
  bool hung_up() const {
    pollfd p{hangup_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int master_;
  int hangup_;
  std::string path_;
  dev_t device_;
};

std::expected<std::size_t, std::string> PtyReader::read(std::span<char> buffer) {
  // After a hang-up, what is already in the terminal is still read; the end comes when the
  // terminal stays quiet this long or every holder has closed it.
  constexpr int k_drain_ms = 100;
  // The first look does not wait, so that a read that has to wait is known.
  waited_ = false;
  for (;;) {
    pollfd fds[2] = {{line_->master(), POLLIN, 0}, {line_->hangup(), POLLIN, 0}};
    const int n = ::poll(fds, draining_ ? 1 : 2, draining_ ? k_drain_ms : waited_ ? -1 : 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("could not wait for terminal output: " + text::os_error_text(errno));
    }
    if (n == 0 && !draining_) {
      waited_ = true;
      continue;
    }
    if (n == 0) return 0;  // draining, and nothing more came
    if (!draining_ && (fds[1].revents & POLLIN) != 0) {
      draining_ = true;
      continue;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(line_->master(), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == EIO) return 0;  // the last holder of the terminal closed it
    return std::unexpected("could not read terminal output: " + text::os_error_text(errno));
  }
}

std::expected<void, std::string> PtyWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (line_->hung_up()) return std::unexpected(std::string("the terminal has been closed"));
    const ssize_t n = ::write(line_->master(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN)
      return std::unexpected("could not write to the terminal: " + text::os_error_text(errno));
    pollfd fds[2] = {{line_->master(), POLLOUT, 0}, {line_->hangup(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      return std::unexpected("could not write to the terminal: " + text::os_error_text(errno));
    }
  }
  return {};
}

PtyMaster::~PtyMaster() { line_->hang_up(); }

std::expected<void, std::string> PtyMaster::resize(PtySize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  if (::ioctl(line_->master(), TIOCSWINSZ, &ws) < 0) {
    return std::unexpected("could not resize the terminal: " + text::os_error_text(errno));
  }
  return {};
}

dev_t PtyMaster::terminal_device() const { return line_->device(); }
const std::string& PtyMaster::terminal_path() const { return line_->path(); }

std::expected<std::size_t, std::string> PtyMaster::unread_input() const {
  // The count lives on the slave side: opened for the look alone, never as a controlling terminal.
  const UniqueFd slave(::open(line_->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (slave.get() < 0) return std::unexpected("could not open " + line_->path() + ": " + text::os_error_text(errno));
  int unread = 0;
  if (::ioctl(slave.get(), FIONREAD, &unread) != 0)
    return std::unexpected("could not read the terminal's input count: " + text::os_error_text(errno));
  return static_cast<std::size_t>(unread);
}

std::expected<int, std::string> PtyChild::wait() {
  const auto code = child_.wait();
  if (!code) {
    return std::unexpected("could not wait for process " + std::to_string(pid()) + ": " +
                           text::os_error_text(code.error()));
  }
  return *code;
}

std::expected<PtySpawn, std::string> spawn_in_pty(const PtyCommand& command, PtySize size) {
  const auto failed = [&](std::string_view what, int error) {
    return std::unexpected("could not start " + command.program + ": " + std::string(what) +
                           text::os_error_text(error));
  };
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return failed("no pseudo-terminal: ", errno);
  if (::grantpt(master.get()) < 0 || ::unlockpt(master.get()) < 0) return failed("no pseudo-terminal: ", errno);
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) return failed("no pseudo-terminal: ", errno);
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) < 0) return failed("no pseudo-terminal: ", errno);
  {
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return failed("no pseudo-terminal: ", errno);
    // Line editing in the terminal should treat a UTF-8 character as one.
    termios modes{};
    if (::tcgetattr(slave.get(), &modes) == 0) {
      modes.c_iflag |= IUTF8;
      ::tcsetattr(slave.get(), TCSANOW, &modes);
    }
  }
  struct stat slave_stat {};
  if (::stat(name, &slave_stat) < 0) return failed("no pseudo-terminal: ", errno);
  UniqueFd hangup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!hangup) return failed("no pseudo-terminal: ", errno);
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);

  std::error_code ec;
  if (!command.cwd.empty() && !std::filesystem::is_directory(command.cwd, ec)) {
    return failed("cannot enter " + command.cwd.string() + ": ", ec ? ec.value() : ENOENT);
  }
  Command spawn_command;
  spawn_command.program = command.program;
  spawn_command.args = command.args;
  spawn_command.cwd = command.cwd;
  spawn_command.env_set.emplace_back("TERM", "xterm-256color");
  for (const auto& [variable, value] : command.env) {
    std::erase_if(spawn_command.env_set, [&](const auto& set) { return set.first == variable; });
    if (value) {
      spawn_command.env_set.emplace_back(variable, *value);
    } else {
      spawn_command.env_remove.push_back(variable);
    }
  }
  // The child leads a new session; opening the terminal there makes it its controlling terminal.
  spawn_command.grouping = Grouping::new_session;
  spawn_command.in = Stdio::open(name, O_RDWR);
  spawn_command.out = Stdio::open(name, O_RDWR);
  spawn_command.err = Stdio::open(name, O_RDWR);
  auto child = spawn(spawn_command);
  if (!child) return failed("", child.error().value());

  // The child cannot be reaped before its owner waits, so its id still names it here.
  const auto record = read_process(static_cast<std::uint32_t>(child->pid()));
  auto line = std::make_shared<PtyLine>(master.release(), hangup.release(), std::string(name), slave_stat.st_rdev);
  PtySpawn out;
  out.master = std::make_unique<PtyMaster>(line);
  out.child = std::make_unique<PtyChild>(std::move(*child), record ? record->started : 0);
  return out;
}

}  // namespace morvik::platform
