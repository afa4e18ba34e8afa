/*
 * Cuts a stream of reads into whole lines: `line` carries an unfinished line from one read to the
 * next, and is emptied only after `take` has had it.
 */
#include "platform/line_reader.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace morvik::platform {

void read_lines(UniqueFd input, const std::function<bool(std::string_view line)>& take) {
  std::array<char, 8192> buffer{};
  std::string line;
  while (true) {
    const ssize_t n = ::read(input.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::string_view chunk(buffer.data(), static_cast<std::size_t>(n)); !chunk.empty();) {
      const std::size_t end = chunk.find('\n');
      line.append(chunk.substr(0, end == std::string_view::npos ? chunk.size() : end + 1));
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      if (!take(line)) return;
      line.clear();
    }
  }
  // Reached at end of input or on a read error, never after a refusal.
  if (!line.empty()) (void)take(line);
}

}  // namespace morvik::platform
