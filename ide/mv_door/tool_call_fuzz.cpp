// Feeds arbitrary bytes to the reading of a whole tool call, as a host call carries it: from a
// parsed value and from buffered content. Nothing may crash, a call that reads must write out as
// JSON that reads back to the same call, and what the value road reads the content road reads to
// the same call.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/loop_host/records_fuzz_support.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace {

using namespace morvik;
using ide::door::ToolCall;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = json::parse(text, json::Keys::last_wins)) {
    auto by_value = json::read_value<ToolCall>(doc->root());
    if (by_value) {
      ide::records_fuzzing::check_round_trip(*by_value);
      auto by_content = json::read_content<ToolCall>(doc->root());
      if (!by_content || json::write_text(*by_content) != json::write_text(*by_value)) __builtin_trap();
    }
  }
  if (auto doc = json::parse(text, json::Keys::keep_repeated)) {
    if (auto call = json::read_content<ToolCall>(doc->root())) ide::records_fuzzing::check_round_trip(*call);
  }
  (void)json::read_text<ToolCall>(text);
  return 0;
}
