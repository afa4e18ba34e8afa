/*
 * Pins the shape rules, the error texts and the written form of the permissions record. The first
 * test sends a table of inputs down the text, value or content road and compares each answer with
 * `ok` or the exact error, then looks at the members that were read. The second writes records out
 * and compares whole strings, which fixes member order, spacing and the handling of absent
 * permissions. A changed error wording or a reordered codec field therefore shows up here.
 */
#include "extensions-model/permissions.hpp"

#include <gtest/gtest.h>

#include "extensions-model/reading_roads.hpp"

namespace morvik::extensions {
namespace {

using namespace testing;

// The key list as the unknown-field error prints it. It is spelled out by hand rather than built
// from k_permission_keys, so a key renamed or moved there makes the rows that use it fail.
constexpr std::string_view k_nine =
    "`fs:read`, `fs:write`, `network:connect`, `process:spawn`, `events:subscribe`, `brain:read`, "
    "`actions:register`, `ui:panel`, `project:read`";

TEST(Permissions, ReadsEachPermissionByItsOwnScopeRecord) {
  // Keys are compared exactly: neither a capital letter nor a leading space is forgiven, and the
  // error shows the key as it was given.
  const std::string unknown = "unknown field `fs:Read`, expected one of " + std::string(k_nine);
  const std::string spaced = "unknown field ` fs:read`, expected one of " + std::string(k_nine);
  // The road matters for repeated keys: text reports the duplicate with its position, content
  // reports it without one, and value can't see it because the parse has already dropped the
  // earlier entry. The column is that of the repeated key's closing quote. In
  // `{"fs:read":null,"fs:read"` the first key fills columns 2 to 10, `null` 12 to 15 and the
  // second key 17 to 25, hence column 25.
  const std::vector<Case> cases = {
      {"{}", value<Permissions>, "ok"},
      {"[]", value<Permissions>, "ok"},
      {R"({"fs:read":null})", value<Permissions>, "ok"},
      {"null", value<Permissions>, "invalid type: null, expected struct Permissions"},
      {R"("fs:read")", value<Permissions>, "invalid type: string \"fs:read\", expected struct Permissions"},
      {R"({"fs:Read":null})", value<Permissions>, unknown},
      {R"({" fs:read":null})", value<Permissions>, spaced},
      // A key whose first value was null still counts as met.
      {R"({"fs:read":null,"fs:read":{"paths":[],"why":"w"}})", text<Permissions>,
       "duplicate field `fs:read` at line 1 column 25"},
      {R"({"fs:read":null,"fs:read":{"paths":[],"why":"w"}})", content<Permissions>, "duplicate field `fs:read`"},
      {R"({"fs:read":null,"fs:read":{"paths":[],"why":"w"}})", value<Permissions>, "ok"},
      {R"([null,null,null,null,null,null,null,null,null,null])", value<Permissions>,
       "invalid length 10, expected fewer elements in array"},
      {R"({"project:read":{"paths":[],"why":"w"}})", value<Permissions>, "unknown field `paths`, expected `why`"},
      // Scope records: every member required, nothing unknown, arrays of exactly their members.
      {R"({"fs:read":{}})", value<Permissions>, "missing field `paths`"},
      {R"({"fs:read":{"paths":[]}})", value<Permissions>, "missing field `why`"},
      {R"({"fs:read":{"why":"w"}})", value<Permissions>, "missing field `paths`"},
      {R"({"fs:read":{"paths":[],"why":""}})", value<Permissions>, "ok"},
      {R"({"fs:read":{"paths":"project:","why":"w"}})", value<Permissions>,
       "invalid type: string \"project:\", expected a sequence"},
      {R"({"fs:read":{"paths":[],"Why":"w"}})", value<Permissions>, "unknown field `Why`, expected `paths` or `why`"},
      {R"({"fs:read":{"paths":[],"why":null}})", value<Permissions>, "invalid type: null, expected a string"},
      {R"({"fs:read":{"paths":[],"why":"a","why":5}})", text<Permissions>, "duplicate field `why` at line 1 column 38"},
      {R"({"fs:read":[[]]})", value<Permissions>, "invalid length 1, expected struct Paths with 2 elements"},
      {R"({"fs:read":[[],"w"]})", value<Permissions>, "ok"},
      {R"({"fs:read":[[],"w",1]})", value<Permissions>, "invalid length 3, expected fewer elements in array"},
      {R"({"fs:read":5})", value<Permissions>, "invalid type: integer `5`, expected struct Paths"},
      {R"({"network:connect":{"hosts":[],"why":"w","port":1}})", value<Permissions>,
       "unknown field `port`, expected `hosts` or `why`"},
      {R"({"events:subscribe":{"kinds":["landed",3],"why":"w"}})", value<Permissions>,
       "invalid type: integer `3`, expected a string"},
      {R"({"actions:register":[]})", value<Permissions>, "invalid length 0, expected struct Reason with 1 element"},
      {R"({"ui:panel":[]})", value<Permissions>, "invalid length 0, expected struct Placements with 2 elements"},
      {R"({"brain:read":"x"})", value<Permissions>, "invalid type: string \"x\", expected struct BrainViews"},
      // Spawn entries: `args` may be left out but is never null; an array holds one or two members.
      {R"({"process:spawn":{"run":[{"program":"git"}],"why":"w"}})", value<Permissions>, "ok"},
      {R"({"process:spawn":{"run":[{"program":"git","args":null}],"why":"w"}})", value<Permissions>,
       "invalid type: null, expected a sequence"},
      {R"({"process:spawn":{"run":[{"program":"git","args":["a",1]}],"why":"w"}})", value<Permissions>,
       "invalid type: integer `1`, expected a string"},
      {R"({"process:spawn":{"run":[],"why":"w"}})", value<Permissions>, "ok"},
      {R"({"process:spawn":{"run":[null],"why":"w"}})", value<Permissions>,
       "invalid type: null, expected struct Spawn"},
      {R"({"process:spawn":{"run":["git"],"why":"w"}})", value<Permissions>,
       "invalid type: string \"git\", expected struct Spawn"},
      {R"({"process:spawn":{"run":[["git"]],"why":"w"}})", value<Permissions>, "ok"},
      {R"({"process:spawn":{"run":[[]],"why":"w"}})", value<Permissions>,
       "invalid length 0, expected struct Spawn with 2 elements"},
      {R"({"process:spawn":{"run":[["git",[],1]],"why":"w"}})", content<Permissions>,
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"process:spawn":{"run":[{"program":"git","env":{}}],"why":"w"}})", value<Permissions>,
       "unknown field `env`, expected `program` or `args`"},
  };
  // Printing the input on a failure tells which row broke, since all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;

