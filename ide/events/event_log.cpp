#include "ide/events/event_log.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>

#include "common/fs/append.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/second_name.hpp"
#include "common/fs/set_aside.hpp"
#include "common/json/chunk_scan.hpp"
#include "common/json/pull.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/event_log_files.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

Event new_event(std::string kind, std::string summary, const Clock& clock) {
  Event event;
  event.at = unix_seconds(clock.wall_now());
  event.kind = std::move(kind);
  event.summary = std::move(summary);
  return event;
}

Event event_with_project(Event event, std::string project) {
  event.project = std::move(project);
  return event;
}

Event event_with_repository(Event event, std::string repository) {
  event.repository = std::move(repository);
  return event;
}

Event event_with_session(Event event, std::string session, std::string label) {
  event.session = std::move(session);
  event.label = std::move(label);
  return event;
}

Event event_with_by(Event event, std::string_view who) {
  const std::string_view trimmed = text::trim_white_space(who);
  if (!trimmed.empty()) event.by = std::string(trimmed);
  return event;
}

Event event_with_by_if_set(Event event, std::string_view who) {
  if (!text::trim_white_space(who).empty()) event.by = std::string(who);
  return event;
}

const json::Record<Event>& json_codec(json::Tag<Event>) {
  static const auto codec = json::Record<Event>("Event")
                                .field("at", &Event::at)
                                .field("kind", &Event::kind)
                                .field("project", &Event::project, json::defaulted | json::omit_empty)
                                .field("repository", &Event::repository, json::defaulted | json::omit_empty)
                                .field("session", &Event::session, json::defaulted | json::omit_empty)
                                .field("label", &Event::label, json::defaulted | json::omit_empty)
                                .field("by", &Event::by, json::defaulted | json::omit_empty)
                                .field("summary", &Event::summary)
                                .json_text_field("payload", &Event::payload, json::defaulted | json::omit_empty);
  return codec;
}

// The payload goes into the line as compact text, so a payload handed over laid out (or with line
// breaks) never splits the line.
std::optional<std::string> serialize_event(const Event& event) {
  if (!event.payload) return json::write_text(event);
  const auto parsed = json::parse(*event.payload);
  if (!parsed) return std::nullopt;
  json::Writer compact(json::Layout::compact);
  compact.value(parsed->root());
  Event line = event;
  line.payload = compact.take();
  return json::write_text(line);
}

