// Feeds arbitrary bytes to the reading of a whole tool call, as a host call carries it: from a
// parsed value and from buffered content. Nothing may crash, a call that reads must write out as
// JSON that reads back to the same call, and what the value road reads the content road reads to
// the same call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace {

using namespace morvik;
using ide::door::ToolCall;

void round_trip(const ToolCall& call) {
  std::string written = json::write_text(call);
  auto doc = json::parse(written, json::Keys::last_wins);
  if (!doc) __builtin_trap();
  auto again = json::read_value<ToolCall>(doc->root());
  if (!again || json::write_text(*again) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = json::parse(text, json::Keys::last_wins)) {
    auto by_value = json::read_value<ToolCall>(doc->root());
    if (by_value) {
      round_trip(*by_value);
      auto by_content = json::read_content<ToolCall>(doc->root());
      if (!by_content || json::write_text(*by_content) != json::write_text(*by_value)) __builtin_trap();
    }
  }
  if (auto doc = json::parse(text, json::Keys::keep_repeated)) {
    if (auto call = json::read_content<ToolCall>(doc->root())) round_trip(*call);
  }
  (void)json::read_text<ToolCall>(text);
  return 0;
}
