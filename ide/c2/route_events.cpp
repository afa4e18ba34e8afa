#include "ide/c2/route_events.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/json/nlohmann.hpp"
#include "common/json/pull.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t k_summary_limit = 200;

// Whether `text` is `word`: the lengths first, then the bytes in one compare of a size known here,
// which the compiler writes out where comparing two views calls memcmp.
template <std::size_t N>
bool is(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

// The first line of `text`, cut to the summary's length at a character's start.
std::string first_line(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.size() > k_summary_limit) {
    std::size_t end = k_summary_limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "\u2026";
  }
  return std::string(text);
}

}  // namespace

const json::Value& route_member(const json::Value& object, std::string_view key) {
  static const json::Value none;
  const json::Value* found = object.is_object() ? object.find(key) : nullptr;
  return found ? *found : none;
}

std::string_view route_text(const json::Value& object, std::string_view key) {
  const json::Value& found = route_member(object, key);
  return found.is_string() ? found.string() : std::string_view();
}

Json route_free_value(const json::Value& object, std::string_view key) {
  const json::Value* found = object.is_object() ? object.find(key) : nullptr;
  return found ? json::to_ordered(*found) : Json::object();
}

namespace {

// The members of a tool's input that the events show, in this order: the paths it names first.
constexpr std::array<std::string_view, 7> k_input_keys = {"file_path", "notebook_path", "path", "description",
                                                          "command",   "pattern",       "url"};
using SummaryOrder = std::array<std::size_t, 7>;
// The order in which they stand for the call in its summary: what the agent says it does first.
constexpr SummaryOrder k_summary_order = {3, 4, 0, 1, 2, 5, 6};
// For a request to use the tool, what it would do first: the command, the paths, the pattern or
// address, and what the agent says of it only when the input names none of them.
constexpr SummaryOrder k_request_order = {4, 0, 1, 2, 5, 6, 3};

c2::ToolCall tool_call_of(std::string id, std::string tool, const std::array<std::string_view, 7>& said,
                          json::Raw input_text, const SummaryOrder& order = k_summary_order) {
  c2::ToolCall call;
  call.id = std::move(id);
  call.tool = std::move(tool);
  call.input = std::move(input_text);
  for (std::size_t k = 0; k < 3; ++k)
    if (!said[k].empty()) call.paths.emplace_back(said[k]);
  std::string_view summary;
  for (const std::size_t k : order)
    if (summary = said[k]; !summary.empty()) break;
  call.summary = first_line(summary.empty() ? std::string_view(call.tool) : summary);
  return call;
}

}  // namespace

c2::ToolCall route_tool_call(std::string id, std::string tool, const json::Value& input, json::Raw input_text) {
  std::array<std::string_view, 7> said;
  for (std::size_t k = 0; k < said.size(); ++k) said[k] = route_text(input, k_input_keys[k]);
  return tool_call_of(std::move(id), std::move(tool), said, std::move(input_text));
}

c2::PermissionRequest route_tool_request(std::string tool, const json::Value& input) {
  std::array<std::string_view, 7> said;
  for (std::size_t k = 0; k < said.size(); ++k) said[k] = route_text(input, k_input_keys[k]);
  c2::ToolCall call = tool_call_of({}, std::move(tool), said, {}, k_request_order);
  c2::PermissionRequest request;
  request.tool = std::move(call.tool);
  request.summary = std::move(call.summary);
  request.paths = std::move(call.paths);
  const auto chosen = std::ranges::find_if(k_request_order, [&](std::size_t k) { return !said[k].empty(); });
  if (chosen == k_request_order.end()) return request;
  // A command of several lines is shown by its first: the mark says that more would run.
  const std::string_view text = said[*chosen];
  if (const std::size_t end = text.find('\n'); end != std::string_view::npos &&
                                               text.find_first_not_of(" \t\r\n", end) != std::string_view::npos &&
                                               !request.summary.ends_with("\u2026"))
    request.summary += " \u2026";
  constexpr std::size_t k_description = 3;
  if (*chosen != k_description) request.why = first_line(said[k_description]);
  return request;
}

