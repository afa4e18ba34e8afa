#include "ide/sessions/child_replies.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// Hands the line on when it is JSON; false when the taker wants no more.
bool pass_on(std::string_view line, const std::function<bool(nlohmann::ordered_json)>& take) {
  const auto parsed = json::parse(text::trim_white_space(line), json::Keys::last_wins);
  if (!parsed) return true;
  return take(json::to_ordered(parsed->root()));
}

}  // namespace

void read_json_lines(platform::UniqueFd output, const std::function<bool(nlohmann::ordered_json)>& take) {
  std::array<char, 8192> buffer{};
  std::string line;
  while (true) {
    const ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::string_view chunk(buffer.data(), static_cast<std::size_t>(n)); !chunk.empty();) {
      const std::size_t end = chunk.find('\n');
      line.append(chunk.substr(0, end == std::string_view::npos ? chunk.size() : end + 1));
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      if (!pass_on(line, take)) return;
      line.clear();
    }
  }
  // A last line without its line break still counts.
  if (!line.empty()) (void)pass_on(line, take);
}

void read_child_json_lines(platform::UniqueFd output, sync::Sender<nlohmann::ordered_json> replies) {
  read_json_lines(std::move(output), [&](nlohmann::ordered_json value) {
    if (!value.is_object() || !value.contains("id")) return true;
    return replies.send(std::move(value)).has_value();
  });
}

bool has_nul_entry(std::string list, std::string_view entry) {
  if (entry.empty()) return false;
  std::string_view rest(list);
  while (true) {
    const std::size_t end = rest.find('\0');
    if (rest.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace morvik::ide
