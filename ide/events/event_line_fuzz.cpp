// Feeds arbitrary bytes to the event log's line reader, and the same bytes as a whole log file to
// the start-up reading of the log. Nothing may crash, the check start-up makes of older lines must
// agree with the reader, the reader must read what the record's codec reads the same (a time the log
// cannot keep refused), and an event that reads must
// write out as a line that reads back to the same event and writes the same line again.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/event_log_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto event = deserialize_event(line);
  if (event_line_readable(line) != event.has_value()) std::abort();
  // What the codec reads the reader reads the same, but a time the log cannot keep, which it refuses.
  const auto by_codec = morvik::json::read_text<Event>(line);
  if (by_codec && by_codec->at > k_latest_event_time ? event.has_value() : event != by_codec) std::abort();
  if (event) {
    const auto written = serialize_event(*event);
    if (!written) std::abort();
    auto again = deserialize_event(*written);
    if (!again || !(*again == *event) || serialize_event(*again) != written) std::abort();
  }

  // The same bytes as the current file of a log opened at start-up.
  static const std::filesystem::path folder = [] {
    auto dir = std::filesystem::temp_directory_path() / ("morvik-event-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }();
  const auto file = folder / "events.jsonl";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  std::ofstream(file, std::ios::binary).write(line.data(), static_cast<std::streamsize>(line.size()));
  auto log = open_event_log(file);
  if (log->recent().size() > EventLog::k_kept_in_memory) std::abort();
  return 0;
}
