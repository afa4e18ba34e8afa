/*
 * Sends one message line down a session's input pipe and turns each way of failing into a code and
 * message.
 */
#include "ide/terminal/structured_input.hpp"

#include "common/text/os_error.hpp"

namespace morvik::ide {

std::expected<void, SessionWriteFailure> write_process_session_line(StructuredInput& input, std::string_view text) {
  auto slot = input.pipe.lock();
  if (!slot) return std::unexpected(SessionWriteFailure{"vendor-error", "the session's input is unavailable"});
  // The outer check was for poisoning; this one finds the optional emptied by closing.
  if (!**slot) return std::unexpected(SessionWriteFailure{"unknown-session", "the session has ended"});
  const int fd = (**slot)->get();
  // `text` must hold no line feed of its own, or the child would read it as two messages.
  for (std::string_view piece : {text, std::string_view("\n")}) {
    if (auto written = platform::write_all_fd(fd, piece); !written) {
      return std::unexpected(SessionWriteFailure{
          "vendor-error", "could not write to the session (" + text::os_error_text(written.error()) + ")"});
    }
  }
  return {};
}

}  // namespace morvik::ide