namespace {

// The record's keys in its order, as the line readers below number them.
enum : std::size_t { k_at, k_kind, k_project, k_repository, k_session, k_label, k_by, k_summary, k_payload, k_other };

// `which` when `key`, of the word's length, is the word; else k_other.
template <std::size_t N>
std::size_t key_if(std::string_view key, const char (&word)[N], std::size_t which) {
  return std::memcmp(key.data(), word, N - 1) == 0 ? which : k_other;
}

// Which of the record's keys `key` is (k_other for a key the record does not have), told apart by
// its length and a byte and then compared whole.
std::size_t event_key(std::string_view key) {
  const auto is = [&](const auto& word, std::size_t which) { return key_if(key, word, which); };
  switch (key.size()) {
    case 2:
      return key[0] == 'a' ? is("at", k_at) : is("by", k_by);
    case 4:
      return is("kind", k_kind);
    case 5:
      return is("label", k_label);
    case 7:
      switch (key[1]) {
        case 'r':
          return is("project", k_project);
        case 'e':
          return is("session", k_session);
        case 'u':
          return is("summary", k_summary);
        case 'a':
          return is("payload", k_payload);
        default:
          return k_other;
      }
    case 10:
      return is("repository", k_repository);
    default:
      return k_other;
  }
}

constexpr unsigned k_required = 1u << k_at | 1u << k_kind | 1u << k_summary;

// A line as the log writes them, read straight from the reader's tokens into `event`, a new one:
// each key once, each value of its own type, `at`, `kind` and `summary` given. False for any other
// line (what `event` then holds is of no use), which the record's codec then reads and, where it
// refuses it, says why in its own words; what this reads, the codec reads the same.
bool read_plain_event_line(std::string_view line, Event& event) {
  json::Pull pull(line);
  json::Value value;
  if (!pull.value(value) || !value.is_object()) return false;
  unsigned seen = 0;
  std::string_view name;
  while (pull.next_member(name)) {
    const std::size_t key = event_key(name);
    if (key == k_other) {  // not the record's: passed over
      if (!pull.skip()) return false;
      continue;
    }
    if (seen & (1u << key)) return false;
    seen |= 1u << key;
    if (key == k_payload) {
      std::string& payload = event.payload.emplace();
      if (!pull.compact_value(payload, json::Keys::keep_repeated)) return false;
      if (payload == "null") event.payload.reset();
      continue;
    }
    if (!pull.value(value)) return false;
    if (key == k_at) {
      if (value.kind != json::Kind::unsigned_integer) return false;
      event.at = value.unsigned_value;
    } else if (key == k_kind || key == k_summary) {
      if (!value.is_string()) return false;
      (key == k_kind ? event.kind : event.summary) = std::string(value.string());
    } else {
      std::optional<std::string>* texts[] = {&event.project, &event.repository, &event.session, &event.label,
                                             &event.by};
      if (value.is_string())
        texts[key - k_project]->emplace(value.string());
      else if (!value.is_null())
        return false;
    }
  }
  return pull.finish() && (seen & k_required) == k_required;
}

// Past the key at `at` and its colon, when the key is quoted plain ASCII without an escape, which of
// the record's keys it is in `key`; else null.
const char* pass_written_key(const char* at, const char* end, std::size_t& key) {
  if (at == end || *at != '"') return nullptr;
  const char* const name = ++at;
  if (end - at >= 16) {
    at += json::detail::plain_bytes_of_chunk<true>(at);
  } else {
    while (at < end && *at != '"' && *at != '\\' && static_cast<unsigned char>(*at) >= 0x20 &&
           static_cast<unsigned char>(*at) < 0x80)
      ++at;
  }
  if (at == end || *at != '"') return nullptr;
  key = event_key(std::string_view(name, static_cast<std::size_t>(at - name)));
  ++at;
  if (at == end || *at != ':') return nullptr;
  return at + 1;
}

// Where a text of a line ends: just past its closing quote, null when it is not plain text with at
// most the short escapes (json::detail::pass_text); whether it holds an escape.
struct WrittenText {
  const char* past = nullptr;
  bool escaped = false;
};

// The text whose opening quote is just before `at`.
WrittenText scan_written_text(const char* at, const char* end) {
  WrittenText text;
  text.past = json::detail::pass_text<json::detail::Escapes::short_ones>(at, end, text.escaped);
  return text;
}

// The text that starts at `from`, scan_written_text having found it as `text`, made at its final
// size in `target`, an empty string or optional one: its bytes as they stand, or with its short
// escapes undone.
template <typename Target>
void set_written_text(Target& target, const char* from, const WrittenText& text) {
  const char* const close = text.past - 1;
  const auto size = static_cast<std::size_t>(close - from);
  if (!text.escaped) {
    if constexpr (std::is_same_v<Target, std::string>)
      target = std::string(from, size);
    else
      target.emplace(from, size);
    return;
  }
  std::string* out;
  if constexpr (std::is_same_v<Target, std::string>)
    out = &target;
  else
    out = &target.emplace();
  out->resize_and_overwrite(size, [&](char* into, std::size_t) {
    char* const start = into;
    while (from < close) {
      const char c = *from++;
      if (c != '\\') {
        *into++ = c;
        continue;
      }
      switch (const char e = *from++) {
        case 'b':
          *into++ = '\b';
          break;
        case 'f':
          *into++ = '\f';
          break;
        case 'n':
          *into++ = '\n';
          break;
        case 'r':
          *into++ = '\r';
          break;
        case 't':
          *into++ = '\t';
          break;
        default:  // the quote, the backslash and the slash stand for themselves
          *into++ = e;
      }
    }
    return static_cast<std::size_t>(into - start);
  });
}

// The record's keys quoted and with their colons, as the log writes them, in the order of the keys.
constexpr std::string_view k_quoted_keys[] = {
    "\"at\":",    "\"kind\":", "\"project\":", "\"repository\":", "\"session\":",
    "\"label\":", "\"by\":",   "\"summary\":", "\"payload\":"};

// The length of the record's key `which` quoted and with its colon when that stands at `at`, else 0:
// the log writes the keys in the record's order, so the one after the last is looked for first.
std::size_t quoted_key_length(std::size_t which, const char* at, const char* end) {
  if (which >= k_other) return 0;
  const std::string_view word = k_quoted_keys[which];
  return static_cast<std::size_t>(end - at) >= word.size() && std::memcmp(at, word.data(), word.size()) == 0
             ? word.size()
             : 0;
}

// A line as the log writes them, read in one walk over its bytes into `event`, a new one: a compact
// object whose keys hold no escape and only ASCII, each of the record's keys once (others passed
// over), `at` a whole number of at most nineteen digits, the texts with only the short escapes,
// `at`, `kind` and `summary` given. The payload is copied when it is compact but for fractions
// spelled longer (json::detail::append_compact_value), else written anew by the pull reader.
// False for any other line (what `event` then holds is of no use), which read_plain_event_line then
// reads; what this reads, that reads the same.
bool read_written_event_line(std::string_view line, Event& event) {
  const char* at = line.data();
  const char* const end = at + line.size();
  if (at == end || *at != '{') return false;
  ++at;
  unsigned seen = 0;
  std::size_t next = k_at;  // the key the log writes after the one read last
  std::optional<std::string>* const texts[] = {&event.project, &event.repository, &event.session, &event.label,
                                               &event.by};
  for (;;) {
    std::size_t key = next;
    if (const std::size_t taken = next < k_other ? quoted_key_length(next, at, end) : 0) {
      at += taken;
    } else {
      if (!(at = pass_written_key(at, end, key))) return false;
    }
    if (at == end) return false;
    if (key != k_other) next = key + 1;
    if (key == k_other) {
      json::Kind kind;
      // Inside the line's object, one level down.
      at = json::detail::pass_plain_value(at, end, json::k_max_depth - 1, kind);
    } else {
      if (seen & (1u << key)) return false;
      seen |= 1u << key;
      switch (key) {
        case k_at: {
          const char* const digits = at;
          std::uint64_t value = 0;
          while (at < end && *at >= '0' && *at <= '9') value = value * 10 + static_cast<unsigned>(*at++ - '0');
          const auto count = at - digits;
          if (count == 0 || count > 19 || (count > 1 && *digits == '0')) return false;
          event.at = value;
          break;
        }
        case k_kind:
        case k_summary: {
          if (*at != '"') return false;
          const WrittenText text = scan_written_text(at + 1, end);
          if (!text.past) return false;
          set_written_text(key == k_kind ? event.kind : event.summary, at + 1, text);
          at = text.past;
          break;
        }
        case k_payload: {
          const char* const from = at;
          std::string& payload = event.payload.emplace();
          if ((at = json::detail::append_compact_value(from, end, payload))) {
            if (payload == "null") event.payload.reset();
            break;
          }
          // Not in its compact text otherwise (an escape, white space): its end found by the plain
          // walk, one level down, and the value written anew.
          json::Kind kind;
          if (!(at = json::detail::pass_plain_value(from, end, json::k_max_depth - 1, kind))) return false;
          json::Pull payload_reader(std::string_view(from, static_cast<std::size_t>(at - from)));
          payload.clear();
          if (!payload_reader.compact_value(payload, json::Keys::keep_repeated)) return false;
          if (payload == "null") event.payload.reset();
          break;
        }
        default: {
          if (*at == '"') {
            const WrittenText text = scan_written_text(at + 1, end);
            if (!text.past) return false;
            set_written_text(*texts[key - k_project], at + 1, text);
            at = text.past;
          } else if (end - at >= 4 && std::memcmp(at, "null", 4) == 0) {
            at += 4;
          } else {
            return false;
          }
        }
      }
    }
    if (!at || at == end) return false;
    if (*at == '}') break;
    if (*at != ',') return false;
    ++at;
  }
  return at + 1 == end && (seen & k_required) == k_required;
}

}  // namespace

