#pragma once
// The parts of a connection's WebSocket link that calls share with its reader and writer. Only
// the connection and the WebSocket code include this.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/sync/poisonable.hpp"
#include "ide/cdp/cdp_connection.hpp"

namespace morvik::ide::cdp {

namespace detail {

// A call's one-shot answer: filled at most once, or closed without one. Safe from any thread.
class ReplySlot {
 public:
  enum class Wait { answered, closed, timed_out };
  // An outcome as the socket reader gives it, or a host's answer text (a result's JSON text, or an
  // error) still to be read.
  struct Answer {
    std::optional<CdpOutcome> outcome;
    std::optional<std::expected<std::string, std::string>> text;
  };
  // Fills the slot unless it was filled or closed; answers whether it took the outcome.
  bool fill(CdpOutcome outcome);
  bool fill_text(std::expected<std::string, std::string> answer);
  void close();
  // Waits until the slot is filled or closed, or `wait` passes.
  Wait wait_for(std::chrono::milliseconds wait, Answer& out);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;  // guarded by mutex_: filled or closed
  Answer answer_;      // guarded by mutex_
};

}  // namespace detail

struct CdpConnection::SocketLink {
  virtual ~SocketLink() = default;
  // Writes one text message from the caller's thread, after any message another thread is
  // writing; false when the link is over or the message could not go out whole.
  virtual bool send(std::string text) = 0;
  // Ends the link once its connection is let go: the socket closes, which ends the reader too.
  virtual void shutdown() = 0;

  std::atomic<std::uint64_t> next_id{1};
  sync::Poisonable<std::map<std::uint64_t, std::shared_ptr<detail::ReplySlot>>> pending;
};

// Opens the WebSocket and starts its reader; replies go to `pending` of the link, events to
// `events`. A message waits at most `write_wait` for its turn to be written and for the browser
// to take it.
std::expected<std::shared_ptr<CdpConnection::SocketLink>, std::string> open_socket_link(
    const std::string& address, CdpEvents events, std::size_t message_limit, std::chrono::milliseconds write_wait);

// What the reader does with one text message: a reply fills its waiting slot, an event is
// published. Anything else is passed over.
void deliver_cdp_message(std::string_view text, CdpConnection::SocketLink& link, CdpEvents& events);
// What the reader does when the link ends: every waiting call hears "the browser closed the
// connection".
void fail_pending_calls(CdpConnection::SocketLink& link);

}  // namespace morvik::ide::cdp
