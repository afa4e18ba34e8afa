// Feeds arbitrary bytes to the reader of curl's output as if curl had printed them. Whatever the
// bytes, the reading never fails; a reply it gives has a status of at least 1, a body that is the
// bytes just before the last line feed, and headers that are valid UTF-8 holding no line feed; and
// the same body and status read back when the body is printed alone with its status. A crash, a hang, a sanitizer
// report or a difference is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text/utf8.hpp"
#include "engine/core/setup/update_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik;
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto reply = engine::parse_curl_output(output);
  if (!reply) return 0;
  if (reply->status < 1) __builtin_trap();
  const std::string_view before_status = output.substr(0, output.rfind('\n'));
  if (!before_status.ends_with(reply->body)) __builtin_trap();
  for (const auto& [name, value] : reply->headers) {
    if (!text::is_valid_utf8(name) || !text::is_valid_utf8(value)) __builtin_trap();
    if (name.find('\n') != std::string::npos || value.find('\n') != std::string::npos) __builtin_trap();
  }
  if (reply->body.starts_with("HTTP/")) return 0;  // a body that reads as a response of its own
  const auto again = engine::parse_curl_output(reply->body + "\n" + std::to_string(reply->status));
  if (!again || again->body != reply->body || again->status != reply->status || !again->headers.empty())
    __builtin_trap();
  return 0;
}