// The event is read where it is returned, not moved there from a reading of its own. A time the
// log cannot name a file or a day by is a damaged line's.
std::expected<Event, std::string> deserialize_event(std::string_view line) {
  std::expected<Event, std::string> event;
  if (!read_written_event_line(line, *event)) {
    event.emplace();
    if (!read_plain_event_line(line, *event)) event = json::read_text<Event>(line);
  }
  if (event && event->at > k_latest_event_time)
    event = std::unexpected("invalid value: integer `" + std::to_string(event->at) +
                            "`, expected a time before the year 10000");
  return event;
}

namespace {

// Whether a value of `kind` may stand under the record's `key`: `at` a whole number from 0 up,
// `kind` and `summary` texts, the other texts null or text, the payload and unknown keys any value.
bool kind_fits(std::size_t key, json::Kind kind) {
  switch (key) {
    case k_at:
      return kind == json::Kind::unsigned_integer;
    case k_kind:
    case k_summary:
      return kind == json::Kind::string;
    case k_payload:
    case k_other:
      return true;
    default:
      return kind == json::Kind::string || kind == json::Kind::null;
  }
}

// Whether the whole number whose text starts at `from` (white space before it allowed) is a time the
// log keeps.
bool kept_time(const char* from, const char* end) {
  while (from < end && (*from == ' ' || *from == '\t' || *from == '\n' || *from == '\r')) ++from;
  std::uint64_t value = 0;
  const auto [past, error] = std::from_chars(from, end, value);
  return error == std::errc{} && value <= k_latest_event_time;
}

// A line as the log writes them checked in one walk over its bytes: a compact object whose keys
// hold no escape and only ASCII, each of the record's keys once with a value of a kind that fits it
// (each value passed over as the pull reader passes over a plain one), `at`, `kind` and `summary`
// given. False for any other line, which the reader's check below then decides.
bool plainly_readable(std::string_view line) {
  const char* at = line.data();
  const char* const end = at + line.size();
  if (at == end || *at != '{') return false;
  ++at;
  unsigned seen = 0;
  for (;;) {
    std::size_t key;
    if (!(at = pass_written_key(at, end, key))) return false;
    json::Kind kind;
    const char* const value = at;
    // Inside the line's object, one level down.
    at = json::detail::pass_plain_value(at, end, json::k_max_depth - 1, kind);
    if (!at || !kind_fits(key, kind)) return false;
    if (key == k_at && !kept_time(value, at)) return false;
    if (key != k_other) {
      if (seen & (1u << key)) return false;
      seen |= 1u << key;
    }
    if (at == end) return false;
    if (*at == '}') break;
    if (*at != ',') return false;
    ++at;
  }
  return at + 1 == end && (seen & k_required) == k_required;
}

}  // namespace

