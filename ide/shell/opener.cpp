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

// The most of the opener's verdict that a sentence holds, in bytes.
constexpr std::size_t k_most_verdict = 400;

// The last line of `said` that is not blank, trimmed and decoded lossily; past `k_most_verdict`
// bytes, cut on a character boundary and ended with "…". Empty when every line is blank. `cut`
// says that bytes before `said` were dropped, so that it may begin inside a character.
std::string last_said_line(std::string_view said, bool cut) {
  if (cut)
    while (!said.empty() && text::is_utf8_continuation(said.front())) said.remove_prefix(1);
  const std::string decoded = text::lossy_utf8(said);
  std::string_view rest = decoded;
  std::string_view line;
  while (line.empty() && !rest.empty()) {
    const std::size_t feed = rest.find_last_of('\n');
    line = text::trim_white_space(feed == std::string_view::npos ? rest : rest.substr(feed + 1));
    rest = rest.substr(0, feed == std::string_view::npos ? 0 : feed);
  }
  if (line.size() <= k_most_verdict) return std::string(line);
  std::size_t end = k_most_verdict;
  while (end > 0 && text::is_utf8_continuation(line[end])) --end;
  return std::string(line.substr(0, end)) + "\u2026";
}

std::expected<void, std::string> start_opener(std::string target) {
  platform::Command command;
  command.program = "xdg-open";
  command.args = {std::move(target)};
  command.in = platform::Stdio::null();
  auto started = platform::start_detached_watched(std::move(command), k_opener_verdict);
  if (!started) return std::unexpected(text::os_error_text(started.error()));
  if (started->failed) {
    // Its last line is its verdict; the lines before it name the programs it tried on the way. It
    // may repeat the name it was given, so it is shown as any sentence that repeats one.
    std::string verdict = text::shown_controls(last_said_line(started->said, started->said_cut));
    if (verdict.empty()) return std::unexpected("xdg-open ended with code " + std::to_string(*started->failed));
    return std::unexpected(std::move(verdict));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> open_with_system(std::string_view target) {
  if (auto opened = start_opener(std::string(target)); !opened)
    return std::unexpected("could not open " + text::shown_controls(target) + ": " + opened.error());
  return {};
}

std::expected<void, std::string> open_item(const std::filesystem::path& item) { return start_opener(item.string()); }

std::expected<void, std::string> reveal_item(const std::filesystem::path& item) {
  const auto folder = item.has_parent_path() && item != item.root_path() ? item.parent_path() : item;
  return start_opener(folder.string());
}

}  // namespace morvik::ide::shell