namespace {

// A tool call from the compact text of its input (`{}` when it gave none), which is kept as it
// stands: its summary and paths are read from that text.
c2::ToolCall tool_call_of_compact(std::string id, std::string tool, std::string_view compact) {
  std::array<std::string_view, 7> said;
  std::array<std::string, 7> held;  // the texts that held escapes
  if (compact.empty()) compact = "{}";
  json::Pull pull(compact);
  json::Value value;
  std::string_view key;
  if (pull.value(value) && value.is_object()) {
    while (pull.next_member(key)) {
      const auto k = static_cast<std::size_t>(std::ranges::find(k_input_keys, key) - k_input_keys.begin());
      if (k == k_input_keys.size()) {
        if (!pull.skip()) break;
        continue;
      }
      if (!pull.value(value)) break;
      said[k] = {};
      if (value.is_string()) {
        said[k] = value.string();
        if (pull.escaped()) said[k] = held[k].assign(value.string());
      } else if (!pull.skip_content(value)) {
        break;
      }
    }
  }
  return tool_call_of(std::move(id), std::move(tool), said, json::Raw{std::string(compact)});
}

}  // namespace

c2::ToolCall route_tool_call(std::string id, std::string tool, std::string_view input_text) {
  std::string compact;
  if (!input_text.empty()) {
    json::Pull whole(input_text);
    if (!whole.compact_value(compact, json::Keys::last_wins)) compact.clear();
  }
  return tool_call_of_compact(std::move(id), std::move(tool), compact);
}

std::optional<json::Document> read_route_line(std::string_view text) {
  json::Document document = json::parse_partial(text, json::Keys::last_wins);
  if (document.has_error()) return std::nullopt;
  return document;
}

namespace {

// A text of the line read from its tokens: a view of the line, or of a copy when it held escapes.
class LineText {
 public:
  // The value the reader read last: a string is taken, any other value leaves the text empty.
  void take(const json::Pull& pull, const json::Value& value) {
    view_ = {};
    own_ = false;
    if (!value.is_string()) return;
    own_ = pull.escaped();
    if (own_)
      held_.assign(value.string());
    else
      view_ = value.string();
  }
  std::string_view view() const { return own_ ? std::string_view(held_) : view_; }
  void clear() {
    view_ = {};
    own_ = false;
  }

