// What one tool call may carry: every built-in tool, called through the dispatcher with each text
// and list argument its schema names one past the limit and at it. Past it the call is refused in
// the one wording, naming the argument, before anything is stored or sent; at it, it is not refused
// for its size.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <variant>

#include "ide/actions/action_catalog.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "orchestrator-api/tools/tool_list.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;
using Step = std::variant<std::string, std::size_t>;

// A text or a list inside a tool's arguments, by the steps that lead to it.
struct Place {
  std::vector<Step> steps;
  bool list = false;

  // Where the refusal says it stands: `options[0].label`.
  std::string name() const {
    std::string out;
    for (const Step& step : steps) {
      if (const auto* key = std::get_if<std::string>(&step))
        out += (out.empty() ? "" : ".") + *key;
      else
        out += "[" + std::to_string(std::get<std::size_t>(step)) + "]";
    }
    return out;
  }
  // The arguments that hold `value` there and nothing else.
  Json arguments(Json value) const {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      Json outer = std::holds_alternative<std::string>(*step) ? Json::object() : Json::array();
      if (const auto* key = std::get_if<std::string>(&*step))
        outer[*key] = std::move(value);
      else
        outer.push_back(std::move(value));
      value = std::move(outer);
    }
    return value;
  }
};

// Every text and list a schema describes, nested objects and list items included.
void collect(const Json& schema, std::vector<Step> steps, std::vector<Place>& places) {
  const std::string type = schema.is_object() ? schema.value("type", "") : "";
  if (type == "object" && schema.contains("properties")) {
    for (const auto& [key, property] : schema["properties"].items()) {
      auto deeper = steps;
      deeper.emplace_back(key);
      collect(property, std::move(deeper), places);
    }
  } else if (type == "array") {
    places.push_back({steps, true});
    if (schema.contains("items")) {
      steps.emplace_back(std::size_t{0});
      collect(schema["items"], std::move(steps), places);
    }
  } else if (type == "string") {
    places.push_back({std::move(steps), false});
  }
}

// The tool's input schema: the loop's own for the tools the loop answers, else the catalogue's.
Json input_schema(const BuiltinTool& tool) {
  if (tool.sizes == ArgumentSizes::by_body) return orchestrator_api::orchestrator_tools()[std::string(tool.name)];
  const CatalogAction* action = action_by_tool(tool.name);
  return action ? action->definition()["inputSchema"] : Json::object();
}

std::size_t inbox_size(ToolRig& rig) { return inbox_items_sorted(*rig.inbox).size(); }
std::size_t board_size(ToolRig& rig) { return (*rig.board->board.lock())->items.size(); }