// The same grammar as the record's reading, then its rules on the values' kinds alone: unknown keys
// passed over, a known key given twice refused, `at`, `kind` and `summary` there, each value of a
// kind that fits its key. A line as the log writes them is checked in one walk; any other is walked
// by the pull reader, values passed over without being kept.
bool event_line_readable(std::string_view line) {
  if (plainly_readable(line)) return true;
  json::Pull pull(line);
  json::Value value;
  if (!pull.value(value) || !value.is_object()) return false;
  unsigned seen = 0;
  std::string_view name;
  while (pull.next_member(name)) {
    const std::size_t key = event_key(name);
    json::Kind kind;
    if (key == k_at) {
      json::Value at;
      if (!pull.value(at) || !pull.skip_content(at)) return false;
      kind = at.kind;
      if (kind == json::Kind::unsigned_integer && at.unsigned_value > k_latest_event_time) return false;
    } else if (!pull.skip(kind)) {
      return false;
    }
    if (key == k_other) continue;
    if (seen & (1u << key)) return false;
    seen |= 1u << key;
    if (!kind_fits(key, kind)) return false;
  }
  return pull.finish() && (seen & k_required) == k_required;
}

namespace {

// What the person is told of one of the log's files that was there but could not be used, once it
// is kept as `aside`.
std::string kept_aside_notice(const stdfs::path& file, std::string_view reason, const stdfs::path& aside) {
  return text::path_text(file) + " could not be read (" + std::string(reason) + "). It is kept as " +
         text::path_text(aside) + ".";
}

}  // namespace

