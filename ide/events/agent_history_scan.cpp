/*
 * Finds, in the agents' conversation files, tool calls that mention older event log files and
 * records each as a history read. A scan takes up every transcript where the last one stopped,
 * splits it into lines, collects the calls of either JSON shape and matches their input text
 * against the file names. Call ids already recorded keep a line that is read again from being
 * recorded again. New reads are appended to the log's records before the positions are saved.
 */
#include "ide/events/agent_history_scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/events_context.hpp"
#include "ide/events/history_reads.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_chunk = std::size_t{1} << 20;

// One scan at a time: two at once would both record the calls neither had recorded yet.
std::mutex g_scan_lock;

// A tool call as found in a transcript, before it is known whether it touches the history. `at` is
// empty when the line has no readable time, and `id` is empty when the call names none.
struct SeenCall {
  std::optional<std::uint64_t> at;
  std::string id;
  std::string input;
};

// The whole piece has to be a number: `07` gives 7, `7a` gives nothing. The plus sign is taken off
// by hand because `from_chars` doesn't accept one. `at` may not lie past the end of `text`, or
// `substr` throws.
std::optional<std::int64_t> number_at(std::string_view text, std::size_t at, std::size_t length) {
  std::string_view digits = text.substr(at, length);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -n : n;
}

// Two layouts are read: `tool_use` parts inside `message.content`, of which one line may hold
// several, and a single `function_call` under `payload`. Calls from the same line share its
// timestamp.
void calls_of_line(const json::Value& line, std::vector<SeenCall>& out) {
  std::optional<std::uint64_t> at;
  if (const json::Value* stamp = line.find("timestamp"); stamp && stamp->is_string()) {
    at = transcript_time(stamp->string());
  }
  if (const json::Value* message = line.find("message")) {
    if (const json::Value* content = message->find("content"); content && content->is_array()) {
      for (const json::Value& part : content->elements()) {
        const json::Value* type = part.find("type");
        if (!type || !type->is_string() || type->string() != "tool_use") continue;
        SeenCall call{at, {}, {}};
        if (const json::Value* id = part.find("id"); id && id->is_string()) call.id = std::string(id->string());
        if (const json::Value* input = part.find("input")) call.input = tool_input_text(*input);
        out.push_back(std::move(call));
      }
    }
  }
  if (const json::Value* payload = line.find("payload")) {
    const json::Value* type = payload->find("type");
    if (type && type->is_string() && type->string() == "function_call") {
      SeenCall call{at, {}, {}};
      if (const json::Value* id = payload->find("call_id"); id && id->is_string()) call.id = std::string(id->string());
      if (const json::Value* arguments = payload->find("arguments"); arguments && arguments->is_string()) {
        // Here the arguments are JSON held inside a string, so they are parsed a second time. When
        // that fails the call is still kept, with empty input that matches no file name.
        if (auto parsed = json::parse(arguments->string())) call.input = tool_input_text(parsed->root());
      }
      out.push_back(std::move(call));
    }
  }
}

// A missing or unreadable file gives no positions, so the transcripts are read from their
// beginning again; the recorded call ids then hold back the repeats.
std::map<std::string, std::uint64_t> read_positions(const std::filesystem::path& file) {
  auto text = fs::read_state_file(file, fs::k_state_file_limit);
  if (!text) return {};
  auto positions = json::read_text<std::map<std::string, std::uint64_t>>(*text);
  return positions ? std::move(*positions) : std::map<std::string, std::uint64_t>{};
}

}  // namespace

std::filesystem::path history_scan_path(const std::filesystem::path& log_file) {
  return log_file.parent_path() / (event_log_stem(log_file) + "-scan.json");
}

std::string tool_input_text(const json::Value& input) {
  if (!input.is_object()) return {};
  std::string out;
  bool first = true;
  // The pieces follow the order of this list and not that of the input: {"path": "x", "command":
  // ["cat", "a"]} gives `cat a x`. Values that are neither strings nor arrays are passed over.
  for (std::string_view key : {"command", "cmd", "file_path", "path", "pattern", "glob", "notebook_path"}) {
    const json::Value* value = input.find(key);
    if (!value) continue;
    std::string piece;
    if (value->is_string()) {
      piece = std::string(value->string());
    } else if (value->is_array()) {
      bool first_element = true;
      for (const json::Value& element : value->elements()) {
        if (!element.is_string()) continue;
        if (!first_element) piece += ' ';
        piece += element.string();
        first_element = false;
      }
    } else {
      continue;
    }
    if (!first) out += ' ';
    out += piece;
    first = false;
  }
  return out;
}

