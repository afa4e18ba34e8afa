/*
 * Checks the contribution codecs in two ways. Tables pair a JSON input with a reader and the exact
 * result, either "ok" or the error text, so the wording of messages and the field order behind
 * them are held fixed. The checks after each table read good input and compare the record or its
 * written JSON, which shows defaults, omitted members and ordering that "ok" alone cannot. A
 * change to a codec's field order or flags is therefore likely to need matching changes here.
 */
#include "extensions-model/contributions.hpp"

#include <gtest/gtest.h>

#include "extensions-model/reading_roads.hpp"

namespace morvik::extensions {
namespace {

using namespace testing;

// Reads the input as an array of T, so a case can fail at the array itself, as {} does with
// "expected a sequence", or inside one of its elements. It can stand as a Case's road just as
// value, text and content do.
template <class T>
std::string list(std::string_view input) {
  return value<std::vector<T>>(input);
}

TEST(Contributions, ThemesSkillsSettingsAndPanels) {
  // When several fields are missing, the first in codec order is named: tokens given as {} reports
  // dark, and an element with only tokens reports id, its two-value token array having been read
  // without trouble. In the array form the reported length is the position that could not be
  // filled, so ["t","T"] gives 2, the place of tokens. appears may be absent but not null, and a
  // value past the last field has its own message.
  const std::vector<Case> cases = {
      {"[]", list<Theme>, "ok"},
      {"{}", list<Theme>, "invalid type: map, expected a sequence"},
      {R"([{"id":"t","name":"T","tokens":{"dark":{}}}])", list<Theme>, "missing field `light`"},
      {R"([{"id":"t","name":"T","tokens":{"light":{}}}])", list<Theme>, "missing field `dark`"},
      {R"([{"id":"t","name":"T","tokens":{}}])", list<Theme>, "missing field `dark`"},
      {R"([{"id":"t","name":"T"}])", list<Theme>, "missing field `tokens`"},
      {R"([{"tokens":[{},{}]}])", list<Theme>, "missing field `id`"},
      {R"([{"id":"t","name":"T","tokens":{"dark":{},"light":{},"Dark":{}}}])", list<Theme>,
       "unknown field `Dark`, expected `dark` or `light`"},
      {R"([{"id":"t","name":"T","tokens":{"dark":{"--bg":1},"light":{}}}])", list<Theme>,
       "invalid type: integer `1`, expected a string"},
      {R"([{"id":"t","name":"T","tokens":{"dark":[],"light":{}}}])", list<Theme>,
       "invalid type: sequence, expected a map"},
      {R"([{"id":"t","name":"T","tokens":{"dark":null,"light":{}}}])", list<Theme>,
       "invalid type: null, expected a map"},
      {R"([["t","T"]])", list<Theme>, "invalid length 2, expected struct Theme with 3 elements"},
      {R"([["t","T",[{}]]])", list<Theme>, "invalid length 1, expected struct ThemeTokens with 2 elements"},
      {R"(["t"])", list<Theme>, "invalid type: string \"t\", expected struct Theme"},
      {R"([{"id":"s","path":"skills/s/SKILL.md","description":"d"}])", list<Skill>,
       "unknown field `description`, expected `id` or `path`"},
      {R"([{"id":"s"}])", list<Skill>, "missing field `path`"},
      {R"([["s","p"]])", list<Skill>, "ok"},
      {"null", list<Skill>, "invalid type: null, expected a sequence"},
      {R"([{"id":"s","title":"S","panel":"p"}])", list<SettingsSection>, "ok"},
      {R"([{"id":"s","title":"S"}])", list<SettingsSection>, "missing field `panel`"},
      {R"([{"panel":"p"}])", list<SettingsSection>, "missing field `id`"},
      {R"([{"id":"s","title":"S","panel":"p","placement":"x"}])", list<SettingsSection>,
       "unknown field `placement`, expected one of `id`, `title`, `panel`, `appears`"},
      {R"([["s","S","p"]])", list<SettingsSection>, "ok"},
      {R"([["s","S"]])", list<SettingsSection>, "invalid length 2, expected struct SettingsSection with 4 elements"},
      {R"([{"id":"p","title":"P","entry":"p.html","placement":"room:Build"}])", list<Panel>, "ok"},
      {R"([{"id":"p","title":"P"}])", list<Panel>, "missing field `entry`"},
      {R"([{"id":"p","title":"P","entry":"e","placement":"side","appears":null}])", list<Panel>,
       "invalid type: null, expected string or map"},
      {R"([{"id":"p","title":"P","entry":"e","placement":"side","appears":"sometimes"}])", list<Panel>,
       "unknown variant `sometimes`, expected `always` or `withOrchestrator`"},
      {R"([["p","P","e","side"]])", list<Panel>, "ok"},
      {R"([["p","P","e"]])", list<Panel>, "invalid length 3, expected struct Panel with 5 elements"},
      {R"([["p","P","e","side","always",1]])", list<Panel>, "invalid length 6, expected fewer elements in array"},
      {R"([{"id":"p","title":"P","entry":"e","placement":"side"},"p"])", list<Panel>,
       "invalid type: string \"p\", expected struct Panel"},
  };
  // The input is added to the failure text because the rows share this one line. EXPECT_EQ rather
  // than ASSERT_EQ lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;

  // Object and array forms give the same theme; tokens sort by their bytes, the later of a repeated
  // name counting.
  const auto as_object =
      read_ok<Theme>(R"({"id":"t","name":"T","tokens":{"dark":{"--selTab":"1","--sel":"2","--bg":"3"},"light":{}}})");
  // The tokens are an array here too, dark first and light second, and the dark names come in
  // another order than above. The two themes can be equal only because TokenMap sorts its names.
  const auto as_array = read_ok<Theme>(R"(["t","T",[{"--bg":"3","--selTab":"1","--sel":"2"},{}]])");
  EXPECT_EQ(as_object, as_array);
  // The input had --selTab, --sel, --bg. In the output --sel comes before --selTab, since a name
  // that is a prefix of another sorts first.
  EXPECT_EQ(json::write_text(as_object),
            R"({"id":"t","name":"T","tokens":{"dark":{"--bg":"3","--sel":"2","--selTab":"1"},"light":{}}})");
  // Names that differ in case stay apart. 'I' is byte 0x49 and 'i' is 0x69, so --Ink sorts first,
  // and --ink holds c, which came after a.
  EXPECT_EQ(read_ok<TokenMap>(R"({"--ink":"a","--Ink":"b","--ink":"c"})"), (TokenMap{{"--Ink", "b"}, {"--ink", "c"}}));

  const auto panel = read_ok<Panel>(R"(["p","P","e","side"])");
  // The array had no fifth value, yet appears is written, because its field is defaulted without
  // omit_empty. The output is an object even though the input was an array.
  EXPECT_EQ(json::write_text(panel), R"({"id":"p","title":"P","entry":"e","placement":"side","appears":"always"})");
  // An Appears word may also be given as a one-key map holding null.
  EXPECT_EQ(
      read_ok<SettingsSection>(R"({"id":"s","title":"S","panel":"p","appears":{"withOrchestrator":null}})").appears,
      Appears::with_orchestrator);
}

TEST(Contributions, LayoutsKeepTheirRoomsAndKeybindingsTheirChords) {
  // "Open" is reported as an unknown key rather than as a missing open, so unknown keys are judged
  // before absent fields. rooms may hold values of any kind, null and 3 included, but must itself
  // be an object. The last three rows give one input to three readers: text refuses the second mac
  // and says where it stands, column 27 being that key's closing quote; content refuses it without
  // a position; value accepts it. The first mac being null does not stop it from counting as
  // given.
  const std::vector<Case> cases = {
      {R"([{"id":"l","name":"L","open":"build"}])", list<Layout>, "ok"},
      {R"([{"id":"l","name":"L"}])", list<Layout>, "missing field `open`"},
      {R"([{}])", list<Layout>, "missing field `id`"},
      {R"([{"id":"l","name":"L","open":"build","rooms":null}])", list<Layout>, "invalid type: null, expected a map"},
      {R"([{"id":"l","name":"L","open":"build","rooms":[]}])", list<Layout>, "invalid type: sequence, expected a map"},
      {R"([{"id":"l","name":"L","open":"build","rooms":{"build":null,"code":3}}])", list<Layout>, "ok"},
      {R"([{"id":"l","name":"L","open":null}])", list<Layout>, "invalid type: null, expected a string"},
      {R"([{"id":"l","name":"L","open":"","views":{}}])", list<Layout>,
       "unknown field `views`, expected one of `id`, `name`, `open`, `rooms`"},
      {R"([["l","L","build"]])", list<Layout>, "ok"},
      {R"([["l","L"]])", list<Layout>, "invalid length 2, expected struct Layout with 4 elements"},
      {R"([{"id":"l","name":"L","Open":"build"}])", list<Layout>,
       "unknown field `Open`, expected one of `id`, `name`, `open`, `rooms`"},
      {R"([{"key":"Ctrl+K","action":"a"}])", list<Keybinding>, "ok"},
      {R"([{"key":"Ctrl+K","mac":null,"action":"a"}])", list<Keybinding>, "ok"},
      {R"([{"key":"Ctrl+K","mac":5,"action":"a"}])", list<Keybinding>, "invalid type: integer `5`, expected a string"},
      {R"([{"mac":"Meta+K"}])", list<Keybinding>, "missing field `key`"},
      {R"([{"Key":"Ctrl+K","action":"a"}])", list<Keybinding>,
       "unknown field `Key`, expected one of `key`, `mac`, `action`"},
      {R"([["Ctrl+K",null,"a"]])", list<Keybinding>, "ok"},
      {R"([["Ctrl+K","a"]])", list<Keybinding>, "invalid length 2, expected struct Keybinding with 3 elements"},
      {R"({"key":"K","mac":null,"mac":"M","action":"a"})", text<Keybinding>,
       "duplicate field `mac` at line 1 column 27"},
      {R"({"key":"K","mac":null,"mac":"M","action":"a"})", content<Keybinding>, "duplicate field `mac`"},
      {R"({"key":"K","mac":null,"mac":"M","action":"a"})", value<Keybinding>, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;

  // Rooms keep their order and values, numbers and nesting included; a room named twice keeps the
  // later value at its first place, on every road.
  constexpr std::string_view rooms = R"({"id":"l","name":"L","open":"build","rooms":)"
                                     R"({"code":{"w":0.25,"n":[1,-2,{"z":null}]},"build":"x","code":{"w":1e21}}})";
  // The second code value replaces the first whole instead of being merged with it, so n is gone
  // and only w remains. 1e21 comes back as 1e+21, another spelling of the same number.
  EXPECT_EQ(json::write_text(read_ok<Layout>(rooms)),
            R"({"id":"l","name":"L","open":"build","rooms":{"code":{"w":1e+21},"build":"x"}})");
  // An empty room map and an absent one look the same once written, so a round trip does not keep
  // the difference.
  EXPECT_EQ(json::write_text(read_ok<Layout>(R"({"id":"l","name":"L","open":"build","rooms":{}})")),
            R"({"id":"l","name":"L","open":"build"})");
  // The null that held mac's place in the array becomes an empty optional, which is left out of
  // the object.
  EXPECT_EQ(json::write_text(read_ok<Keybinding>(R"(["Ctrl+K",null,"a"])")), R"({"key":"Ctrl+K","action":"a"})");
}

TEST(Contributions, EventHandlersAgentsProfilesAndEditorRecords) {
  const std::vector<Case> cases = {
      {R"([{"kinds":[]}])", list<EventHandler>, "ok"},
      {R"([{"kinds":["landed"],"filter":"x"}])", list<EventHandler>, "unknown field `filter`, expected `kinds`"},
      {R"([{"Kinds":[]}])", list<EventHandler>, "unknown field `Kinds`, expected `kinds`"},
      {R"([[["landed"]]])", list<EventHandler>, "ok"},
      {R"([[[]]])", list<EventHandler>, "ok"},
      {R"([[]])", list<EventHandler>, "invalid length 0, expected struct EventHandler with 1 element"},
      {R"([[["a"],["b"]]])", list<EventHandler>, "invalid length 2, expected fewer elements in array"},
      {R"(["landed"])", list<EventHandler>, "invalid type: string \"landed\", expected struct EventHandler"},
      {R"({})", list<EventHandler>, "invalid type: map, expected a sequence"},
      {R"([{"id":"a","name":"A","program":"claude"}])", list<AgentAdapter>, "ok"},
      {R"([{"id":"a","name":"A","program":"claude","args":null}])", list<AgentAdapter>,
       "invalid type: null, expected a sequence"},
      {R"([{"id":"a","name":"A","program":"claude","env":{}}])", list<AgentAdapter>,
       "unknown field `env`, expected one of `id`, `name`, `program`, `args`"},
      {R"([{"name":"A"}])", list<AgentAdapter>, "missing field `id`"},
      {R"([{"id":"a","program":"p"}])", list<AgentAdapter>, "missing field `name`"},
      {R"([["a","A","claude"]])", list<AgentAdapter>, "ok"},
      {R"([["a","A"]])", list<AgentAdapter>, "invalid length 2, expected struct AgentAdapter with 4 elements"},
      {R"([{"id":"p"}])", list<AgentProfile>, "missing field `path`"},
      {R"([{}])", list<AgentProfile>, "missing field `id`"},
      {R"({"id":"e","kind":"language","files":[]})", value<EditorContribution>, "ok"},
      {R"({"id":"e","kind":{"language":null},"files":[]})", value<EditorContribution>, "ok"},
      {R"({"id":"e","kind":{"language":1},"files":[]})", value<EditorContribution>,
       "invalid type: integer `1`, expected unit"},
      {R"({"id":"e","kind":{},"files":[]})", value<EditorContribution>,
       "invalid value: map, expected map with a single key"},
      {R"({"id":"e","kind":"Language","files":[]})", value<EditorContribution>,
       "unknown variant `Language`, expected one of `language`, `decoration`, `diagnostic`, `completion`"},
      {R"({"id":"e","kind":null,"files":[]})", value<EditorContribution>, "invalid type: null, expected string or map"},
      {R"({"id":"e","kind":"decoration"})", value<EditorContribution>, "missing field `files`"},
      {R"({"id":"e","kind":"completion","files":[],"words":null})", value<EditorContribution>,
       "invalid type: null, expected a sequence"},
      {R"({"id":"e","kind":"diagnostic","files":[],"rules":[{"match":"x","severity":2}]})", value<EditorContribution>,
       "invalid type: integer `2`, expected a string"},
      {R"({"id":"e","kind":"diagnostic","files":[],"rules":[{"match":"x","severity":"fatal"}]})",
       value<EditorContribution>, "ok"},
      {R"(["e","language",null,["*.todo"]])", value<EditorContribution>, "ok"},
      {R"(["e","language"])", value<EditorContribution>,
       "invalid length 3, expected struct EditorContribution with 7 elements"},
      {R"(["e","language",["*.todo"]])", value<EditorContribution>, "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;

  // args given as [] equals the default, so the written adapter has no args member.
  const auto adapter = read_ok<AgentAdapter>(R"({"id":"a","name":"A","program":"claude","args":[]})");
  EXPECT_EQ(json::write_text(adapter), R"({"id":"a","name":"A","program":"claude"})");
  const auto word = read_ok<EditorWord>(R"(["todo",null,"TODO: "])");
  // null skips detail by position, so the third value still reaches insert, and its trailing space
  // is kept.
  EXPECT_EQ(json::write_text(word), R"({"label":"todo","insert":"TODO: "})");
  // An optional member given as null reads as absent and is not written back as null.
  EXPECT_EQ(json::write_text(read_ok<EditorRule>(R"({"match":"x","style":null})")), R"({"match":"x"})");
  const auto editor = read_ok<EditorContribution>(R"({"id":"e","kind":{"language":null},"files":[],"rules":[]})");
  // Two differences vanish in reading: the map form of kind gives the same enum value as the plain
  // word, and an empty rules list equals the default left by an absent one.
  EXPECT_EQ(editor, read_ok<EditorContribution>(R"({"id":"e","kind":"language","files":[]})"));
  EXPECT_EQ(json::write_text(editor), R"({"id":"e","kind":"language","files":[]})");
  // An editor contribution held whole in a manifest reads as the record.
  auto held =
      read_editor_contribution(nlohmann::ordered_json::parse(R"({"id":"e","kind":"completion","files":["**"]})"));
  // ASSERT_TRUE ends the test on a failed read, since the next line dereferences held, which is
  // valid only when it has a value.
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->kind, EditorKind::completion);
}

}  // namespace
}  // namespace morvik::extensions
