/*
 * Drives the "register" and "remove" functions through ProgramFixture and compares the text of
 * each answer, with the error's cause in brackets at its end. The helpers tool and action build
 * the positional values that the functions read, so their member order must match the order used
 * there. What reached the registry is read from the calls the fixture's services recorded, and
 * what the program's running record holds from remembered.
 */
#include "extensions-host/actions_functions.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"

namespace morvik::extensions {
namespace {

using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

constexpr char k_actions[] = "morvik:extension/actions";

// The members stand in the order name, title, description, schema; the description is the same for
// every tool.
Value tool(const char* name, std::optional<const char*> title, const char* schema) {
  return Value::some(Value::members({Value::text(name), title ? Value::some(Value::text(*title)) : Value::none(),
                                     Value::text("counts words"), Value::text(schema)}));
}

// A runtime action: its hand door open, its talk door open only with a tool; `gate` is its case.
Value action(const char* id, Value with_tool = Value::none(), std::uint32_t gate = 1) {
  // Case 1 is an optional that holds something, so the talk door follows from whether a tool was
  // passed.
  const bool talks = with_tool.as_case().index == 1;
  return Value::members({Value::text(id), Value::text("Count the words"), Value::members({Value::text("count")}),
                         Value::case_of(0, Value::text("palette")),
                         talks ? Value::case_of(0, Value::text("tool")) : Value::case_of(1, Value::text("no tool")),
                         std::move(with_tool), Value::case_of(gate)});
}

Permissions may_register() {
  Permissions g;
  g.actions_register = Reason{"why"};
  return g;
}

// Returns a copy of the set, so nothing keeps hold of the lock's result after the call.
std::set<std::string> remembered(const ProgramFixture& p) { return **p.record->action_names.lock(); }

TEST(ActionsFunctions, RegisteringChecksTheIdTheOwnerAndTheToolAndHandsOverTheRegistrysRecord) {
  HostFixture f;
  ProgramFixture p(f, may_register());
  Action contributed;
  contributed.id = "from-manifest";
  p.state.manifest.contributes.actions.push_back(contributed);
  struct Case {
    Value asked;
    std::string answer;
  };
  // The rows share one program and run in order. The refused schema leaves "count-words" free, the
  // next row registers it, and the row after that is refused because the id is now taken.
  const std::vector<Case> cases = {
      {action("Count"), "\"Count\" is not an action's id: lower-case letters, digits and dashes. (refused)"},
      {action("count_words"),
       "\"count_words\" is not an action's id: lower-case letters, digits and dashes. (refused)"},
      {action("from-manifest"), "ok"},
      {action("count-words", tool("count_words", std::nullopt, "not json")),
       "The tool count_words's input schema is not JSON. (refused)"},
      {action("count-words", tool("count_words", std::nullopt, R"({"type":"object"})"), 0), "ok"},
      {action("count-words"), "There is already an action pub.tool.count-words. (refused)"},
      {action("titled", tool("titled", "Titled", "{}"), 2), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.answer(k_actions, "register", {c.asked}), c.answer);

  const auto registered = f.services->calls().registered;
  // Of the seven rows only the fifth and the last get as far as the registry, although
  // "from-manifest" also answers ok.
  ASSERT_EQ(registered.size(), 2u) << "a manifest action and every refusal register nothing";
  EXPECT_EQ(registered[0].id, "pub.tool.count-words");
  EXPECT_EQ(registered[0].extension, "pub.tool");
  EXPECT_EQ(registered[0].plain, "Count the words");
  EXPECT_EQ(registered[0].palette, std::vector<std::string>{"count"});
  EXPECT_EQ(registered[0].hand, Door(DoorOpen{"palette"}));
  EXPECT_EQ(registered[0].gate, Gate::person_taps) << "an action that acts alone still waits for the person's tap";
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(registered[0].tool->dump(),
            R"({"name":"count_words","description":"counts words","inputSchema":{"type":"object"}})");
  EXPECT_EQ(registered[1].gate, Gate::person_only);
  EXPECT_EQ(registered[1].tool->dump(),
            R"({"name":"titled","description":"counts words","inputSchema":{},"title":"Titled"})");
  // The record holds the short ids, while the registry above was given the full ones.
  EXPECT_EQ(remembered(p), (std::set<std::string>{"count-words", "titled"}));
}

TEST(ActionsFunctions, AProgramRemovesOnlyActionsOfItsOwnExtension) {
  HostFixture f;
  ProgramFixture p(f, may_register());
  ASSERT_EQ(p.answer(k_actions, "register", {action("mine")}), "ok");
  // The id carries this extension's prefix but its owner is another one, so the refusal below has
  // to come from the owner and not from the id.
  ExtensionActionRecord other;
  other.id = "pub.tool.theirs";
  other.extension = "pub.other";
  // register_action returns a value only when it refuses, so false means the action was accepted.
  ASSERT_FALSE(f.services->register_action(other));

  EXPECT_EQ(p.answer(k_actions, "remove", {Value::text("theirs")}), "Tool has no action theirs. (not-found)");
  EXPECT_EQ(p.answer(k_actions, "remove", {Value::text("never")}), "Tool has no action never. (not-found)");
  EXPECT_EQ(p.answer(k_actions, "remove", {Value::text("mine")}), "ok");
  EXPECT_EQ(f.services->calls().removed_actions, std::vector<std::string>{"pub.tool.mine"});
  // An action its manifest contributes is the extension's own too.
  ExtensionActionRecord contributed;
  contributed.id = "pub.tool.from-manifest";
  contributed.extension = "pub.tool";
  ASSERT_FALSE(f.services->register_action(contributed));
  EXPECT_EQ(p.answer(k_actions, "remove", {Value::text("from-manifest")}), "ok");
  EXPECT_FALSE(f.services->action_owner("pub.tool.from-manifest"));
  EXPECT_EQ(f.services->action_owner("pub.tool.theirs"), "pub.other") << "another extension's action stays";
  // "mine" was erased when it was removed; "from-manifest" was never in the set, and erasing an
  // absent id changes nothing.
  EXPECT_TRUE(remembered(p).empty());
  EXPECT_EQ(p.answer(k_actions, "register", {action("mine")}), "ok") << "removed, it may come back";
}

TEST(ActionsFunctions, WithoutTheGrantOrTheHostNothingIsAsked) {
  HostFixture f;
  ProgramFixture none(f);
  const std::string refusal =
      "Tool was not granted actions:register; it would have to ask for it, and the person grant it. (not-granted)";
  // The id is invalid too, so this answer shows that the grant is checked before the id.
  EXPECT_EQ(none.answer(k_actions, "register", {action("Not An Id")}), refusal);
  EXPECT_EQ(none.answer(k_actions, "remove", {Value::text("x")}), refusal);
  ProgramFixture p(f, may_register());
  // With the host gone the grant still passes, and both functions stop at host_services before
  // they look at any action.
  f.host.reset();
  EXPECT_EQ(p.answer(k_actions, "register", {action("count")}), "The host is closing. (failed)");
  EXPECT_EQ(p.answer(k_actions, "remove", {Value::text("count")}), "The host is closing. (failed)");
  EXPECT_TRUE(f.services->calls().registered.empty());
}

}  // namespace
}  // namespace morvik::extensions
