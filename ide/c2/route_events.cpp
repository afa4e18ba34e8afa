#include "ide/c2/route_events.hpp"

#include <string>

#include "common/json/compact_text.hpp"
#include "common/json/nlohmann.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t k_summary_limit = 200;

std::uint64_t count_at(const json::Value& object, std::string_view key) {
  const json::Value& found = route_member(object, key);
  return found.kind == json::Kind::unsigned_integer ? found.unsigned_value : 0;
}

bool is_true(const json::Value& object, std::string_view key) {
  const json::Value& found = route_member(object, key);
  return found.kind == json::Kind::boolean && found.boolean_value;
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

// A tool result's content: a text, or text blocks.
std::string result_text(const json::Value& content) {
  std::string joined;
  for (const json::Value& block : content.elements()) {
    if (route_text(block, "type") != "text") continue;
    if (!joined.empty()) joined += '\n';
    joined += route_text(block, "text");
  }
  return joined;
}

// The first line of a tool result's content, taken straight from a text.
std::string first_line_of_result(const json::Value& content) {
  return content.is_string() ? first_line(content.string()) : first_line(result_text(content));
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

json::Raw route_raw_value(const json::Value& object, std::string_view key, std::string_view text) {
  const json::Value* found = object.is_object() ? object.find(key) : nullptr;
  return json::Raw{found ? json::compact_text(*found, text) : std::string("{}")};
}

c2::ToolCall route_tool_call(std::string id, std::string tool, const json::Value& input, json::Raw input_text) {
  c2::ToolCall call;
  call.id = std::move(id);
  call.tool = std::move(tool);
  call.input = std::move(input_text);
  for (const std::string_view key : {"file_path", "notebook_path", "path"})
    if (const std::string_view path = route_text(input, key); !path.empty()) call.paths.emplace_back(path);
  std::string_view said;
  for (const std::string_view key : {"description", "command", "file_path", "notebook_path", "path", "pattern", "url"})
    if (said = route_text(input, key); !said.empty()) break;
  call.summary = first_line(said.empty() ? std::string_view(call.tool) : said);
  return call;
}

std::optional<json::Document> read_route_line(std::string_view text) {
  json::Document document = json::parse_partial(text, json::Keys::last_wins);
  if (document.has_error()) return std::nullopt;
  return document;
}

namespace {

void assistant_events(std::string_view text, const json::Value& message, std::vector<C2Kind>& events) {
  for (const json::Value& block : route_member(message, "content").elements()) {
    const std::string_view type = route_text(block, "type");
    if (type == "text") {
      if (std::string_view said = route_text(block, "text"); !said.empty())
        events.emplace_back(c2::Message{MessageRole::agent, std::string(said), MessageState::delivered, {}});
    } else if (type == "thinking") {
      if (std::string_view thought = route_text(block, "thinking"); !thought.empty())
        events.emplace_back(c2::ReasoningSummary{std::string(thought)});
    } else if (type == "tool_use") {
      events.emplace_back(route_tool_call(std::string(route_text(block, "id")), std::string(route_text(block, "name")),
                                          route_member(block, "input"), route_raw_value(block, "input", text)));
    }
  }
}

void user_events(const json::Value& message, std::vector<C2Kind>& events) {
  for (const json::Value& block : route_member(message, "content").elements()) {
    if (route_text(block, "type") != "tool_result") continue;
    events.emplace_back(c2::ToolResult{std::string(route_text(block, "tool_use_id")), !is_true(block, "is_error"),
                                       first_line_of_result(route_member(block, "content"))});
  }
}

void result_events(const json::Value& line, std::vector<C2Kind>& events) {
  c2::TurnUsage usage;
  if (const json::Value& given = route_member(line, "usage"); given.is_object()) {
    InputParts parts{count_at(given, "input_tokens"), count_at(given, "cache_creation_input_tokens"),
                     count_at(given, "cache_read_input_tokens")};
    usage.tokens = Knowable<KnownTokens>::of(
        {parts.fresh + parts.cache_write + parts.cache_read, count_at(given, "output_tokens"), parts});
  } else {
    usage.tokens = Knowable<KnownTokens>::not_known("Claude Code did not say what the turn used.");
  }
  usage.seconds = count_at(line, "duration_ms") / 1000;
  events.emplace_back(std::move(usage));
  if (is_true(line, "is_error")) {
    const std::string_view said = route_text(line, "result");
    events.emplace_back(c2::Error{std::string(route_text(line, "subtype")),
                                  said.empty() ? "Claude Code ended the turn with an error." : std::string(said),
                                  false});
  }
}

}  // namespace

void route_line_events(std::string_view text, const json::Value& line, std::vector<C2Kind>& events) {
  const std::string_view type = route_text(line, "type");
  if (type == "system" && route_text(line, "subtype") == "init") {
    events.emplace_back(c2::Ready{});
  } else if (type == "assistant") {
    assistant_events(text, route_member(line, "message"), events);
  } else if (type == "user") {
    user_events(route_member(line, "message"), events);
  } else if (type == "result") {
    result_events(line, events);
  } else if (type == "control_request" || type == "control_response" || type == "control_cancel_request" ||
             type == "keep_alive" || type == "stream_event") {
  } else {
    events.emplace_back(c2::Message{MessageRole::system, std::string(text), MessageState::delivered, {}});
  }
}

}  // namespace morvik::ide