EventLog::EventLog(stdfs::path file, EventLogLimits limits) : file_(std::move(file)), limits_(limits) {}

void EventLog::set_problem(std::string text) {
  if (auto problem = problem_.lock()) **problem = std::move(text);
}

// Under the file lock: rotates a full file, then appends. Answers the error of a step that failed.
std::optional<std::string> EventLog::append_line(const std::string& line) {
  if (file_.has_parent_path()) {
    std::error_code error;
    stdfs::create_directories(file_.parent_path(), error);
    if (error) return text::os_error_text(error);
  }
  // Its other name may be anywhere: the file is set aside as one that cannot be read is, before it
  // is rotated or appended to, and the line begins a file of one name. Where it cannot be moved,
  // the append refuses it.
  if (morvik::fs::has_second_name(file_)) {
    if (auto aside = morvik::fs::set_aside(file_))
      set_problem(kept_aside_notice(file_, morvik::fs::k_second_name_reason, *aside));
  }
  struct stat current;
  if (::stat(file_.c_str(), &current) == 0 && current.st_size > 0 &&
      static_cast<std::uint64_t>(current.st_size) + line.size() + 1 > limits_.file_bytes) {
    const std::uint64_t first = first_event_time(file_).value_or(unix_seconds(real_clock().wall_now()));
    const stdfs::path rotated = next_event_log_path(file_, first);
    if (const auto error = morvik::fs::rename_no_replace(file_, rotated)) return text::os_error_text(error);
    if (auto trimmed = trim_event_log(file_, limits_.total_bytes)) set_problem(std::move(*trimmed));
  }
  if (auto appended = morvik::fs::append_to_file(file_, line + "\n", {.mode = 0666}); !appended)
    return std::move(appended.error().reason);
  return std::nullopt;
}

void EventLog::record(const Event& event) {
  const std::optional<std::string> line = serialize_event(event);
  if (!line) return;

  std::optional<std::string> failure;
  if (off_file_) {
    // The file could not be read at start-up nor moved aside: its problem stands for this run.
  } else if (auto held = file_lock_.lock()) {
    failure = append_line(*line);
  } else {
    failure = "the log is unavailable";
  }
  if (failure) {
    set_problem(text::lossy_utf8(file_.string()) + " could not be written (" + *failure +
                "); what happened is shown this run only.");
  }

  const auto picked = subscribers_of(event.kind);
  if (auto recent = recent_.lock()) {
    Window& window = **recent;
    window.events.push_back(event);
    window.bytes += event_bytes(event);
    window.keep_within_limits();
  }
  for (const auto& callback : picked) (*callback)(event);
}

std::vector<std::shared_ptr<const std::function<void(const Event&)>>> EventLog::subscribers_of(
    const std::string& kind) const {
  std::vector<std::shared_ptr<const std::function<void(const Event&)>>> picked;
  if (auto subscribers = subscribers_.lock()) {
    for (const Subscriber& s : **subscribers) {
      if (s.kinds.empty() || std::find(s.kinds.begin(), s.kinds.end(), kind) != s.kinds.end()) {
        picked.push_back(s.callback);
      }
    }
  }
  return picked;
}

void EventLog::tell(const Event& event) {
  for (const auto& callback : subscribers_of(event.kind)) (*callback)(event);
}

std::uint64_t EventLog::subscribe(std::vector<std::string> kinds, std::function<void(const Event&)> callback) {
  const std::uint64_t id = next_subscriber_.fetch_add(1);
  auto shared = std::make_shared<const std::function<void(const Event&)>>(std::move(callback));
  if (auto subscribers = subscribers_.lock()) (*subscribers)->push_back({id, std::move(kinds), std::move(shared)});
  return id;
}