 private:
  std::string_view view_;
  std::string held_;
  bool own_ = false;
};

// Reads the value that follows into `out` as route_text would: the string, else empty.
bool read_text(json::Pull& pull, LineText& out) {
  json::Value value;
  if (!pull.value(value)) return false;
  out.take(pull, value);
  return pull.skip_content(value);
}

// Reads the value that follows as a count: a whole number from 0 up, else 0.
bool read_count(json::Pull& pull, std::uint64_t& out) {
  json::Value value;
  if (!pull.value(value)) return false;
  out = value.kind == json::Kind::unsigned_integer ? value.unsigned_value : 0;
  return pull.skip_content(value);
}

// Reads the value that follows as a flag: true only for `true`.
bool read_true(json::Pull& pull, bool& out) {
  json::Value value;
  if (!pull.value(value)) return false;
  out = value.kind == json::Kind::boolean && value.boolean_value;
  return pull.skip_content(value);
}

// Reads the object that follows member by member, handing each key to `member` (which reads its
// value); any other value is passed over. `opened` says whether it was an object.
template <class Member>
bool read_members(json::Pull& pull, bool& opened, Member&& member) {
  json::Value value;
  if (!pull.value(value)) return false;
  opened = value.is_object();
  if (!opened) return pull.skip_content(value);
  std::string_view key;
  while (pull.next_member(key))
    if (!member(key)) return false;
  return !pull.failed();
}

// Reads the array that follows element by element (`element` reads each); any other value is
// passed over.
template <class Element>
bool read_elements(json::Pull& pull, Element&& element) {
  json::Value value;
  if (!pull.value(value)) return false;
  if (!value.is_array()) return pull.skip_content(value);
  while (pull.next_element())
    if (!element()) return false;
  return !pull.failed();
}

// One block of a message's content, with what any of its types reads.
struct Block {
  LineText type, text, thinking, id, name, tool_use_id;
  bool is_error = false;
  std::string input;   // the compact text of a tool's input; empty when it gave none
  std::string result;  // the first line of a tool result's content
  void clear() {
    for (LineText* t : {&type, &text, &thinking, &id, &name, &tool_use_id}) t->clear();
    is_error = false;
    input.clear();
    result.clear();
  }
};

// The first line of a tool result's content: of a text as it stands, or of the texts of its text
// blocks one a line.
bool read_result_content(json::Pull& pull, std::string& out) {
  out.clear();
  json::Value value;
  if (!pull.value(value)) return false;
  if (value.is_string()) {
    out = first_line(value.string());
    return true;
  }
  if (!value.is_array()) return pull.skip_content(value);
  LineText type, text;
  while (pull.next_element()) {
    type.clear();
    text.clear();
    bool object = false;
    const bool read = read_members(pull, object, [&](std::string_view key) {
      if (is(key, "type")) return read_text(pull, type);
      if (is(key, "text")) return read_text(pull, text);
      return pull.skip();
    });
    if (!read) return false;
    if (!is(type.view(), "text")) continue;
    if (!out.empty()) out += '\n';
    out += text.view();
  }
  out = first_line(out);
  return !pull.failed();
}

bool read_block(json::Pull& pull, Block& block) {
  bool object = false;
  return read_members(pull, object, [&](std::string_view key) {
    if (is(key, "type")) return read_text(pull, block.type);
    if (is(key, "text")) return read_text(pull, block.text);
    if (is(key, "thinking")) return read_text(pull, block.thinking);
    if (is(key, "id")) return read_text(pull, block.id);
    if (is(key, "name")) return read_text(pull, block.name);
    if (is(key, "tool_use_id")) return read_text(pull, block.tool_use_id);
    if (is(key, "is_error")) return read_true(pull, block.is_error);
    if (is(key, "content")) return read_result_content(pull, block.result);
    // Read once, as its compact text: the summary and paths are read from that text.
    if (is(key, "input")) return pull.compact_value(block.input, json::Keys::last_wins);
    return pull.skip();
  });
}

// What the route reads of a line, its blocks kept from line to line for their room.
struct LineRead {
  LineText type, subtype, result;
  std::vector<Block> blocks;
  std::size_t block_count = 0;
  bool usage_given = false;
  std::uint64_t input_tokens = 0, cache_creation = 0, cache_read = 0, output_tokens = 0;
  std::uint64_t duration_ms = 0;
  bool is_error = false;

