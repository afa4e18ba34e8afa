#pragma once
// The signals by which the system or a person asks the program to end: SIGTERM (`kill`, a logout,
// a stopped user session), SIGHUP (the terminal it was started from closed) and SIGINT (Ctrl+C
// there). While an EndRequests is held, each of them, instead of ending the program at once, turns
// into a call on a thread of its own, where the program may do anything (the handler itself only
// writes the signal's number to a pipe). A signal the program was started ignoring stays ignored.

#include <expected>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/unique_fd.hpp"

namespace morvik::platform {

class EndRequests {
 public:
  // Starts listening; `on_request` is called with the signal's number, once for each signal that
  // arrives, one call at a time. At most one EndRequests exists at a time (EBUSY otherwise). Fails
  // with the system's error when the pipe, the handlers or the thread cannot be set up; the signals
  // then keep their default action.
  static std::expected<std::unique_ptr<EndRequests>, std::error_code> listen(std::function<void(int)> on_request);

  // The signals take the action they had before again, then the listening thread ends (a call under way
  // is waited for).
  ~EndRequests();

  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

 private:
  EndRequests(Pipe signals, UniqueFd stop) : signals_(std::move(signals)), stop_(std::move(stop)) {}
  void listen_on(std::function<void(int)> on_request);

  Pipe signals_;
  UniqueFd stop_;  // an eventfd: readable once the listener is to end
  std::thread thread_;
};

}  // namespace morvik::platform
