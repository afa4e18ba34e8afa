/*
 * Pins down which JSON the Action and Tool codecs accept, the exact wording of their errors, and
 * the text they write. The tables pair an input with either `ok` or the full error message and run
 * it through the reading helpers of reading_roads.hpp. The later tests read a value, look at its
 * members and write it back, so that defaults, member order and left-out members are checked as
 * well. Renaming or reordering a field or word in the codecs changes the expected strings here.
 */
#include "extensions-model/action.hpp"

#include <gtest/gtest.h>

#include "extensions-model/reading_roads.hpp"

namespace morvik::extensions {
namespace {

using namespace testing;

// An action with its five required members, `extra` added at the end.
std::string action(std::string_view extra = "") {
  // The comma is added only when there is something to follow it, as a trailing one would not be
  // valid JSON. `extra` must be written as members without braces, for example `"gate":"acts"`.
  return R"({"id":"note","plain":"Take a note","hand":{"open":"the side bar"},"talk":{"never":"by hand only"},)"
         R"("run":{"say":"noted"})" +
         std::string(extra.empty() ? "" : ",") + std::string(extra) + "}";
}
// Puts the action in a one-element array, the shape the table below reads as a vector of actions.
std::string actions(std::string_view extra) { return "[" + action(extra) + "]"; }

// The names follow the codec's declaration order, because the message lists them that way.
constexpr std::string_view k_ten =
    "one of `id`, `plain`, `palette`, `hand`, `talk`, `tool`, `gate`, `reach`, `appears`, `run`";

TEST(Action, ReadsItsDoorsSettingsAndRun) {
  using Actions = std::vector<Action>;
  // `title` belongs to Tool and not to Action, and `Plain` differs from `plain` only by case, so
  // both count as unknown. The table keeps views of these two strings, which therefore have to be
  // named variables that outlive it.
  const std::string title = "unknown field `title`, expected " + std::string(k_ten);
  const std::string plain = "unknown field `Plain`, expected " + std::string(k_ten);
  // Groups of rows cover null against a missing member, words given as a string or as a one-key
  // object with a null value, doors and runs with a wrong key, payload or shape, and missing
  // required members. With several members missing, the first in declaration order is the one
  // named.
  const std::vector<std::pair<std::string, std::string_view>> in = {
      {actions(""), "ok"},
      {actions(R"("tool":null)"), "ok"},
      {actions(R"("title":"x")"), title},
      {actions(R"("Plain":"x")"), plain},
      {actions(R"("palette":null)"), "invalid type: null, expected a sequence"},
      {actions(R"("palette":[1])"), "invalid type: integer `1`, expected a string"},
      {actions(R"("gate":null)"), "invalid type: null, expected string or map"},
      {actions(R"("gate":{"acts":null})"), "ok"},
      {actions(R"("gate":{"acts":true})"), "invalid type: boolean `true`, expected unit"},
      {actions(R"("gate":"persononly")"),
       "unknown variant `persononly`, expected one of `acts`, `personTaps`, `personOnly`"},
      {actions(R"("reach":"Every")"), "unknown variant `Every`, expected `every` or `orchestrator`"},
      {actions(R"("appears":{"withOrchestrator":null})"), "ok"},
      {actions(R"("appears":{"withOrchestrator":true})"), "invalid type: boolean `true`, expected unit"},
      {R"([{"id":"a","plain":"p","hand":"open","talk":{"never":"x"},"run":{"say":"s"}}])",
       "invalid type: unit variant, expected newtype variant"},
      {R"([{"id":"a","plain":"p","hand":{"open":"x","never":"y"},"talk":{"never":"x"},"run":{"say":"s"}}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"id":"a","plain":"p","hand":{"closed":"x"},"talk":{"never":"x"},"run":{"say":"s"}}])",
       "unknown variant `closed`, expected `open` or `never`"},
      {R"([{"id":"a","plain":"p","hand":{"Open":"x"},"talk":{"never":"x"},"run":{"say":"s"}}])",
       "unknown variant `Open`, expected `open` or `never`"},
      {R"([{"id":"a","plain":"p","hand":{"open":5},"talk":{"never":"x"},"run":{"say":"s"}}])",
       "invalid type: integer `5`, expected a string"},
      {R"([{"id":"a","plain":"p","hand":null,"talk":{"never":"x"},"run":{"say":"s"}}])",
       "invalid type: null, expected string or map"},
      {R"([{"id":"a","plain":"p","hand":{"open":""},"talk":{"never":"x"},"run":"say"}])",
       "invalid type: unit variant, expected newtype variant"},
      {R"([{"id":"a","plain":"p","hand":{"open":""},"talk":{"never":"x"},"run":{"say":null}}])",
       "invalid type: null, expected a string"},
      {R"([{"id":"a","plain":"p","hand":{"open":""},"talk":{"never":"x"},"run":{"call":"x"}}])",
       "unknown variant `call`, expected one of `say`, `action`, `program`, `spawn`"},
      {R"([{"id":"a","plain":"p","hand":{"open":""},"talk":{"never":"x"},"run":{"spawn":null}}])",
       "invalid type: null, expected struct Spawn"},
      {R"([{"id":"a","plain":"p","hand":{"open":""},"talk":{"never":"x"},"run":{"spawn":["node",["x.js"]]}}])", "ok"},
      {R"([{"id":"a","hand":{"open":""},"talk":{"never":"x"}}])", "missing field `plain`"},
      {R"([{"id":"a","plain":"p","talk":{"never":"x"}}])", "missing field `hand`"},
      {R"([{"id":"a","plain":"p","hand":{"open":""},"talk":{"never":"x"}}])", "missing field `run`"},
      {"[" + action() + R"(,"note"])", "invalid type: string \"note\", expected struct Action"},
      {"null", "invalid type: null, expected a sequence"},
      {"[]", "ok"},
  };
  // Both helpers must give the same answer for an input, down to the wording of the error.
  for (const auto& [input, expected] : in) {
    EXPECT_EQ(value<Actions>(input), expected) << input;
    EXPECT_EQ(content<Actions>(input), expected) << input;
  }
  // From text, a word's object with more than one key, or a word of the wrong type, is a syntax
  // error where the text stops making sense.
  EXPECT_EQ(text<Action>(R"({"id":"a","plain":"p","hand":{"open":"x","never":"y"}})"),
            "expected value at line 1 column 40");
  // Column 30 is the `n` of `null`: ten characters up to the first comma, twelve for `plain` and
  // its comma, then seven for `"gate":`. In the check above, column 40 is the closing quote of
  // `"x"`, just before the comma that starts a second key.
  EXPECT_EQ(text<Action>(R"({"id":"a","plain":"p","gate":null})"), "expected value at line 1 column 30");
  // Column 14 is the closing quote of the second `"id"`, so a repeated key is refused before its
  // value is read.
  EXPECT_EQ(text<Action>(R"({"id":"a","id":"b"})"), "duplicate field `id` at line 1 column 14");
}

TEST(Action, LeftOutMembersTakeTheirDefaultsAndAreWrittenOut) {
  // Only the five required members are given here, so what the next lines find comes from the
  // defaults in the struct.
  const auto a = read_ok<Action>(action());
  EXPECT_TRUE(a.palette.empty());
  EXPECT_FALSE(a.tool);
  EXPECT_EQ(a.gate, Gate::person_taps);
  EXPECT_EQ(a.reach, Reach::every);
  EXPECT_EQ(a.appears, Appears::always);
  // A null tool and a missing one give equal actions, compared over all members.
  EXPECT_EQ(read_ok<Action>(action(R"("tool":null)")), a);
  // The empty palette and the absent tool are left out, while gate, reach and appears are written
  // although they hold their defaults.
  EXPECT_EQ(json::write_text(a),
            R"({"id":"note","plain":"Take a note","hand":{"open":"the side bar"},"talk":{"never":"by hand only"},)"
            R"("gate":"personTaps","reach":"every","appears":"always","run":{"say":"noted"}})");

  // Keys in any order, words as one-key objects, a spawn run without args: written in declaration
  // order, words as strings, args always written.
  const auto b = read_ok<Action>(
      R"({"run":{"spawn":{"program":"node"}},"gate":{"acts":null},"talk":{"open":"t"},"hand":{"never":"h"},)"
      R"("plain":"P","id":"x","palette":["Do it"]})");
  // Only the program was given, so the arguments read as an empty list, and the output then shows
  // them as `[]`.
  EXPECT_EQ(std::get<Spawn>(b.run), (Spawn{"node", {}}));
  EXPECT_EQ(json::write_text(b),
            R"({"id":"x","plain":"P","palette":["Do it"],"hand":{"never":"h"},"talk":{"open":"t"},"gate":"acts",)"
            R"("reach":"every","appears":"always","run":{"spawn":{"program":"node","args":[]}}})");

  // The array form: ten values, null standing for no tool.
  const auto c = read_ok<Action>(
      R"(["x","P",[],{"open":"h"},{"never":"t"},null,"acts","orchestrator","withOrchestrator",{"action":"y"}])");
  // The sixth value, null, is the tool. The array form has no keys, so null has to hold that place
  // for the seventh value to be read as the gate.
  EXPECT_FALSE(c.tool);
  EXPECT_EQ(c.reach, Reach::orchestrator);
  EXPECT_EQ(std::get<RunAction>(c.run).id, "y");
}

TEST(Tool, HoldsItsSchemaAndAnnotationsWhole) {
  // Each row carries its own reading function, here `value<Tool>` throughout. The schema and the
  // annotations take any JSON, such as a string or the number 5, whereas the title must be a
  // string or null. In the last row the array stops after three of five values, which is enough
  // because the remaining two have defaults.
  const std::vector<Case> cases = {
      {R"({"name":"t","description":"d"})", value<Tool>, "ok"},
      {R"({})", value<Tool>, "missing field `name`"},
      {R"({"name":"t"})", value<Tool>, "missing field `description`"},
      {R"({"name":null,"description":"d"})", value<Tool>, "invalid type: null, expected a string"},
      {R"({"name":"t","title":3,"description":"d"})", value<Tool>, "invalid type: integer `3`, expected a string"},
      {R"({"name":"t","description":"d","inputschema":{}})", value<Tool>,
       "unknown field `inputschema`, expected one of `name`, `title`, `description`, `inputSchema`, `annotations`"},
      {R"({"name":"t","description":"d","inputSchema":"any","annotations":5})", value<Tool>, "ok"},
      {R"("t")", value<Tool>, "invalid type: string \"t\", expected struct Tool"},
      {R"(["t",null,"d"])", value<Tool>, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;

  // The input mixes nesting, a number with a trailing zero, a repeated key and nulls at two
  // depths.
  const auto t = read_ok<Tool>(
      R"({"name":"t","description":"d","inputSchema":{"type":"object","properties":{"b":{"x":[1,[2.50,null]]},)"
      R"("a":true},"required":["b"],"type":"object2"},"annotations":null,"title":null})");
  EXPECT_FALSE(t.title);
  // A null given for the whole member means no annotations, so nothing is written for it. The null
  // deep inside the schema is ordinary content and survives. Numbers are kept by value and not by
  // spelling: 2.50 comes back as 2.5.
  EXPECT_FALSE(t.annotations);
  // Member order kept; the repeated `type` keeps its later value at its first place.
  EXPECT_EQ(json::write_text(t),
            R"({"name":"t","description":"d","inputSchema":{"type":"object2","properties":{"b":{"x":[1,[2.5,null]]},)"
            R"("a":true},"required":["b"]}})");
}

}  // namespace
}  // namespace morvik::extensions
