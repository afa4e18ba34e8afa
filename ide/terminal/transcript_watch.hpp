#pragma once
// What the terminal typist asks of an agent's transcript to confirm that typed words arrived: a
// mark taken once before typing, then, as often as it likes, whether the words have appeared since
// the mark. The transcript readers implement it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace morvik::ide {

struct TranscriptMark {
  std::optional<std::filesystem::path> file;  // the session's transcript when the mark was taken
  std::uint64_t length = 0;                   // its size then; 0 without a file
  std::chrono::system_clock::time_point at;
};

// What the terminal typist knows of transcripts: `mark` once before typing, then `arrived` with
// that mark and the typed text any number of times.
class TranscriptWatch {
 public:
  virtual ~TranscriptWatch() = default;
  virtual TranscriptMark mark() = 0;
  virtual bool arrived(const TranscriptMark& mark, std::string_view text) = 0;
};

}  // namespace morvik::ide