TEST(ToolArgumentLimits, EveryToolRefusesATextOrAListPastItsLimitBeforeAnythingIsKeptAndTakesOneAtIt) {
  ToolRig rig;
  rig.split_talk(rig.main_seat);
  ScriptedLoop loop([](const loop_host::HostCall&) -> std::optional<LoopReply> {
    return LoopReply(std::unexpected(std::string("The loop heard it.")));
  });
  loop.attach_to_process();

  // The board's family is one entry of the dispatcher; its tools are the catalogue's.
  std::vector<BuiltinTool> tools(builtin_tools().begin(), builtin_tools().end());
  for (const CatalogAction& action : action_catalog())
    if (action.tool.starts_with("board_")) tools.push_back({action.tool, ToolSeat::everyone});

  // A character of two bytes: the limit counts characters.
  const auto text_of = [](std::size_t characters) {
    std::string text;
    for (std::size_t i = 0; i < characters; ++i) text += "\u00e9";
    return text;
  };
  const std::string past_text = text_of(k_argument_text_characters + 1);
  const std::string at_text = text_of(k_argument_text_characters);
  const Json past_list = Json::array_t(k_argument_list_items + 1, "");
  const Json at_list = Json::array_t(k_argument_list_items, "");

  std::size_t places_tried = 0;
  for (const BuiltinTool& tool : tools) {
    const Session& caller = tool.seat == ToolSeat::agents ? rig.helper : rig.main_seat;
    std::vector<Place> places;
    collect(input_schema(tool), {}, places);
    // A tool that reads no argument is held to the limits all the same: a call carries what it carries.
    if (places.empty()) places.push_back({{std::string("extra")}, false});
    for (const Place& place : places) {
      ++places_tried;
      const std::string label = std::string(tool.name) + " " + place.name();
      const auto call = [&](const Json& value) { return rig.call(caller, tool.name, place.arguments(value).dump()); };

      const std::size_t cards = inbox_size(rig), items = board_size(rig), events = rig.context->events->recent().size(),
                        sent = loop.calls().size();
      const std::string past = call(place.list ? past_list : Json(past_text));
      const bool whole_file = tool.sizes == ArgumentSizes::whole_file && place.name() == "text";
      if (whole_file) {
        EXPECT_EQ(past.find("a tool takes in one"), std::string::npos) << label << ": " << past.substr(0, 300);
      } else {
        const auto refusal = place.list ? list_past_limit(place.name(), k_argument_list_items + 1)
                                        : text_past_limit(place.name(), past_text);
        ASSERT_TRUE(refusal) << label;
        EXPECT_EQ(past, "refused: " + *refusal) << label;
        EXPECT_EQ(inbox_size(rig), cards) << label;
        EXPECT_EQ(board_size(rig), items) << label;
        EXPECT_EQ(rig.context->events->recent().size(), events) << label;
        EXPECT_EQ(loop.calls().size(), sent) << label;
      }
      const std::string at = call(place.list ? at_list : Json(at_text));
      EXPECT_EQ(at.find("a tool takes in one"), std::string::npos) << label << ": " << at.substr(0, 300);
    }
  }
  // The schemas were read: every tool of the table was tried with its own arguments.
  EXPECT_GT(places_tried, tools.size());
}

TEST(ToolArgumentLimits, TheRefusalNamesWhereTheArgumentStandsAndCountsCharacters) {
  const std::string at(k_argument_text_characters, 'a');
  const std::string past = at + "a";
  std::string many = "[";
  for (std::size_t i = 0; i <= k_argument_list_items; ++i) many += i == 0 ? "1" : ",1";
  many += "]";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"question":")" + at + R"("})", std::nullopt},
      {R"({"question":")" + past + R"("})", text_past_limit("question", past)},
      {R"({"options":[{"label":"Yes"},{"label":")" + past + R"("}]})", text_past_limit("options[1].label", past)},
      {R"({"guided":{"line":")" + past + R"("}})", text_past_limit("guided.line", past)},
      {R"({"sources":)" + many + "}", list_past_limit("sources", k_argument_list_items + 1)},
      {R"({"text":")" + past + R"("})", text_past_limit("text", past)},
      {"[\"" + past + "\"]", text_past_limit("arguments[0]", past)},
  };
  for (const auto& [arguments, refusal] : cases) {
    auto parsed = json::parse(arguments);
    ASSERT_TRUE(parsed) << arguments.substr(0, 80);
    EXPECT_EQ(arguments_past_limits(parsed->root()), refusal) << arguments.substr(0, 80);
  }
  // A whole file is left to the request's own limit; a file that is not a text is held as any other.
  auto whole = json::parse(R"({"part":"brief","text":")" + past + R"("})");
  EXPECT_EQ(arguments_past_limits(whole->root(), "text"), std::nullopt);
  auto listed = json::parse(R"({"text":)" + many + "}");
  EXPECT_EQ(arguments_past_limits(listed->root(), "text"), list_past_limit("text", k_argument_list_items + 1));

  EXPECT_EQ(*text_past_limit("question", past),
            "`question` is 65537 characters, more than the 65536 a tool takes in one text: keep the long part in a "
            "file or a record and name it, or send it in parts.");
  EXPECT_EQ(*list_past_limit("sources", 101),
            "`sources` holds 101 items, more than the 100 a tool takes in one list: send the rest in another call.");
}

}  // namespace
}  // namespace morvik::ide
