#pragma once
// The turns an agent finished and the tokens each used, read incrementally from its transcript:
// Codex's token counts and completed tasks, Claude Code's assistant lines that end a turn (lines
// of one model message that ends twice count once).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/transcripts/line_reader.hpp"

namespace morvik::ide {

struct TurnUsage {
  std::optional<std::uint64_t> input_tokens;    // the model's input at the end of the turn
  std::optional<std::uint64_t> context_window;  // Codex only
  std::string at;                               // the timestamp of the line that ended the turn
  std::uint64_t offset = 0;                     // where that line starts
  bool operator==(const TurnUsage&) const = default;
};

struct UsageReader {
  std::optional<std::uint64_t> current_tokens;
  std::optional<std::uint64_t> context_window;
  std::optional<std::string> last_end_id;
  std::optional<std::filesystem::path> path;
  LineCursor cursor;
  std::vector<TurnUsage> turns;  // oldest first, at most 1000

  // Binds the reader to `file` afresh: at most the last 4 MiB of it are read, the first (cut) line
  // of that stretch passed over.
  void bind(const std::filesystem::path& file);
};

// Reads what the reader's file gained. A file that got shorter is read again from its start with
// its turns forgotten. Fails with the system's sentence; the turns read so far stand.
std::expected<void, std::string> read_turn_usage(UsageReader& reader, AgentKind agent);

// Session id → its usage reader; never pruned.
using UsageCache = sync::Poisonable<std::map<std::string, UsageReader, std::less<>>>;

}  // namespace morvik::ide
