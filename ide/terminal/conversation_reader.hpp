#pragma once
// What the typist asks of a session's saved conversation, for the sessions whose conversation the
// program can read: where it ends now, and whether the person's message was saved since then.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace morvik::ide {

struct TranscriptMark {
  std::filesystem::path file;
  std::uint64_t offset = 0;
};

class ConversationReader {
 public:
  virtual ~ConversationReader() = default;
  // Where the saved conversation ends now; none when nothing is saved yet.
  virtual std::optional<TranscriptMark> transcript_mark() = 0;
  // Whether, since `mark`, the conversation saved a message of the person with this text.
  virtual bool transcript_has_message(const std::optional<TranscriptMark>& mark, std::string_view message) = 0;
};

}  // namespace morvik::ide
