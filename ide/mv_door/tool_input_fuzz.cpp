// Feeds arbitrary bytes to the door's reading of one tool's input: the first byte names the tool,
// the rest is the input, read from a parsed value (as the door reads it) and from buffered content
// (as a tool call whose input came first). Nothing may crash, a call that reads must write out as
// JSON that reads back to the same call, and an input the value road reads the content road reads
// to the same call.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/loop_host/records_fuzz_support.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace {

using namespace morvik;
using ide::door::ToolKind;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto tool = static_cast<ToolKind>(data[0] % ide::door::k_tool_count);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (auto input = json::parse(text, json::Keys::last_wins)) {
    if (auto call = ide::door::read_tool_input(tool, input->root())) {
      ide::records_fuzzing::check_round_trip(*call);
      auto from_content = ide::door::read_tool_input_from_content(tool, input->root());
      if (!from_content || json::write_text(*from_content) != json::write_text(*call)) __builtin_trap();
    }
  }
  if (auto input = json::parse(text, json::Keys::keep_repeated)) {
    if (auto call = ide::door::read_tool_input_from_content(tool, input->root())) {
      ide::records_fuzzing::check_round_trip(*call);
    }
  }
  return 0;
}
