/*
 * Turns a child's output into JSON values for a taker and searches NUL-separated lists. Each line
 * passes through pass_on, and the taker's false travels back to the line reader to end the
 * reading.
 */
#include "ide/agents/child_replies.hpp"

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "platform/line_reader.hpp"

namespace morvik::ide {
namespace {

// Hands the line on when it is JSON; false when the taker wants no more.
bool pass_on(std::string_view line, const std::function<bool(nlohmann::ordered_json)>& take) {
  const auto parsed = json::parse(text::trim_white_space(line), json::Keys::last_wins);
  // True means read on, so a stray log line does not end the stream.
  if (!parsed) return true;
  return take(json::to_ordered(parsed->root()));
}

}  // namespace

void read_json_lines(platform::UniqueFd output, const std::function<bool(nlohmann::ordered_json)>& take) {
  platform::read_lines(std::move(output), [&](std::string_view line) { return pass_on(line, take); });
}

void read_child_json_lines(platform::UniqueFd output, sync::Sender<nlohmann::ordered_json> replies) {
  read_json_lines(std::move(output), [&](nlohmann::ordered_json value) {
    // Only the presence of `id` is asked, so a reply whose id is null passes too.
    if (!value.is_object() || !value.contains("id")) return true;
    return replies.send(std::move(value)).has_value();
  });
}

bool has_nul_entry(std::string list, std::string_view entry) {
  if (entry.empty()) return false;
  std::string_view rest(list);
  while (true) {
    const std::size_t end = rest.find('\0');
    // At the last entry `end` is npos and substr takes all that remains, so an entry without a
    // closing NUL is still compared.
    if (rest.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace morvik::ide
