#include "ide/shell/opener.hpp"

#include "common/text/os_error.hpp"
#include "platform/detached.hpp"

namespace morvik::ide::shell {
namespace {

std::expected<void, std::string> start_opener(std::string target) {
  platform::Command command;
  command.program = "xdg-open";
  command.args = {std::move(target)};
  command.in = platform::Stdio::null();
  // The handler may outlive us: it runs in a session of its own and is not waited for.
  if (auto started = platform::start_detached(std::move(command)); !started)
    return std::unexpected(text::os_error_text(started.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> open_with_system(std::string_view target) {
  if (auto opened = start_opener(std::string(target)); !opened)
    return std::unexpected("could not open " + std::string(target) + ": " + opened.error());
  return {};
}

std::expected<void, std::string> open_item(const std::filesystem::path& item) { return start_opener(item.string()); }

std::expected<void, std::string> reveal_item(const std::filesystem::path& item) {
  const auto folder = item.has_parent_path() && item != item.root_path() ? item.parent_path() : item;
  return start_opener(folder.string());
}

}  // namespace morvik::ide::shell