  // Three nested arrays fill the first three permissions in declaration order, and each inner pair
  // is a list and its reason. Distinct values in each would expose two members that had been
  // swapped.
  auto three = read_ok<Permissions>(R"([[["project:"],"r"],[["data:"],"w"],[["a.dev"],"n"]])");
  EXPECT_EQ(three.fs_read, (Paths{{"project:"}, "r"}));
  EXPECT_EQ(three.fs_write, (Paths{{"data:"}, "w"}));
  EXPECT_EQ(three.network_connect, (Hosts{{"a.dev"}, "n"}));
  // The six places beyond the end of the array must stay empty optionals, not become records with
  // empty lists: an empty record would count as a permission that was asked for.
  EXPECT_FALSE(three.process_spawn || three.events_subscribe || three.brain_read || three.actions_register ||
               three.ui_panel || three.project_read);
  // A parsed value keeps only the last of a repeated key.
  auto doc = json::parse(R"({"fs:read":{"paths":["a"],"why":"1"},"fs:read":{"paths":["b"],"why":"2"}})",
                         json::Keys::last_wins);
  // The whole second record wins, not a mix of the two: both the path `b` and the reason `2` come
  // from it.
  EXPECT_EQ(json::read_value<Permissions>(doc->root())->fs_read, (Paths{{"b"}, "2"}));
}

TEST(Permissions, AreWrittenWithThePresentMembersOnly) {
  // Even the pretty layout puts an empty record on one line, with no break between the braces.
  EXPECT_EQ(json::write_text(Permissions{}, json::Layout::pretty), "{}");
  // A null reads as an empty optional, so the key is lost on the way back out: null and absence
  // can't be told apart after reading.
  EXPECT_EQ(json::write_text(read_ok<Permissions>(R"({"fs:read":null})")), "{}");
  // The input is out of declaration order and uses the array form twice, so the output shows that
  // writing follows the codec and not the input: `fs:read` moves to the front and both arrays come
  // out as objects.
  const auto p = read_ok<Permissions>(
      R"({"project:read":{"why":"lists"},"process:spawn":{"run":[["git"]],"why":"status"},"fs:read":[[],"r"]})");
  // Empty lists inside a present record are kept: `paths` and `args` appear as `[]`, since only an
  // absent permission is left out.
  EXPECT_EQ(json::write_text(p, json::Layout::pretty), R"({
  "fs:read": {
    "paths": [],
    "why": "r"
  },
  "process:spawn": {
    "run": [
      {
        "program": "git",
        "args": []
      }
    ],
    "why": "status"
  },
  "project:read": {
    "why": "lists"
  }
})");
  // The same record as compact text. The nested records keep their member order too, because the
  // document is parsed from the writer's own output.
  EXPECT_EQ(serialize_manifest_permissions(p).text(),
            R"({"fs:read":{"paths":[],"why":"r"},"process:spawn":{"run":[{"program":"git","args":[]}],"why":"status"},)"
            R"("project:read":{"why":"lists"}})");
  EXPECT_EQ(serialize_manifest_permissions({}).text(), "{}");
}

}  // namespace
}  // namespace morvik::extensions