std::vector<Event> EventLog::recent() const {
  if (auto recent = recent_.lock()) return (*recent)->events;
  return {};
}

EventsSince EventLog::since_position(std::uint64_t position) const {
  auto recent = recent_.lock();
  if (!recent) return {{}, position};
  const Window& window = **recent;
  EventsSince since{{}, window.fell_out + window.events.size()};
  const std::uint64_t first = std::max(position, window.fell_out) - window.fell_out;
  if (first < window.events.size())
    since.events.assign(window.events.begin() + static_cast<std::ptrdiff_t>(first), window.events.end());
  return since;
}

std::uint64_t EventLog::fell_out() const {
  if (auto recent = recent_.lock()) return (*recent)->fell_out;
  return 0;
}

void EventLog::remember(std::vector<Event> earlier, std::uint64_t fell_out_before) {
  auto recent = recent_.lock();
  if (!recent) return;
  Window& window = **recent;
  window.fell_out += fell_out_before;
  earlier.insert(earlier.end(), std::make_move_iterator(window.events.begin()),
                 std::make_move_iterator(window.events.end()));
  window.events = std::move(earlier);
  window.bytes = 0;
  for (const Event& event : window.events) window.bytes += event_bytes(event);
  window.keep_within_limits();
}

void EventLog::Window::keep_within_limits() {
  std::size_t drop = 0;
  while (events.size() - drop > 1 && (events.size() - drop > k_kept_in_memory || bytes > k_kept_bytes_in_memory)) {
    bytes -= event_bytes(events[drop]);
    ++drop;
  }
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(drop));
  fell_out += drop;
}

std::size_t event_bytes(const Event& event) {
  std::size_t bytes = sizeof(Event) + event.kind.size() + event.summary.size();
  for (const auto* text : {&event.project, &event.repository, &event.session, &event.label, &event.by, &event.payload})
    if (*text) bytes += (*text)->size();
  return bytes;
}

std::optional<std::string> EventLog::problem() const {
  if (auto problem = problem_.lock()) return **problem;
  return std::nullopt;
}

std::vector<Event> events_since(const EventLog& log, std::uint64_t since,
                                const std::function<bool(const Event&)>& filter) {
  std::vector<Event> all = log.recent();
  std::erase_if(all, [&](const Event& e) { return e.at < since || (filter && !filter(e)); });
  return all;
}

namespace {

// What start-up reads back: the newest events, how many older ones left the window, the lines
// passed by, and the notices in the order they were made.
struct ReadBack {
  std::vector<Event> events;
  std::uint64_t fell_out = 0;
  std::size_t unreadable_lines = 0;
  std::vector<std::string> notices;
  bool keep_off_file = false;
};

// Every line of `text` that is not blank, without its line end.
void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!text::trim_white_space(line).empty()) lines.push_back(line);
  }
}

// Runs `work(0)` … `work(parts - 1)`, the first here and the others each on a thread of its own;
// a part whose thread cannot be had is done here too.
template <typename Work>
void run_in_parts(std::size_t parts, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  for (std::size_t n = 1; n < parts; ++n) {
    try {
      threads.emplace_back([&work, n] { work(n); });
    } catch (const std::system_error&) {
      work(n);
    }
  }
  if (parts > 0) work(0);
  for (std::thread& thread : threads) thread.join();
}

// A piece of one of the log's texts, cut just after a line feed, and what its own thread found in
// it: whether it is UTF-8 throughout (no character's bytes hold a line feed, so each piece is whole
// characters), its lines that are not blank, and how many of those read by the record's rules. The
// last slice's thread also reads its newest lines into events, as many as are kept in memory, and
// checks only the lines before them.
struct Slice {
  std::size_t text = 0;  // which of the texts it is cut from
  std::string_view bytes;
  bool utf8 = false;
  std::vector<std::string_view> lines;
  std::size_t readable = 0;
  std::vector<Event> newest;  // newest first
};

