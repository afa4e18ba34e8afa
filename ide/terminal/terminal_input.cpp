/*
 * Passes byte buffers through a mutex-guarded queue to one detached thread that does the writes.
 * Sender and thread share the Channel by shared_ptr, so whichever finishes last frees it. Each
 * side leaves a flag under the lock: senders_gone lets the thread drain the queue and stop,
 * writer_gone makes later sends fail.
 */
#include "ide/terminal/terminal_input.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace morvik::ide {

struct TerminalInput::Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  bool senders_gone = false;
  bool writer_gone = false;
};

// Shared by every copy of one sending end; when the last copy goes, the writer is told.
struct TerminalInput::Sender {
  std::shared_ptr<Channel> channel;
  explicit Sender(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
  ~Sender() {
    {
      std::lock_guard lock(channel->mutex);
      channel->senders_gone = true;
    }
    channel->changed.notify_all();
  }
};

std::expected<void, std::string> TerminalInput::send(std::string bytes) const {
  if (!sender_) return std::unexpected(std::string("the terminal's input is closed"));
  Channel& c = *sender_->channel;
  {
    std::lock_guard lock(c.mutex);
    if (c.writer_gone) return std::unexpected(std::string("the terminal no longer reads input"));
    c.queue.push_back(std::move(bytes));
  }
  c.changed.notify_one();
  return {};
}

TerminalInput start_terminal_writer(platform::PtyWriter writer) {
  auto channel = std::make_shared<TerminalInput::Channel>();
  std::thread([channel, writer = std::move(writer)]() mutable {
    pthread_setname_np(pthread_self(), "terminal-write");
    for (;;) {
      std::string bytes;
      {
        std::unique_lock lock(channel->mutex);
        channel->changed.wait(lock, [&] { return !channel->queue.empty() || channel->senders_gone; });
        // Buffers queued before the last sender went are still written; an empty queue at this
        // point means senders_gone.
        if (channel->queue.empty()) break;
        bytes = std::move(channel->queue.front());
        channel->queue.pop_front();
      }
      // Written without the lock, so send never waits for a slow terminal.
      if (!writer.write_all(bytes)) break;
    }
    std::lock_guard lock(channel->mutex);
    channel->writer_gone = true;
    // Buffers queued behind a failed write are dropped.
    channel->queue.clear();
  }).detach();
  TerminalInput input;
  input.sender_ = std::make_shared<TerminalInput::Sender>(channel);
  return input;
}

}  // namespace morvik::ide
