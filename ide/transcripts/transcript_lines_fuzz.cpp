// Feeds arbitrary transcript lines, as either agent wrote them, to every reader of a line and
// checks what the chat relies on: every message's text and id is well-formed UTF-8, ids start with
// the line's offset, and the relayed pieces of a prompt give the prompt back.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "common/text/utf8.hpp"
#include "ide/transcripts/arrival.hpp"
#include "ide/transcripts/conversation.hpp"
#include "ide/transcripts/prompt_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik;
  using namespace morvik::ide;
  if (size < 1) return 0;
  const AgentKind agent = data[0] % 2 ? AgentKind::codex : AgentKind::claude;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto doc = parse_transcript_line(line);
  if (!doc) return 0;
  std::set<std::string> pending;
  for (const ThreadMessage& m : line_messages(agent, doc->root(), 1234, pending)) {
    if (!text::is_valid_utf8(m.text) || !text::is_valid_utf8(m.at) || !m.id.starts_with("1234.")) __builtin_trap();
    if (m.from && !text::is_valid_utf8(*m.from)) __builtin_trap();
  }
  for (const std::string& prompt : line_prompts(agent, doc->root())) {
    std::string joined;
    for (std::string_view piece : split_relayed_messages(prompt)) joined.append(piece);
    if (joined != prompt || !text::is_valid_utf8(word_form(prompt))) __builtin_trap();
    (void)prompt_matches(prompt, prompt);
  }
  return 0;
}