constexpr std::size_t k_bytes_per_slice = std::size_t{1} << 20;

// The texts cut into slices, a long text into up to eight of about a mebibyte or more each, so that
// a log of hundreds of thousands of lines is checked on a few threads at once and does not hold
// start-up up for long.
std::vector<Slice> slices_of(const std::vector<std::string>& texts) {
  constexpr std::size_t k_most_slices = 8;
  const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::vector<Slice> slices;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string_view text = texts[t];
    const std::size_t parts =
        std::max<std::size_t>(1, std::min({text.size() / k_bytes_per_slice, k_most_slices, threads}));
    std::size_t from = 0;
    for (std::size_t n = 1; n < parts && from < text.size(); ++n) {
      const std::size_t feed = text.find('\n', std::max(from, text.size() / parts * n));
      if (feed == std::string_view::npos) break;
      slices.push_back({t, text.substr(from, feed + 1 - from)});
      from = feed + 1;
    }
    slices.push_back({t, text.substr(from)});
  }
  return slices;
}

// Checks every slice, each on a thread of its own when there is more than one slice's worth of
// bytes: its bytes for UTF-8, then (when they are) its lines.
void check_slices(std::vector<Slice>& slices) {
  const auto check = [&slices](std::size_t n) {
    Slice& slice = slices[n];
    slice.utf8 = text::is_valid_utf8(slice.bytes);
    if (!slice.utf8) return;
    split_lines(slice.bytes, slice.lines);
    std::size_t older = slice.lines.size();
    if (n + 1 == slices.size()) {
      for (; older > 0 && slice.newest.size() < EventLog::k_kept_in_memory; --older) {
        if (auto event = deserialize_event(slice.lines[older - 1])) slice.newest.push_back(std::move(*event));
      }
    }
    slice.readable = slice.newest.size() + static_cast<std::size_t>(std::ranges::count_if(
                                               std::span(slice.lines).first(older), event_line_readable));
  };
  std::size_t bytes = 0;
  for (const Slice& slice : slices) bytes += slice.bytes.size();
  if (bytes >= k_bytes_per_slice) return run_in_parts(slices.size(), check);
  for (std::size_t n = 0; n < slices.size(); ++n) check(n);
}

// Reads the newest lines of the slices kept into events until k_kept_in_memory of them read (those
// the last slice's thread read already, when its text is kept); every other line that reads counts
// as fallen out. A line reads as an event exactly when the check the slices made finds it readable.
void take_lines(std::vector<Slice>& slices, const std::vector<bool>& kept, ReadBack& back) {
  std::size_t lines = 0, readable = 0;
  for (const Slice& slice : slices) {
    if (!kept[slice.text]) continue;
    lines += slice.lines.size();
    readable += slice.readable;
  }
  std::vector<Event> newest;
  auto slice = slices.rbegin();
  if (slice != slices.rend() && kept[slice->text]) {
    newest = std::move(slice->newest);
    ++slice;
  }
  for (; slice != slices.rend() && newest.size() < EventLog::k_kept_in_memory; ++slice) {
    if (!kept[slice->text]) continue;
    for (auto line = slice->lines.rbegin(); line != slice->lines.rend() && newest.size() < EventLog::k_kept_in_memory;
         ++line) {
      if (auto event = deserialize_event(*line)) newest.push_back(std::move(*event));
    }
  }
  back.fell_out += readable - std::min(readable, newest.size());
  back.unreadable_lines += lines - readable;
  std::reverse(newest.begin(), newest.end());
  back.events = std::move(newest);
}

// The notice for one of the log's files that is there but cannot be used, which is moved aside so
// that neither the log's appends nor its trimming can touch it; `current` tells whether the log must
// keep off its file when that move fails.
std::string unusable_file(const stdfs::path& file, std::string_view reason, bool current, ReadBack& back) {
  auto aside = morvik::fs::set_aside(file);
  if (aside) return kept_aside_notice(file, reason, *aside);
  back.keep_off_file = back.keep_off_file || current;
  return text::path_text(file) + " could not be read (" + std::string(reason) +
         "). It could not be set aside either (" + text::os_error_text(aside.error()) + ")" +
         (current ? "; nothing is written to it this run." : ".");
}

