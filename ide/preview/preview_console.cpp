/*
 * Turns a page's DevTools events into text lines, holds the newest of them and answers readers who
 * ask what is new. The collector loop blocks its thread while the event channel is open, makes a
 * line of each console or exception event and stores it in the shared PageConsole. A reader on
 * another thread copies the lines held there and uses the running count to work out which of them
 * the caller has already seen.
 */
#include "ide/preview/preview_console.hpp"

#include <limits>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

namespace {

constexpr std::size_t k_line_characters = 500;

// The pointer leads into `object`, so it is good only while that object lives unchanged. A value
// that is not an object reads as having no members.
const cdp::Json* member(const cdp::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string string_member(const cdp::Json& object, std::string_view key) {
  const cdp::Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Pushing before trimming keeps the newest lines: the 201st pushes out the first. When the lock is
// poisoned the line is dropped.
void keep_in(sync::Poisonable<std::deque<std::string>>& buffer, const std::string& line) {
  auto lines = buffer.lock();
  if (!lines) return;
  (*lines)->push_back(line);
  while ((*lines)->size() > k_console_kept) (*lines)->pop_front();
}

}  // namespace

// A character is counted at its first byte, so the cut never splits one: with n = 2, "aéb" is cut
// at byte 3, where its third character starts, and "aé" remains.
std::string cut_to_characters(std::string text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (morvik::text::is_utf8_continuation(text[i])) continue;
    if (count++ == n) {
      text.resize(i);
      break;
    }
  }
  return text;
}

const json::Record<ConsoleAnswer>& json_codec(json::Tag<ConsoleAnswer>) {
  static const auto codec = json::Record<ConsoleAnswer>("ConsoleAnswer")
                                .field("lines", &ConsoleAnswer::lines)
                                .field("upto", &ConsoleAnswer::upto)
                                .field("whole", &ConsoleAnswer::whole)
                                .field("kept", &ConsoleAnswer::kept);
  return codec;
}

// Gives one text per array element, even an empty one, so arguments keep their places.
std::vector<std::string> remote_object_texts(const cdp::Json& objects) {
  std::vector<std::string> texts;
  if (!objects.is_array()) return texts;
  for (const cdp::Json& object : objects) {
    const cdp::Json* value = member(object, "value");
    if (value && value->is_string()) {
      texts.push_back(value->get<std::string>());
      continue;
    }
    texts.push_back(string_member(object, "description"));
  }
  return texts;
}

std::string uncaught_text(const cdp::Json& params) {
  const cdp::Json* details = member(params, "exceptionDetails");
  const cdp::Json* exception = details ? member(*details, "exception") : nullptr;
  const cdp::Json* description = exception ? member(*exception, "description") : nullptr;
  if (description && description->is_string()) return "uncaught: " + description->get<std::string>();
  const cdp::Json* text = details ? member(*details, "text") : nullptr;
  if (text && text->is_string()) return "uncaught: " + text->get<std::string>();
  return "uncaught: an error";
}

std::optional<std::string> console_line(const cdp::CdpEvent& event) {
  std::string line;
  if (event.method == "Runtime.exceptionThrown") {
    line = uncaught_text(event.params);
  } else if (event.method == "Runtime.consoleAPICalled") {
    const cdp::Json* type = member(event.params, "type");
    // A missing type reads as "log", so the arguments "a" and "b" give "log: a b". This prefix
    // counts towards the character limit.
    line = (type && type->is_string() ? type->get<std::string>() : std::string("log")) + ":";
    const cdp::Json* args = member(event.params, "args");
    const auto texts = remote_object_texts(args ? *args : cdp::Json());
    line += " ";
    for (std::size_t i = 0; i < texts.size(); ++i) line += (i ? " " : "") + texts[i];
  } else {
    return std::nullopt;
  }
  // Page text is outside input: what is not UTF-8 is replaced before it is cut.
  return cut_to_characters(text::lossy_utf8(line), k_line_characters);
}

void keep_console_line(PageConsole& console, std::string line) {
  keep_in(console.lines_a, line);
  keep_in(console.lines, line);
  if (auto count = console.count.lock()) ++**count;
}

void collect_page_console(cdp::CdpEventReceiver events, PageConsole& console) {
  console.handled.store(events.position());
  for (;;) {
    auto event = events.recv();
    // A burst that outran the collector costs the lines it missed, not the console for good.
    if (!event && event.error().kind == sync::BroadcastStop::Kind::lagged) {
      console.handled.store(events.position());
      continue;
    }
    if (!event) {
      console.handled.store(std::numeric_limits<std::uint64_t>::max());
      return;
    }
    if (auto line = console_line(*event)) keep_console_line(console, std::move(*line));
    // Stored after the line is kept, so whoever sees this position finds the line already in the
    // buffers.
    console.handled.store(events.position());
  }
}

ConsoleAnswer read_page_console(PageConsole& console, std::optional<std::uint64_t> since) {
  ConsoleAnswer answer;
  std::vector<std::string> lines;
  if (auto held = console.lines.lock()) lines.assign((*held)->begin(), (*held)->end());
  if (auto count = console.count.lock()) answer.upto = **count;
  const std::uint64_t n = lines.size();
  // Lines are numbered from 0 as they are made, and `first` is the number of the oldest one held:
  // 250 made and 200 held gives 50.
  const std::uint64_t first = answer.upto > n ? answer.upto - n : 0;
  // With `first` at 50, a `since` of 30 asks for lines already dropped, and one above `upto` does
  // not fit this console's count. Both get the whole buffer.
  if (!since || *since > answer.upto || *since < first) {
    answer.lines = std::move(lines);
    return answer;
  }
  // With `first` at 50, a `since` of 240 skips 190 lines and answers the last 10; a `since` of 250
  // skips all 200 and answers none.
  const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(*since - first, n));
  answer.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end());
  answer.whole = false;
  return answer;
}

}  // namespace morvik::ide
