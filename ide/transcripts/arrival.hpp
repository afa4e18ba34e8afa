#pragma once
// Confirming from an agent's own transcript that a typed message arrived: a mark taken before the
// words are typed, then, as often as the typist likes, whether a user prompt equal to the words
// (by word form, or one relayed piece of it) has appeared in the transcript since the mark.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/value.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/terminal/transcript_watch.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/transcripts/transcript_files.hpp"

namespace morvik::ide {

// The prompt texts of one transcript line, by the rules of the agent's kind (none for others).
std::vector<std::string> line_prompts(AgentKind agent, const json::Value& line);

// Whether a prompt stands for the typed text: equal word forms, or a relayed piece of the prompt
// whose word form equals the text's. A blank text never matches.
bool prompt_matches(std::string_view prompt, std::string_view typed);

// The watch over one session's transcript. Each call reads only what its files gained since the
// previous one; prompts read stay cached for the life of the source. Blocks on file reads: use it
// on the blocking pool. Safe from any thread (one lock around the cache).
class TranscriptSource final : public TranscriptWatch {
 public:
  TranscriptSource(TranscriptSubject session, AgentHomes homes, std::optional<std::string> conversation);

  TranscriptMark mark() override;
  bool arrived(const TranscriptMark& mark, std::string_view text) override;

 private:
  struct FileState {
    LineCursor cursor;
    std::vector<std::pair<std::uint64_t, std::string>> prompts;  // (line offset, text), file order
  };
  void read_more(const std::filesystem::path& file, FileState& state);

  TranscriptSubject session_;
  AgentHomes homes_;
  std::optional<std::string> conversation_;
  sync::Poisonable<std::map<std::filesystem::path, FileState>> cache_;
};

}  // namespace morvik::ide
