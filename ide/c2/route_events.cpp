#include "ide/c2/route_events.hpp"

#include <string>

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t k_summary_limit = 200;

std::uint64_t count_at(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  return found != object.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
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
std::string result_text(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string joined;
  if (content.is_array())
    for (const Json& block : content)
      if (route_text(block, "type") == "text") joined += (joined.empty() ? "" : "\n") + route_text(block, "text");
  return joined;
}

}  // namespace

const Json& route_member(const Json& object, std::string_view key) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found != object.end() ? *found : none;
}

std::string route_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

c2::ToolCall route_tool_call(const Json& block) {
  c2::ToolCall call;
  call.id = route_text(block, "id");
  call.tool = route_text(block, "name");
  call.input = block.contains("input") ? block["input"] : Json::object();
  for (const std::string_view key : {"file_path", "notebook_path", "path"})
    if (std::string path = route_text(call.input, key); !path.empty()) call.paths.push_back(std::move(path));
  std::string said;
  for (const std::string_view key : {"description", "command", "file_path", "notebook_path", "path", "pattern", "url"})
    if (said = route_text(call.input, key); !said.empty()) break;
  call.summary = first_line(said.empty() ? call.tool : said);
  return call;
}

namespace {

void assistant_events(const Json& message, std::vector<C2Kind>& events) {
  const Json& content = route_member(message, "content");
  if (!content.is_array()) return;
  for (const Json& block : content) {
    const std::string type = route_text(block, "type");
    if (type == "text") {
      if (std::string said = route_text(block, "text"); !said.empty())
        events.emplace_back(c2::Message{MessageRole::agent, std::move(said), MessageState::delivered, {}});
    } else if (type == "thinking") {
      if (std::string thought = route_text(block, "thinking"); !thought.empty())
        events.emplace_back(c2::ReasoningSummary{std::move(thought)});
    } else if (type == "tool_use") {
      events.emplace_back(route_tool_call(block));
    }
  }
}

void user_events(const Json& message, std::vector<C2Kind>& events) {
  const Json& content = route_member(message, "content");
  if (!content.is_array()) return;
  for (const Json& block : content) {
    if (route_text(block, "type") != "tool_result") continue;
    const bool failed = block.contains("is_error") && block["is_error"] == true;
    events.emplace_back(c2::ToolResult{route_text(block, "tool_use_id"), !failed,
                                       first_line(result_text(route_member(block, "content")))});
  }
}

void result_events(const Json& line, std::vector<C2Kind>& events) {
  c2::TurnUsage usage;
  if (line.contains("usage") && line["usage"].is_object()) {
    const Json& given = line["usage"];
    InputParts parts{count_at(given, "input_tokens"), count_at(given, "cache_creation_input_tokens"),
                     count_at(given, "cache_read_input_tokens")};
    usage.tokens = Knowable<KnownTokens>::of(
        {parts.fresh + parts.cache_write + parts.cache_read, count_at(given, "output_tokens"), parts});
  } else {
    usage.tokens = Knowable<KnownTokens>::not_known("Claude Code did not say what the turn used.");
  }
  usage.seconds = count_at(line, "duration_ms") / 1000;
  events.emplace_back(std::move(usage));
  if (line.contains("is_error") && line["is_error"] == true) {
    std::string said = route_text(line, "result");
    events.emplace_back(c2::Error{route_text(line, "subtype"),
                                  said.empty() ? "Claude Code ended the turn with an error." : std::move(said), false});
  }
}

}  // namespace

std::vector<C2Kind> route_line_events(std::string_view text, const Json& line) {
  std::vector<C2Kind> events;
  const std::string type = route_text(line, "type");
  if (type == "system" && route_text(line, "subtype") == "init") {
    events.emplace_back(c2::Ready{});
  } else if (type == "assistant") {
    assistant_events(route_member(line, "message"), events);
  } else if (type == "user") {
    user_events(route_member(line, "message"), events);
  } else if (type == "result") {
    result_events(line, events);
  } else if (type == "control_request" || type == "control_response" || type == "control_cancel_request" ||
             type == "keep_alive" || type == "stream_event") {
  } else {
    events.emplace_back(c2::Message{MessageRole::system, std::string(text), MessageState::delivered, {}});
  }
  return events;
}

}  // namespace morvik::ide
