#include "ide/sessions/child_replies.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// Sends the line when it is a reply; false when nobody receives any more.
bool pass_on(std::string_view line, sync::Sender<nlohmann::ordered_json>& replies) {
  auto value = nlohmann::ordered_json::parse(text::trim_white_space(line), nullptr, false);
  if (value.is_discarded() || !value.is_object() || !value.contains("id")) return true;
  return replies.send(std::move(value)).has_value();
}

}  // namespace

void read_child_json_lines(platform::UniqueFd output, sync::Sender<nlohmann::ordered_json> replies) {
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
      if (!pass_on(line, replies)) return;
      line.clear();
    }
  }
  // A last line without its line break still counts.
  if (!line.empty()) (void)pass_on(line, replies);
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
