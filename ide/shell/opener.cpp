#include "ide/shell/opener.hpp"

#include <chrono>

#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/detached.hpp"

namespace morvik::ide::shell {
namespace {

// xdg-open either hands the item to the desktop's handler and ends at once, or, without a desktop,
// runs the handler itself until the person closes it. Its failures (no handler, no such file) come
// at once, so one still running after this long is taken to have opened the item.
constexpr auto k_opener_verdict = std::chrono::seconds(2);

std::expected<void, std::string> start_opener(std::string target) {
  platform::Command command;
  command.program = "xdg-open";
  command.args = {std::move(target)};
  command.in = platform::Stdio::null();
  auto started = platform::start_detached_watched(std::move(command), k_opener_verdict);
  if (!started) return std::unexpected(text::os_error_text(started.error()));
  if (started->failed) {
    // Its last line is its verdict; the lines before it name the programs it tried on the way.
    const std::string said = text::trimmed(text::lossy_utf8(started->said));
    const auto last_line = said.find_last_of('\n');
    if (said.empty()) return std::unexpected("xdg-open ended with code " + std::to_string(*started->failed));
    return std::unexpected(last_line == std::string::npos ? said : text::trimmed(said.substr(last_line + 1)));
  }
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
