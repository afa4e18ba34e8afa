/*
 * Checks how manifests and their parts are read and written, down to the exact wording of
 * refusals. The same JSON goes through the text, value and content roads, whose answers are
 * compared as strings, with "ok" for success. Array forms are then tried at lengths around the
 * required members, and written output is compared with its full text. Error columns are counted
 * from the input's first character, so a change to the shared minimal manifest shifts several
 * expected numbers.
 */
#include "extensions-model/manifest.hpp"

#include <gtest/gtest.h>

#include "common/json/nlohmann.hpp"
#include "extensions-model/reading_roads.hpp"

namespace morvik::extensions {
namespace {

using namespace testing;

// The eight required members, each as small as it may be.
constexpr std::string_view k_minimal =
    R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
    R"("permissions":{},"contributes":{}})";

// Drops the closing brace, appends the extra members and closes the object again. The minimal text
// is 142 characters long, so with the brace replaced by a comma the extra part starts at column
// 143. A refused key is reported at its closing quote: "icon" takes columns 143 to 148, hence
// column 148 in its error.
std::string with(std::string_view extra) {
  std::string m(k_minimal);
  m.pop_back();
  return m + "," + std::string(extra) + "}";
}

// The same JSON through the three roads: the roads agree but where a road can see what another
// cannot (repeated keys), or words its refusal its own way (the text's syntax errors and
// positions, the length of an over-long array).
TEST(ManifestRoads, OneInputGivesOneAnswerPerRoad) {
  // The second homepage key takes columns 166 to 175, which gives the column 175 expected of the
  // text road.
  const std::string repeated = with(R"("homepage":"https://a","homepage":"https://b")");
  const std::string extra = with(R"("icon":"x.png")");
  // The minimal manifest already has contributes, so this adds a second one. Text and content
  // refuse at that key; the value road keeps the later one and reads on into the tool, whose
  // schema repeats `a` without harm.
  const std::string tool_twice =
      with(R"("contributes":{"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"never":"y"},)"
           R"("run":{"say":"hi"},"tool":{"name":"t","description":"d","inputSchema":{"a":1,"a":2}}}]})");
  // The three answers stand in the order text, value, content. A second kind shows why they can
  // differ: text and content stop at the repeated key, while the value road sees just the last
  // one, the string "program", and refuses its type. For an array of 13 the text road stops at the
  // extra element, in column 49, and the other two report the length. Where a second JSON value
  // follows the first, value and content fail while the input is still being parsed, hence the
  // "parse:" prefix.
  const std::vector<Matrix> cases = {
      {std::string(k_minimal), "ok", "ok", "ok"},
      {repeated, "duplicate field `homepage` at line 1 column 175", "ok", "duplicate field `homepage`"},
      {extra,
       "unknown field `icon`, expected one of `id`, `name`, `publisher`, `version`, `ide_api`, `kind`, "
       "`permissions`, `contributes`, `entry`, `assets`, `description`, `homepage` at line 1 column 148",
       "unknown field `icon`, expected one of `id`, `name`, `publisher`, `version`, `ide_api`, `kind`, "
       "`permissions`, `contributes`, `entry`, `assets`, `description`, `homepage`",
       "unknown field `icon`, expected one of `id`, `name`, `publisher`, `version`, `ide_api`, `kind`, "
       "`permissions`, `contributes`, `entry`, `assets`, `description`, `homepage`"},
      // A repeated key inside a value held whole is no refusal on any road.
      {tool_twice, "duplicate field `contributes` at line 1 column 155", "ok", "duplicate field `contributes`"},
      {"{}", "missing field `id` at line 1 column 2", "missing field `id`", "missing field `id`"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7",
       "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
      {with(R"("kind":"program")"), "duplicate field `kind` at line 1 column 148",
       "invalid type: string \"program\", expected a sequence", "duplicate field `kind`"},
      {R"(["a","b","c","d","e",["plugin"],{},{}])",
       "unknown variant `plugin`, expected `pack` or `program` at line 1 column 30",
       "unknown variant `plugin`, expected `pack` or `program`",
       "unknown variant `plugin`, expected `pack` or `program`"},
      {R"(["a","b","c","d","e",[{"program":{}}],{},{}])", "invalid type: map, expected unit at line 1 column 33",
       "invalid type: map, expected unit", "ok"},
      {R"(["a","b","c","d","e",[],{},{"themes":{}}])", "invalid type: map, expected a sequence at line 1 column 37",
       "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
      {R"(["a","b","c","d","e",[],{},{},null,[],null,null,1])", "trailing characters at line 1 column 49",
       "invalid length 13, expected fewer elements in array", "invalid length 13, expected 12 elements in sequence"},
      {std::string(k_minimal) + " \n", "ok", "ok", "ok"},
      {std::string(k_minimal) + " {}", "trailing characters at line 1 column 144",
       "parse: trailing characters at line 1 column 144", "parse: trailing characters at line 1 column 144"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text<Manifest>(c.input), c.text) << c.input;
    EXPECT_EQ(value<Manifest>(c.input), c.value) << c.input;
    EXPECT_EQ(content<Manifest>(c.input), c.content) << c.input;
  }
}

// The array form of each record at the lengths around its required and optional members.
TEST(ManifestRoads, ArrayFormsCountToTheFirstMissingRequiredMember) {
  // One array length to try: the first `given` entries of `full` are joined and sent down `road`.
  // The record name serves only to label a failure.
  struct Length {
    std::string_view record;
    Road road;
    std::vector<std::string_view> full;  // a valid value for every member, then one too many
    std::size_t given;
    std::string_view expected;
  };
  // Eight required members, then four optional ones given as null or an empty list, then one value
  // too many.
  const std::vector<std::string_view> manifest = {
      R"("a")", R"("b")", R"("c")", R"("d")", R"("e")", R"(["pack"])", "{}", "{}", "null", "[]", "null", "null", "0"};
  const std::vector<std::string_view> contributes = {"[]", "[]", "[]", "[]", "[]", "[]",
                                                     "[]", "[]", "[]", "[]", "[]", "[]"};
  // The third value and the sixth to ninth belong to optional members. The length in an error is
  // the number of members before the first missing required one, not the number given: with 2
  // values the third is passed over and the fourth is missing, so it says 3; with 5 values the
  // next four are passed over and the tenth is missing, so it says 9.
  const std::vector<std::string_view> action = {R"("id")",          R"("Plain")",     "[]",        R"({"open":"h"})",
                                                R"({"never":"t"})", "null",           R"("acts")", R"("every")",
                                                R"("always")",      R"({"say":"s"})", "0"};
  // The second member is optional, so one value reports length 2, where the required third is
  // missing. The last two are optional as well, so 3 values are enough.
  const std::vector<std::string_view> tool = {R"("n")", "null", R"("d")", "{}", "{}", "0"};
  const std::vector<std::string_view> keybinding = {R"("Ctrl+K")", "null", R"("a")", "0"};
  // An array that is too long is worded differently on each road: the value road expects "fewer
  // elements in array", the content road names the full count, and the text road reports trailing
  // characters at the extra element.
  const std::vector<Length> cases = {
      {"Manifest", value<Manifest>, manifest, 7, "invalid length 7, expected struct Manifest with 12 elements"},
      {"Manifest", value<Manifest>, manifest, 8, "ok"},
      {"Manifest", value<Manifest>, manifest, 12, "ok"},
      {"Manifest", value<Manifest>, manifest, 13, "invalid length 13, expected fewer elements in array"},
      {"Contributes", value<Contributes>, contributes, 0, "ok"},
      {"Contributes", value<Contributes>, contributes, 11, "ok"},
      {"Contributes", content<Contributes>, contributes, 12, "invalid length 12, expected 11 elements in sequence"},
      {"Action", value<Action>, action, 0, "invalid length 0, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 1, "invalid length 1, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 2, "invalid length 3, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 3, "invalid length 3, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 4, "invalid length 4, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 5, "invalid length 9, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 9, "invalid length 9, expected struct Action with 10 elements"},
      {"Action", value<Action>, action, 10, "ok"},
      {"Action", value<Action>, action, 11, "invalid length 11, expected fewer elements in array"},
      {"Tool", value<Tool>, tool, 0, "invalid length 0, expected struct Tool with 5 elements"},
      {"Tool", value<Tool>, tool, 1, "invalid length 2, expected struct Tool with 5 elements"},
      {"Tool", value<Tool>, tool, 2, "invalid length 2, expected struct Tool with 5 elements"},
      {"Tool", value<Tool>, tool, 3, "ok"},
      {"Tool", value<Tool>, tool, 4, "ok"},
      {"Tool", value<Tool>, tool, 5, "ok"},
      {"Tool", content<Tool>, tool, 6, "invalid length 6, expected 5 elements in sequence"},
      {"Keybinding", value<Keybinding>, keybinding, 0, "invalid length 0, expected struct Keybinding with 3 elements"},
      {"Keybinding", value<Keybinding>, keybinding, 1, "invalid length 2, expected struct Keybinding with 3 elements"},
      {"Keybinding", value<Keybinding>, keybinding, 2, "invalid length 2, expected struct Keybinding with 3 elements"},
      {"Keybinding", value<Keybinding>, keybinding, 3, "ok"},
      {"Keybinding", text<Keybinding>, keybinding, 4, "trailing characters at line 1 column 20"},
  };
  for (const auto& c : cases) {
    std::string array = "[";
    // The comma goes before each element but the first, so a length of 0 gives []. The checked
    // at() throws if a case asks for more values than its list holds.
    for (std::size_t i = 0; i < c.given; ++i) array += (i ? "," : "") + std::string(c.full.at(i));
    array += "]";
    EXPECT_EQ(c.road(array), c.expected) << c.record << " " << array;
  }
}

TEST(Manifest, IsWrittenBackInDeclarationOrderWithOptionalMembersLeftOut) {
  // Keys in another order, words as one-key objects, an entry of null and empty assets: the writer
  // gives the record, not the author's text.
  const auto m = read_ok<Manifest>(
      R"({"kind":["program",{"pack":null}],"contributes":{},"permissions":[],"id":"morvik.notes","name":"Notes",)"
      R"("publisher":"morvik","version":"1.0.0","ide_api":"^0.1","entry":null,"assets":[]})");
  // The kinds keep the order given, program first, and the one-key object with null reads as the
  // plain word.
  EXPECT_EQ(m.kind, (std::vector{ExtensionKind::program, ExtensionKind::pack}));
  // The null entry and the empty assets vanish, but permissions stays as {} because it is a
  // required member, even though it was read from an empty array.
  EXPECT_EQ(serialize_manifest(m), R"({
  "id": "morvik.notes",
  "name": "Notes",
  "publisher": "morvik",
  "version": "1.0.0",
  "ide_api": "^0.1",
  "kind": [
    "program",
    "pack"
  ],
  "permissions": {},
  "contributes": {}
})");
  // What was written reads back as the same record.
  EXPECT_EQ(read_ok<Manifest>(serialize_manifest(m)), m);

  auto full = m;
  full.entry = "main.wasm";
  full.assets = {"a.md"};
  full.description = "";
  full.homepage = "https://morvik.dev";
  // Emptying a required list shows the other side of the rule: kind is still written, as [], where
  // an empty assets would be left out.
  full.kind.clear();
  const std::string written = serialize_manifest(full);
  EXPECT_NE(written.find(R"("kind": [],)"), std::string::npos);
  // Matching the very end of the text also proves that no line break follows the last brace. The
  // empty description is present, so it appears as "".
  EXPECT_TRUE(written.ends_with(R"(  "entry": "main.wasm",
  "assets": [
    "a.md"
  ],
  "description": "",
  "homepage": "https://morvik.dev"
})"));
}

TEST(Manifest, ContributionsValueHoldsOnlyTheListsThatHaveRecords) {
  EXPECT_EQ(serialize_contributes_value(Contributes{}).text(), "{}");
  // A theme given in array form comes out as an object, its tokens in byte order of their names.
  const auto themes =
      read_ok<Contributes>(R"({"themes":[["dark-sea","Dark sea",[{"--ink":"#fff","--bg":"#000"},{}]]]})");
  // The two objects in the third position become dark and light by their order, and the empty
  // light set is still written.
  EXPECT_EQ(serialize_contributes_value(themes).text(),
            R"({"themes":[{"id":"dark-sea","name":"Dark sea","tokens":{"dark":{"--bg":"#000","--ink":"#fff"},)"
            R"("light":{}}}]})");
  Contributes only_keys;
  // The middle member is left unset, so the output goes straight from key to action with no null
  // between them.
  only_keys.keybindings.push_back({"Ctrl+K", std::nullopt, "open"});
  EXPECT_EQ(serialize_contributes_value(only_keys).text(), R"({"keybindings":[{"key":"Ctrl+K","action":"open"}]})");
}

TEST(Contributes, KeysAreClosedAndEveryListIsOptionalButNeverNull) {
  // Key names must match exactly, letter case included: "Actions" is refused at its closing quote
  // in column 10. A repeated actions key is refused by the text road at column 23 but accepted by
  // the value road. An error inside a list element, such as an action without id, comes out with
  // no mention of the list it was in.
  const std::vector<Case> cases = {
      {"{}", value<Contributes>, "ok"},
      {"[]", value<Contributes>, "ok"},
      {"null", value<Contributes>, "invalid type: null, expected struct Contributes"},
      {R"({"action":[]})", value<Contributes>,
       "unknown field `action`, expected one of `actions`, `themes`, `skills`, `settings`, `panels`, `layouts`, "
       "`keybindings`, `events`, `agents`, `profiles`, `editor`"},
      {R"({"Actions":[]})", text<Contributes>,
       "unknown field `Actions`, expected one of `actions`, `themes`, `skills`, `settings`, `panels`, `layouts`, "
       "`keybindings`, `events`, `agents`, `profiles`, `editor` at line 1 column 10"},
      {R"({"themes":null})", value<Contributes>, "invalid type: null, expected a sequence"},
      {R"({"actions":[],"actions":[]})", text<Contributes>, "duplicate field `actions` at line 1 column 23"},
      {R"({"actions":[],"actions":[]})", value<Contributes>, "ok"},
      {R"({"actions":[{"plain":"p"}],"themes":[]})", value<Contributes>, "missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;

  // Two arrays are the actions and the themes; editor contributions are held whole, in order.
  auto two = read_ok<Contributes>(R"([[],[["t","T",[{},{}]]]])");
  // The nine lists after themes are left off the end of the array, which is allowed because all of
  // them are optional.
  EXPECT_EQ(two.themes.size(), 1u);
  auto editor = read_ok<Contributes>(R"({"editor":[5,"x",null,{"b":1,"a":[1.50,{"k":2,"k":3}]}]})");
  ASSERT_EQ(editor.editor.size(), 4u);
  // Elements of different kinds pass through unread, null among them. Member order is kept, with b
  // before a, but not the spelling of the source: 1.50 comes out as 1.5, and the repeated k keeps
  // its last value, 3.
  EXPECT_EQ(nlohmann::ordered_json(editor.editor).dump(), R"([5,"x",null,{"b":1,"a":[1.5,{"k":3}]}])");
}

TEST(Asked, IsOpenAndNeedsItsThreeMembers) {
  // The extra note key is skipped, in contrast to the closed manifest. An empty scope list is
  // accepted, so the second case fails on why alone; a bare string is not taken as a list of one.
  // The inner [] is an Asked in array form with no values, hence length 0 of 3, while the outer []
  // is simply a list with no requests.
  const std::vector<Case> cases = {
      {R"([{"permission":"fs:read","scope":["project:"],"why":"w","note":"x"}])", content<std::vector<Asked>>, "ok"},
      {R"([{"permission":"fs:read","scope":[]}])", content<std::vector<Asked>>, "missing field `why`"},
      {R"([{"permission":"fs:read","scope":"project:","why":"w"}])", content<std::vector<Asked>>,
       "invalid type: string \"project:\", expected a sequence"},
      {"[]", content<std::vector<Asked>>, "ok"},
      {"[[]]", content<std::vector<Asked>>, "invalid length 0, expected struct Asked with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace morvik::extensions
