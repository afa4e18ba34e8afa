#pragma once
// A terminal's input: a channel of byte buffers whose receiving end is a writer thread that writes
// each buffer whole to the terminal, in order. The writer ends at the first failed write, or once
// every copy of the sending end is gone.

#include <expected>
#include <memory>
#include <string>

#include "platform/pty.hpp"

namespace morvik::ide {

class TerminalInput {
 public:
  // Queues the bytes for the writer; fails when the writer has ended. Never waits for the write.
  // Safe from any thread.
  std::expected<void, std::string> send(std::string bytes) const;

 private:
  friend TerminalInput start_terminal_writer(platform::PtyWriter writer);
  struct Channel;
  struct Sender;
  std::shared_ptr<Sender> sender_;
};

// Starts the writer thread and gives the first sending end.
TerminalInput start_terminal_writer(platform::PtyWriter writer);

}  // namespace morvik::ide
