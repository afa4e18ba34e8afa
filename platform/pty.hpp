#pragma once
// A program in a pseudo-terminal: the child is the leader of a new session with the terminal as
// its controlling terminal and as its standard input, output and error, and TERM set to
// xterm-256color. The master side gives a reader, a writer and resizing; dropping the master hangs
// the terminal up for the reader and the writer, even while some process still holds it open.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace morvik::platform {

struct PtySize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

struct PtyCommand {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;
  std::filesystem::path cwd;  // empty: this process's folder
  // Changes to this process's environment for the child: a value sets, none removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

class PtyLine;

// Reads the child's output. For one thread at a time.
class PtyReader {
 public:
  explicit PtyReader(std::shared_ptr<PtyLine> line) : line_(std::move(line)) {}
  // Up to `buffer.size()` bytes; 0 at the end of output: every holder of the terminal has closed
  // it, or the master was dropped (whatever was already readable is read first). Errors other
  // than an interrupted read end the output too and come back as their sentence.
  std::expected<std::size_t, std::string> read(std::span<char> buffer);
  // Whether the last read found nothing to read and waited for output: what it read came after a
  // quiet spell rather than while output was flowing.
  bool waited() const { return waited_; }

 private:
  std::shared_ptr<PtyLine> line_;
  bool draining_ = false;
  bool waited_ = false;
};

// Writes the child's input. For one thread at a time.
class PtyWriter {
 public:
  explicit PtyWriter(std::shared_ptr<PtyLine> line) : line_(std::move(line)) {}
  // Writes all of `bytes`, waiting while the terminal's input is full; fails once the master has
  // been dropped or the terminal is gone.
  std::expected<void, std::string> write_all(std::string_view bytes);

 private:
  std::shared_ptr<PtyLine> line_;
};

// The master side. Dropping it hangs the terminal up: the reader sees the end of output once what
// was already there is read, and the writer fails.
class PtyMaster {
 public:
  explicit PtyMaster(std::shared_ptr<PtyLine> line) : line_(std::move(line)) {}
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // Sets the terminal's size; the kernel tells the foreground programs (SIGWINCH).
  std::expected<void, std::string> resize(PtySize size);
  PtyReader reader() const { return PtyReader(line_); }
  PtyWriter writer() const { return PtyWriter(line_); }
  // The device number of the terminal's slave side, which the child's processes hold.
  dev_t terminal_device() const;
  // The slave side's path, like /dev/pts/7.
  const std::string& terminal_path() const;
  // How many bytes written to the terminal its programs have not read yet.
  std::expected<std::size_t, std::string> unread_input() const;

 private:
  std::shared_ptr<PtyLine> line_;
};

// The child program. `signal` is safe from any thread, also while another thread waits; `wait`
// is for one thread. A child nobody waited for is killed and reaped when this goes.
class PtyChild {
 public:
  PtyChild(Child child, std::uint64_t started) : child_(std::move(child)), started_(started) {}
  pid_t pid() const { return child_.pid(); }
  // Its start time in clock ticks since boot (see process_table.hpp); 0 when it could not be read.
  std::uint64_t started() const { return started_; }
  // Sends `signal` to the child alone; nothing once it has been reaped.
  void signal(int signal) { (void)child_.signal(signal); }
  // Blocks until the child ends and reaps it: its exit code, or 128 + the signal that killed it.
  std::expected<int, std::string> wait();

 private:
  Child child_;
  std::uint64_t started_;
};

struct PtySpawn {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtyChild> child;
};

// Starts `command` in a new pseudo-terminal of `size`. Fails with a sentence when the terminal
// cannot be made or the program cannot be started (not found, not executable, bad folder).
std::expected<PtySpawn, std::string> spawn_in_pty(const PtyCommand& command, PtySize size);

}  // namespace morvik::platform