std::optional<std::uint64_t> transcript_time(std::string_view text) {
  // Nineteen characters reach through the seconds, as in 2024-01-31T10:20:30, so the fixed offsets
  // below stay inside the text.
  if (text.size() < 19 || text[4] != '-' || text[10] != 'T') return std::nullopt;
  const auto year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
  const auto hour = number_at(text, 11, 2), minute = number_at(text, 14, 2), second = number_at(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  using namespace std::chrono;
  // Days past the month's end run on into the next month, as the calendar arithmetic counts them.
  const sys_days date =
      sys_days(year_month_day(std::chrono::year(static_cast<int>(*year)),
                              std::chrono::month(static_cast<unsigned>(*month)), std::chrono::day(1))) +
      days(*day - 1);
  // For 1970-02-30T00:00:10 the first of February is day 31, and 29 more make day 60, the second
  // of March: 60 * 86400 + 10 = 5184010.
  const std::int64_t seconds = date.time_since_epoch().count() * 86'400 + *hour * 3600 + *minute * 60 + *second;
  // The result is unsigned, so a time before 1970 has no value here.
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

void scan_history_reads(const std::filesystem::path& log_file, const std::vector<ScannedTranscript>& transcripts,
                        std::uint64_t now) {
  // Held to the end, so reading the known ids, appending the new reads and saving the positions
  // happen as one step among scans in this process.
  std::lock_guard scan(g_scan_lock);
  const std::string stem = event_log_stem(log_file);
  const std::string wildcard = stem + "-*";
  std::vector<std::string> watched;
  // The loop below compares `i + 1` with the size because `size() - 1` would wrap around for an
  // empty list.
  const auto earlier = event_log_files(log_file);
  // Every earlier file but the newest: the newest and the current file hold the recent history.
  for (std::size_t i = 0; i + 1 < earlier.size(); ++i)
    watched.push_back(text::lossy_utf8(earlier[i].filename().native()));

  const std::filesystem::path positions_file = history_scan_path(log_file);
  std::map<std::string, std::uint64_t> positions = read_positions(positions_file);
  std::set<std::string> known;
  for (const HistoryRead& read : read_history_reads(log_file)) {
    // Reads recorded without a call id can't be matched to a call and are left out.
    if (read.call) known.insert(*read.call);
  }

  std::vector<HistoryRead> found;
  for (const ScannedTranscript& transcript : transcripts) {
    const std::string key = text::lossy_utf8(transcript.file.native());
    // A transcript not seen before starts at 0. This refers into the map, and it is assigned only
    // after a complete read, so leaving early keeps the old position.
    std::uint64_t& position = positions[key];
    // Never through a link, nor from a named pipe or anything but a regular file.
    auto opened = fs::open_state_file(transcript.file);
    if (!opened) continue;
    const int fd = opened->get();
    struct stat status {};
    const std::uint64_t length = ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    // A file now shorter than the saved position has been cut or replaced, so it is read from the
    // start.
    const std::uint64_t start = position <= length ? position : 0;
    if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) continue;
    // The offset just after the last byte dealt with. It trails the file's read position by
    // whatever `carry` holds.
    std::uint64_t kept = start;
    std::string carry;
    bool passing_over = false;  // within a line too long to be looked at, until its line feed
    std::string chunk(k_chunk, '\0');
    bool failed = false;
    std::vector<SeenCall> calls;
    while (true) {
      const ssize_t read = ::read(fd, chunk.data(), chunk.size());
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) {
        failed = read < 0;
        break;
      }
      std::string_view piece(chunk.data(), static_cast<std::size_t>(read));
      if (passing_over) {
        const std::size_t lf = piece.find('\n');
        kept += lf == std::string_view::npos ? piece.size() : lf + 1;
        if (lf == std::string_view::npos) continue;
        piece.remove_prefix(lf + 1);
        passing_over = false;
      }
      // A line may be split between two chunks; its first part waits here for the rest.
      carry.append(piece);
      std::string_view rest = carry;
      for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        // Counted in raw bytes before the line is trimmed or decoded, since it becomes a file
        // offset: `ab` ended by a carriage return and a line feed adds 4. Lines that turn out to
        // be blank or unparsable count as well, so they aren't tried again.
        kept += end + 1;
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string decoded = text::lossy_utf8(line);
        const std::string_view trimmed = text::trim_white_space(decoded);
        if (trimmed.empty()) continue;
        if (auto parsed = json::parse(trimmed)) calls_of_line(parsed->root(), calls);
      }
      // What follows the last line feed is a line still being written: left for a later scan.
      carry.erase(0, carry.size() - rest.size());
      // Without this limit, a line that never ends would grow in memory. Its bytes are counted as
      // read, and the following chunks are skipped up to the line feed.
      if (carry.size() > fs::k_longest_state_line) {
        kept += carry.size();
        carry.clear();
        passing_over = true;
      }
    }
    // A read error drops the calls gathered from this transcript along with its progress, so the
    // next scan covers the same bytes again.
    if (failed) continue;
    position = kept;
    for (const SeenCall& call : calls) {
      std::vector<std::string> files;
      // A pattern covers all the files at once, so it is recorded as the pattern itself instead of
      // one name per file.
      if (call.input.find(wildcard) != std::string::npos) {
        files.push_back(wildcard);
      } else {
        for (const std::string& name : watched) {
          if (call.input.find(name) != std::string::npos) files.push_back(name);
        }
      }
      // A call without an id is dropped because a later scan couldn't tell it from a new one.
      if (files.empty() || call.id.empty() || known.contains(call.id)) continue;
      found.push_back(HistoryRead{call.at.value_or(now), transcript.who, "seen in its conversation", files, call.id});
    }
  }
  // The reads go out before the positions. If the positions aren't saved, the next scan goes over
  // the same lines and the known ids drop the repeats; in the reverse order, calls could be
  // skipped unrecorded.
  append_history_reads(log_file, found);
  (void)fs::write_file_atomic(positions_file, json::write_text(positions, json::Layout::pretty));
}

void record_agent_history_reads(const EventsContext& events) {
  if (!events.log) return;
  // Without a source of transcripts the scan still runs, over an empty list, and finds nothing.
  const auto transcripts = events.agent_transcripts ? events.agent_transcripts() : std::vector<ScannedTranscript>{};
  scan_history_reads(events.log->path(), transcripts, now_secs());
}

}  // namespace morvik::ide