  void clear() {
    type.clear();
    subtype.clear();
    result.clear();
    block_count = 0;
    usage_given = false;
    input_tokens = cache_creation = cache_read = output_tokens = duration_ms = 0;
    is_error = false;
  }
  Block& next_block() {
    if (block_count == blocks.size()) blocks.emplace_back();
    Block& block = blocks[block_count++];
    block.clear();
    return block;
  }
};

bool read_message(json::Pull& pull, LineRead& line) {
  line.block_count = 0;
  bool object = false;
  return read_members(pull, object, [&](std::string_view key) {
    if (key != "content") return pull.skip();
    line.block_count = 0;
    return read_elements(pull, [&] { return read_block(pull, line.next_block()); });
  });
}

bool read_usage(json::Pull& pull, LineRead& line) {
  line.input_tokens = line.cache_creation = line.cache_read = line.output_tokens = 0;
  return read_members(pull, line.usage_given, [&](std::string_view key) {
    if (is(key, "input_tokens")) return read_count(pull, line.input_tokens);
    if (is(key, "cache_creation_input_tokens")) return read_count(pull, line.cache_creation);
    if (is(key, "cache_read_input_tokens")) return read_count(pull, line.cache_read);
    if (is(key, "output_tokens")) return read_count(pull, line.output_tokens);
    return pull.skip();
  });
}

// Reads the whole line; false when it is not JSON.
bool read_line(std::string_view text, LineRead& line, bool& object) {
  json::Pull pull(text);
  const bool read = read_members(pull, object, [&](std::string_view key) {
    if (is(key, "type")) return read_text(pull, line.type);
    if (is(key, "subtype")) return read_text(pull, line.subtype);
    if (is(key, "message")) return read_message(pull, line);
    if (is(key, "usage")) return read_usage(pull, line);
    if (is(key, "duration_ms")) return read_count(pull, line.duration_ms);
    if (is(key, "is_error")) return read_true(pull, line.is_error);
    if (is(key, "result")) return read_text(pull, line.result);
    return pull.skip();
  });
  return read && pull.finish();
}

void assistant_events(LineRead& line, std::vector<C2Kind>& events) {
  for (std::size_t b = 0; b < line.block_count; ++b) {
    const Block& block = line.blocks[b];
    const std::string_view type = block.type.view();
    if (is(type, "text")) {
      if (const std::string_view said = block.text.view(); !said.empty())
        events.emplace_back(c2::Message{MessageRole::agent, std::string(said), MessageState::delivered, {}});
    } else if (is(type, "thinking")) {
      if (const std::string_view thought = block.thinking.view(); !thought.empty())
        events.emplace_back(c2::ReasoningSummary{std::string(thought)});
    } else if (is(type, "tool_use")) {
      events.emplace_back(
          tool_call_of_compact(std::string(block.id.view()), std::string(block.name.view()), block.input));
    }
  }
}

void user_events(LineRead& line, std::vector<C2Kind>& events) {
  for (std::size_t b = 0; b < line.block_count; ++b) {
    Block& block = line.blocks[b];
    if (!is(block.type.view(), "tool_result")) continue;
    events.emplace_back(
        c2::ToolResult{std::string(block.tool_use_id.view()), !block.is_error, std::move(block.result)});
  }
}

void result_events(const LineRead& line, std::vector<C2Kind>& events) {
  c2::TurnUsage usage;
  if (line.usage_given) {
    InputParts parts{line.input_tokens, line.cache_creation, line.cache_read};
    usage.tokens =
        Knowable<KnownTokens>::of({parts.fresh + parts.cache_write + parts.cache_read, line.output_tokens, parts});
  } else {
    usage.tokens = Knowable<KnownTokens>::not_known("Claude Code did not say what the turn used.");
  }
  usage.seconds = line.duration_ms / 1000;
  events.emplace_back(std::move(usage));
  if (line.is_error) {
    const std::string_view said = line.result.view();
    events.emplace_back(c2::Error{std::string(line.subtype.view()),
                                  said.empty() ? "Claude Code ended the turn with an error." : std::string(said),
                                  false});
  }
}

}  // namespace

RouteLine route_line_events(std::string_view text, std::vector<C2Kind>& events) {
  thread_local LineRead line;
  line.clear();
  bool object = false;
  if (!read_line(text, line, object)) return RouteLine::not_json;
  const std::string_view type = line.type.view();
  if (is(type, "system") && is(line.subtype.view(), "init")) {
    events.emplace_back(c2::Ready{});
  } else if (is(type, "assistant")) {
    assistant_events(line, events);
  } else if (is(type, "user")) {
    user_events(line, events);
  } else if (is(type, "result")) {
    result_events(line, events);
    return RouteLine::turn_end;
  } else if (is(type, "control_request")) {
    return RouteLine::control_request;
  } else if (is(type, "control_response") || is(type, "control_cancel_request") || is(type, "keep_alive") ||
             is(type, "stream_event")) {
  } else {
    events.emplace_back(c2::Message{MessageRole::system, std::string(text), MessageState::delivered, {}});
  }
  return RouteLine::other;
}

}  // namespace morvik::ide
