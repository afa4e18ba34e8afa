/*
 * Runs a command through `run_captured` with no input and a limit of at least zero, and turns each
 * kind of failure into a sentence fragment, the time-out one worded with `limit_seconds_text`.
 */
#include "platform/child_runner.hpp"

#include <algorithm>
#include <charconv>

#include "common/text/os_error.hpp"

namespace morvik::platform {

std::string limit_seconds_text(std::chrono::nanoseconds limit) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // Whole seconds and the rest are converted apart and then added: 2500 ms gives 2 + 500000000 /
  // 1e9 = 2.5.
  const float value = static_cast<float>(secs.count()) + static_cast<float>((limit - secs).count()) / 1e9f;
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

std::expected<CapturedOutput, std::string> spawn_child_captured(Command command, std::chrono::nanoseconds limit) {
  command.in = Stdio::null();
  // A negative limit counts as zero, so the time-out sentence never names a negative number of
  // seconds.
  limit = std::max(limit, std::chrono::nanoseconds::zero());
  auto run = run_captured(std::move(command), {.limit = limit});
  if (!run) {
    switch (run.error().kind) {
      case CaptureError::Kind::start:
        return std::unexpected("could not be started: " + text::os_error_text(run.error().error));
      case CaptureError::Kind::wait:
        return std::unexpected("it could not be waited for: " + text::os_error_text(run.error().error));
      case CaptureError::Kind::deadline:
        return std::unexpected("it did not answer within " + limit_seconds_text(limit) + " s, so it was stopped");
    }
  }
  return CapturedOutput{static_cast<std::uint32_t>(run->status), std::move(run->out), std::move(run->err)};
}

}  // namespace morvik::platform