// Reads one of the log's files whole, as bytes: whether they are UTF-8 is told once they are
// checked in slices. Answers them, none when the file is missing or could not be used (its notice
// made); a file with a second name is one that cannot be used.
std::optional<std::string> read_log_file(const stdfs::path& file, bool current, ReadBack& back) {
  auto bytes = morvik::fs::read_log_bytes(file, morvik::fs::k_state_file_limit);
  if (bytes) return std::move(*bytes);
  if (bytes.error().kind == morvik::fs::ReadError::Kind::missing) return std::nullopt;
  back.notices.push_back(unusable_file(file, bytes.error().reason, current, back));
  return std::nullopt;
}

}  // namespace

std::shared_ptr<EventLog> open_event_log(const stdfs::path& file, EventLogLimits limits) {
  ReadBack back;
  const stdfs::path earlier = earlier_log_path(file);
  std::error_code error;
  if (stdfs::is_regular_file(stdfs::symlink_status(earlier, error))) {
    // Its time: that of its first event, else its last write, else now.
    const stdfs::path renamed = next_event_log_path(file, first_event_time(earlier).value_or([&] {
      struct stat info;
      if (::stat(earlier.c_str(), &info) != 0 || info.st_mtime < 0) return unix_seconds(real_clock().wall_now());
      return static_cast<std::uint64_t>(info.st_mtime);
    }()));
    if (const auto failed = morvik::fs::rename_no_replace(earlier, renamed)) {
      back.notices.push_back(text::path_text(earlier) + " could not be renamed to " + text::path_text(renamed) +
                             " yet (" + text::os_error_text(failed) +
                             "); it is read as it is, and renamed when the IDE next opens.");
    }
  }
  if (auto trimmed = trim_event_log(file, limits.total_bytes)) back.notices.push_back(std::move(*trimmed));

  // The newest rotated file, then the current one: each file's text with where its notice goes,
  // should its bytes not be UTF-8, among those made as the files were read.
  const std::vector<stdfs::path> rotated = event_log_files(file);
  struct Read {
    stdfs::path file;
    bool current;
    std::size_t notice_at;
  };
  std::vector<std::string> texts;
  std::vector<Read> reads;
  const auto read = [&](const stdfs::path& path, bool current) {
    if (auto text = read_log_file(path, current, back)) {
      texts.push_back(std::move(*text));
      reads.push_back({path, current, back.notices.size()});
    }
  };
  if (!rotated.empty()) read(rotated.back(), false);
  read(file, true);
  std::vector<Slice> slices = slices_of(texts);
  check_slices(slices);
  std::vector<bool> kept(texts.size(), true);
  for (const Slice& slice : slices) kept[slice.text] = kept[slice.text] && slice.utf8;
  // A text that is not UTF-8 is not read at all: its file is set aside, the later file's notice
  // put in first so that the earlier one's place stays where it was.
  for (std::size_t t = texts.size(); t-- > 0;) {
    if (kept[t]) continue;
    std::string notice = unusable_file(reads[t].file, morvik::fs::k_not_utf8_reason, reads[t].current, back);
    back.notices.insert(back.notices.begin() + static_cast<std::ptrdiff_t>(reads[t].notice_at), std::move(notice));
  }
  take_lines(slices, kept, back);
  if (back.unreadable_lines > 0) {
    back.notices.push_back(std::to_string(back.unreadable_lines) + " line(s) of " + text::path_text(file) +
                           " could not be read and were passed by; the file is untouched.");
  }

  auto log = std::make_shared<EventLog>(file, limits);
  log->remember(std::move(back.events), back.fell_out);
  if (!back.notices.empty()) {
    std::string notice;
    for (const std::string& n : back.notices) notice += (notice.empty() ? "" : " ") + n;
    log->set_problem(std::move(notice));
  }
  if (back.keep_off_file) log->keep_off_file();
  return log;
}

}  // namespace morvik::ide
