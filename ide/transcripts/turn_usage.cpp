/*
 * Turns a growing transcript into a list of finished turns with their token counts. bind clears
 * the reader and sets its start, then each read_turn_usage call takes the newly added lines and
 * hands them to the rules of the agent. The count of the open turn stays in the reader between
 * lines and calls, so a turn may be spread over several reads.
 */
#include "ide/transcripts/turn_usage.hpp"

namespace morvik::ide {

namespace {

constexpr std::uint64_t k_first_stretch = std::uint64_t{4} << 20;
constexpr std::size_t k_kept_turns = 1000;

void forget(UsageReader& reader) {
  reader.current_tokens.reset();
  reader.context_window.reset();
  reader.last_end_id.reset();
  reader.turns.clear();
}

// A count waits in the reader until task_complete puts it on the turn and clears it. After a count
// of 1200 and two completions, the second turn has no tokens but still the window, which is kept.
void codex_line(UsageReader& reader, const json::Value& line, std::uint64_t offset) {
  const json::Value* payload = member(&line, "payload");
  const auto kind = text_value(member(payload, "type"));
  if (kind == "token_count") {
    const json::Value* info = member(payload, "info");
    if (auto window = unsigned_value(member(info, "model_context_window"))) reader.context_window = window;
    if (auto tokens = unsigned_value(member(member(info, "last_token_usage"), "input_tokens")))
      reader.current_tokens = tokens;
  } else if (kind == "task_complete") {
    reader.turns.push_back({.input_tokens = reader.current_tokens,
                            .context_window = reader.context_window,
                            .at = std::string(text_value(member(&line, "timestamp")).value_or("")),
                            .offset = offset});
    reader.current_tokens.reset();
  } else if (kind == "task_started") {
    reader.current_tokens.reset();
    if (auto window = unsigned_value(member(payload, "model_context_window"))) reader.context_window = window;
  }
}

void claude_line(UsageReader& reader, const json::Value& line, std::uint64_t offset) {
  if (text_value(member(&line, "type")) != "assistant" || is_true(member(&line, "isSidechain"))) return;
  const json::Value* message = member(&line, "message");
  const json::Value* usage = member(message, "usage");
  if (auto input = unsigned_value(member(usage, "input_tokens")))
    reader.current_tokens = *input + unsigned_value(member(usage, "cache_creation_input_tokens")).value_or(0) +
                            unsigned_value(member(usage, "cache_read_input_tokens")).value_or(0);
  if (text_value(member(message, "stop_reason")) != "end_turn") return;
  std::optional<std::string> id;
  if (auto text = text_value(member(message, "id"))) id = std::string(*text);
  const auto tokens = reader.current_tokens;
  reader.current_tokens.reset();
  std::string at(text_value(member(&line, "timestamp")).value_or(""));
  // A message that ends again updates its turn instead of adding one, and keeps the earlier count
  // if this line has none. Without an id, a line makes a turn of its own.
  if (!reader.turns.empty() && id && reader.last_end_id == id) {
    TurnUsage& last = reader.turns.back();
    if (tokens) last.input_tokens = tokens;
    last.context_window.reset();
    last.at = std::move(at);
    last.offset = offset;
  } else {
    reader.turns.push_back({.input_tokens = tokens, .at = std::move(at), .offset = offset});
  }
  reader.last_end_id = std::move(id);
}

}  // namespace

void UsageReader::bind(const std::filesystem::path& file) {
  forget(*this);
  path = file;
  const std::uint64_t size = file_size_of(file).value_or(0);
  cursor = size > k_first_stretch ? LineCursor::from(size - k_first_stretch) : LineCursor{};
  // False makes the reader pass over the cut line at the start. A 10 MiB file is entered at 6 MiB.
  cursor.at_line_start = size <= k_first_stretch;
}

std::expected<void, std::string> read_turn_usage(UsageReader& reader, AgentKind agent) {
  if (!reader.path) return {};
  const auto sink = [&](std::string_view bytes, std::uint64_t offset) {
    auto doc = parse_transcript_line(bytes);
    if (!doc || !doc->root().is_object()) return;
    if (agent == AgentKind::codex)
      codex_line(reader, doc->root(), offset);
    else if (agent == AgentKind::claude)
      claude_line(reader, doc->root(), offset);
  };
  auto growth = read_new_lines(*reader.path, reader.cursor, sink);
  if (growth && *growth == Growth::shrank) {
    forget(reader);
    // A default cursor starts at the beginning, so the 4 MiB limit does not apply to this read.
    reader.cursor = LineCursor{};
    growth = read_new_lines(*reader.path, reader.cursor, sink);
  }
  // Done before the error is returned, so the limit also holds after a failed read. Of 1500 turns
  // the first 500 go.
  if (reader.turns.size() > k_kept_turns)
    reader.turns.erase(reader.turns.begin(), reader.turns.end() - static_cast<std::ptrdiff_t>(k_kept_turns));
  if (!growth) return std::unexpected(growth.error());
  return {};
}

}  // namespace morvik::ide
