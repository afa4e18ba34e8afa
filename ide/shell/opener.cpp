#include "ide/shell/opener.hpp"

#include "common/text/os_error.hpp"
#include "platform/detached.hpp"

namespace morvik::ide::shell {

std::expected<void, std::string> open_with_system(std::string_view target) {
  platform::Command command;
  command.program = "xdg-open";
  command.args = {std::string(target)};
  command.in = platform::Stdio::null();
  // The handler may outlive us: it runs in a session of its own and is not waited for.
  if (auto started = platform::start_detached(std::move(command)); !started) {
    return std::unexpected("could not open " + std::string(target) + ": " + text::os_error_text(started.error()));
  }
  return {};
}

}  // namespace morvik::ide::shell
