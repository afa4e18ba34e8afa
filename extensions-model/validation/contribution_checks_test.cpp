/*
 * Drives manifest_check with small JSON manifests and compares the whole ordered list of problems,
 * so an extra, lost or reordered problem fails a case. Each case travels as a Run: check() wraps
 * its two JSON fragments into one manifest, judges the permissions first, and hands the resulting
 * scopes to the contribution check. Results are read in two ways: places() reduces them to path
 * and kind for the wide tables, while messages() keeps the wording where the text itself matters.
 * The tests share no mutable state; the one that needs a different host builds its own profile and
 * passes it by pointer.
 */
#include "extensions-model/validation/contribution_checks.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"

namespace morvik::extensions {
namespace contribution_checks_test {

using K = ProblemKind;
using Found = std::vector<std::pair<std::string, K>>;

// The tables fill this by position, so the field order matters: check({c.contributes,
// c.permissions}) leaves `program` true and `host` null. The views own no text, so the strings
// behind them must outlive the call.
struct Run {
  std::string_view contributes;
  std::string_view permissions = "{}";
  // False stands for a pack, which turns a `program` run or an `events` list into a problem.
  bool program = true;
  // Null picks the built-in host profile. A given profile is only borrowed and must live until
  // check() returns.
  const HostProfile* host = nullptr;
};

// Returns the problems in the order manifest_check adds them, which the callers compare element by
// element.
Problems check(const Run& run) {
  const HostProfile& host = run.host ? *run.host : built_in_host_profile();
  // last_wins lets a case override a field that action() has already written: an `extra` of
  // `,"plain":" "` comes after `"plain":"P"`, so the blank value is the one judged.
  auto doc = json::parse(
      R"({"permissions":)" + std::string(run.permissions) + R"(,"contributes":)" + std::string(run.contributes) + "}",
      json::Keys::last_wins);
  EXPECT_TRUE(doc) << run.contributes;
  const Dialect dialect = model_dialect(host);
  Problems problems;
  // Permissions go first because the contribution check needs their scopes to tell what was asked
  // for.
  const PermissionScopes scopes = check_manifest_permissions(doc->root(), dialect, problems);
  // Both checks write to the same list, so a case's permissions must be faultless themselves;
  // otherwise their problems would sit ahead of the contribution problems the case expects.
  EXPECT_TRUE(problems.empty()) << run.permissions;
  manifest_check(doc->root().find("contributes"), run.program, scopes, problems, dialect);
  return problems;
}

// Drops the wording, so the tables survive a rephrased message but still fail when a path, a kind
// or the order changes.
Found places(const Problems& problems) {
  Found out;
  for (const auto& p : problems) out.emplace_back(p.path, p.kind);
  return out;
}

// Runs the check itself, unlike places(), which takes a finished list. It drops the paths, so its
// callers keep to inputs whose messages show what was judged.
std::vector<std::string> messages(const Run& run) {
  std::vector<std::string> out;
  for (const auto& p : check(run)) out.push_back(p.message);
  return out;
}

// The permission that contributing actions requires. Cases that use it are about the actions
// themselves and would otherwise also report not_asked at contributes.actions.
constexpr std::string_view k_register = R"({"actions:register":{"why":"w"}})";

// An action with both doors open, a tool and a run; `extra` goes inside it.
std::string action(std::string_view id, std::string_view extra = "", std::string_view run = R"({"say":"hi"})") {
  // The tool name comes from the id, so repeating an id gives two duplicates: action("a") twice
  // clashes on both `id` and `a_tool`. `extra` lands after `run` with no separator of its own, so
  // it must begin with a comma.
  return R"({"id":")" + std::string(id) + R"(","plain":"P","hand":{"open":"menu"},"talk":{"open":"tool"},)" +
         R"("tool":{"name":")" + std::string(id) + R"(_tool","description":"d"},"run":)" + std::string(run) +
         std::string(extra) + "}";
}

TEST(ContributionChecks, PointsAndActions) {
  // Used only to locate `a_tool` in the generated text. The tool-name case builds the same action
  // with another `run`, which comes after the tool, so the offset still fits and the 6 characters
  // of `a_tool` can be replaced by `run_tests`.
  const std::string a = action("a");
  struct Case {
    std::string contributes;
    std::string_view permissions;
    Found found;
  };
  // Three actions without the permission give one not_asked on the list, not three. `"editor":5`
  // is not_open_yet rather than wrong_type, so a closed point's value is not judged. Action `d` of
  // the doors case has no tool, yet only its two malformed doors are reported: whether doors and
  // tool agree is not judged on doors that cannot be read. An empty palette passes, while a blank
  // entry or a plain string does not.
  const std::vector<Case> cases = {
      {"[]", "{}", {{"contributes", K::wrong_type}}},
      {R"({"actions":{}})", "{}", {{"contributes.actions", K::wrong_type}}},
      {R"({"actions":[]})", "{}", {}},
      {R"({"tools":[],"editor":5,"zz":1})",
       "{}",
       {{"contributes.tools", K::unknown_contribution},
        {"contributes.editor", K::not_open_yet},
        {"contributes.zz", K::unknown_contribution}}},
      {"{\"actions\":[" + action("a") + "," + action("b") + "," + action("c") + "]}",
       "{}",
       {{"contributes.actions", K::not_asked}}},
      {"{\"actions\":[" + action("a") + "]}", k_register, {}},
      // A second element that is no object keeps the third at index 2.
      {"{\"actions\":[" + action("a") + ",5," + action("a") + "]}",
       k_register,
       {{"contributes.actions[1]", K::wrong_type},
        {"contributes.actions[2].id", K::duplicate},
        {"contributes.actions[2].tool.name", K::duplicate}}},
      {"{\"actions\":[" + action("a", R"(,"palette":["Run tests","  "],"plain":" ")") + "," +
           action("b", R"(,"palette":"Run","gate":"always","reach":"all","appears":"never")") + "," +
           action("c", R"(,"palette":[])") + "]}",
       k_register,
       {{"contributes.actions[0].plain", K::missing},
        {"contributes.actions[0].palette", K::wrong_type},
        {"contributes.actions[1].palette", K::wrong_type},
        {"contributes.actions[1].gate", K::wrong_type},
        {"contributes.actions[1].reach", K::wrong_type},
        {"contributes.actions[1].appears", K::wrong_type}}},
      // Doors: never/never without a tool; open talk without a tool; a tool behind closed doors.
      {R"({"actions":[{"id":"a","plain":"A","hand":{"never":"n"},"talk":{"never":"n"},"run":{"say":"s"}},)"
       R"({"id":"b","plain":"B","hand":{"open":"x"},"talk":{"open":"y"},"run":{"say":"s"}},)"
       R"({"id":"c","plain":"C","hand":{"never":"n"},"talk":{"never":"n"},"tool":{"name":"Bad"},"run":{"say":"s"}},)"
       R"({"id":"d","plain":"D","hand":{"open":"   "},"talk":{"open":"x","never":"y"},"run":{"say":"s"}},)"
       R"({"id":"e","plain":"E","hand":"open","talk":{"shut":"x"},"run":{"say":"s"}}]})",
       k_register,
       {{"contributes.actions[0]", K::doors_disagree},
        {"contributes.actions[1].tool", K::doors_disagree},
        {"contributes.actions[2].tool", K::doors_disagree},
        {"contributes.actions[2]", K::doors_disagree},
        {"contributes.actions[2].tool.description", K::missing},
        {"contributes.actions[2].tool.name", K::bad_id},
        {"contributes.actions[2].tool.description", K::missing},
        {"contributes.actions[3].hand", K::missing},
        {"contributes.actions[3].talk", K::wrong_type},
        {"contributes.actions[4].hand", K::wrong_type},
        {"contributes.actions[4].talk", K::wrong_type}}},
      // Tool names.
      {R"({"actions":[)" + action("a", "", R"({"say":"s"})").replace(a.find("a_tool"), 6, "run_tests") + "," +
           R"({"id":"b","plain":"B","hand":{"open":"x"},"talk":{"open":"y"},"run":{"say":"s"},"tool":)" +
           R"({"name":"add_repository","description":"d","inputSchema":[],"annotations":{}}},)" +
           R"({"id":"c","plain":"C","hand":{"open":"x"},"talk":{"open":"y"},"run":{"say":"s"},"tool":)" +
           R"({"name":"lint_v2","description":"d"}}]})",
       k_register,
       {{"contributes.actions[1].tool.name", K::duplicate},
        {"contributes.actions[1].tool.inputSchema", K::wrong_type},
        {"contributes.actions[2].tool.name", K::versioned_name}}},
  };
  for (const auto& c : cases) EXPECT_EQ(places(check({c.contributes, c.permissions})), c.found) << c.contributes;

  // A capital, a leading digit, a hyphen and an empty name each give exactly one problem. The
  // empty name counts as bad_id, not as missing.
  for (std::string_view bad : {"Run_tests", "1run", "run-tests", ""}) {
    const std::string text = R"({"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"open":"y"},)"
                             R"("run":{"say":"s"},"tool":{"name":")" +
                             std::string(bad) + R"(","description":"d"}}]})";
    EXPECT_EQ(places(check({text, k_register})), (Found{{"contributes.actions[0].tool.name", K::bad_id}})) << bad;
  }
  // An unknown point is reported even when its list is empty, and the message names the points
  // that do exist, in a fixed order.
  EXPECT_EQ(messages({R"({"tools":[]})"}),
            std::vector<std::string>{"There is no contribution point called \"tools\"; they are actions, themes, "
                                     "skills, settings, panels, layouts, keybindings, events, agents, profiles, "
                                     "editor."});
  // The absent description is reported twice, once by the general wording about required fields
  // and once by the tool's own sentence, with the name problem between them. The doors case above
  // expects the same pair at `tool.description`.
  EXPECT_EQ(messages({R"({"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"never":"y"},)"
                      R"("run":{"say":"s"},"tool":{"name":"add_repository"}}]})",
                      k_register}),
            (std::vector<std::string>{
                "It gives agents a tool but says its talk door is closed.", "Each of the tools needs `description`.",
                "\"add_repository\" is one of its host's own tools; an extension's tool needs a name of its own.",
                "A tool says what it does, so an agent knows when to use it."}));
}

TEST(ContributionChecks, WhatActionsRun) {
  // `**` takes any remaining arguments: `npm test --ci` fits `["**"]`, while `git status` fails
  // because git's rule wants `log` as the first argument.
  const std::string spawn_rules = R"({"actions:register":{"why":"w"},"process:spawn":{"why":"w","run":[)"
                                  R"({"program":"git","args":["log","**"]},{"program":"npm","args":["**"]}]}})";
  struct Case {
    std::string_view run;
    bool program;
    std::vector<std::string> found;  // messages at contributes.actions[0].run and below
  };
  // A known verb with an unusable value gets the same wording as an unknown verb, which is why a
  // blank `say` expects this text.
  const std::string cannot_say =
      "`run` cannot \"say\"; it can say words, run an action, call its program, or spawn a program it asked for.";
  // Expected whenever `run` does not hold exactly one key: two verbs, an empty object, or a bare
  // string.
  const std::string one_thing =
      "`run` says one thing it does: {\"say\": …}, {\"action\": …}, {\"program\": …} or {\"spawn\": …}.";
  // Action `a` may not run itself, but it may run `later`, which is declared after it, so
  // resolving a target must not depend on the order of declaration. `repository.add` resolves as
  // one of the host's actions. `./git` gives only the bare-name problem, with no second complaint
  // that its arguments were not asked for.
  const std::vector<Case> cases = {
      {R"({"say":"Hello"})", true, {}},
      {R"({"say":"  "})", true, {cannot_say}},
      {R"({"say":"a","action":"b"})", true, {one_thing}},
      {R"({})", true, {one_thing}},
      {R"("say")", true, {one_thing}},
      {R"({"open":"x"})",
       true,
       {"`run` cannot \"open\"; it can say words, run an action, call its program, or spawn a program it asked for."}},
      {R"({"action":"a"})",
       true,
       {"It runs the action \"a\", which is neither another of its own actions nor one of its host's."}},
      {R"({"action":"later"})", true, {}},
      {R"({"action":"repository.add"})", true, {}},
      {R"({"action":"nowhere"})",
       true,
       {"It runs the action \"nowhere\", which is neither another of its own actions nor one of its host's."}},
      {R"({"action":3})",
       true,
       {"`run` cannot \"action\"; it can say words, run an action, call its program, or spawn a program it asked "
        "for."}},
      {R"({"program":"main"})", true, {}},
      {R"({"program":"main"})",
       false,
       {"It runs program code, but the extension is a pack, which has none; say \"program\" in its kind."}},
      {R"({"program":"Main"})", true, {"\"Main\" may use only lower-case letters, digits and hyphens."}},
      {R"({"spawn":{"program":"npm","args":["test","--ci"]}})", true, {}},
      {R"({"spawn":{"program":"git","args":["status"]}})",
       true,
       {"It runs git with arguments its process:spawn does not ask for; the person is asked for every program an "
        "extension runs."}},
      {R"({"spawn":{"program":"./git"}})",
       true,
       {"\"./git\" must be a program's bare name, such as node — not a path to one."}},
  };
  for (const auto& c : cases) {
    // The second action gives `{"action":"later"}` something to resolve to. It keeps the default
    // `say` run, so it adds no messages of its own.
    const std::string text = "{\"actions\":[" + action("a", "", c.run) + "," + action("later") + "]}";
    EXPECT_EQ(messages({text, spawn_rules, c.program}), c.found) << c.run << (c.program ? " program" : " pack");
  }
}

TEST(ContributionChecks, ThemesSkillsProfilesPanelsSettingsLayouts) {
  // One character over the longest token value accepted; together with the 200 below it pins the
  // limit from both sides.
  const std::string long_value(201, 'a');
  const std::string just_200(200, 'a');
  struct Case {
    std::string contributes;
    std::string_view permissions;
    Found found;
  };
  // Covers two placements only, so the panel in room:design must come out as not_asked, while
  // `left` is bad_scope because it is no placement at all.
  const std::string panels_asked = R"({"ui:panel":{"why":"w","placements":["room:code","settings"]}})";
  // The token text uses the R"x( delimiter because `rgb(1, 2, 3)` followed by a quote would end a
  // plain raw string early. That value passes, and so does the capital in `--Bg-2`, but `URL(` is
  // refused in upper case too. A settings section needs a panel placed in `settings` whose own id
  // is good: `s` resolves, while `c` (placed in a room), `nope` and `Bad` do not. An unknown room
  // such as `attic` is reported as unresolved without also judging its value.
  const std::vector<Case> cases = {
      {R"({"themes":[{"id":"dusk","name":"Dusk","tokens":{"dark":{"--bg":"#101010"},"light":{"--bg":"#fafafa"}}}]})",
       "{}",
       {}},
      {R"({"themes":[{"id":"dusk","name":"Dusk","tokens":{"dark":{}}},{"id":"b","name":"B","tokens":[]}]})",
       "{}",
       {{"contributes.themes[0].tokens.dark", K::missing},
        {"contributes.themes[0].tokens.light", K::missing},
        {"contributes.themes[1].tokens", K::wrong_type}}},
      {R"({"themes":[{"id":"dusk","name":"Dusk","tokens":{"dark":{"bg":"red","--":"red","--b g":"red",)"
       R"x("--Bg-2":"rgb(1, 2, 3)","--u":"URL(x.png)","--s":"red;","--c":"a{b}","--w":"  ","--n":12,"--l":")x" +
           long_value + R"(","--j":")" + just_200 + R"("},"light":{"--bg":"red"},"dim":{"--bg":"red"}}}]})",
       "{}",
       {{"contributes.themes[0].tokens.dark.bg", K::bad_id},
        {"contributes.themes[0].tokens.dark.--", K::bad_id},
        {"contributes.themes[0].tokens.dark.--b g", K::bad_id},
        {"contributes.themes[0].tokens.dark.--u", K::unsafe_value},
        {"contributes.themes[0].tokens.dark.--s", K::unsafe_value},
        {"contributes.themes[0].tokens.dark.--c", K::unsafe_value},
        {"contributes.themes[0].tokens.dark.--w", K::unsafe_value},
        {"contributes.themes[0].tokens.dark.--n", K::wrong_type},
        {"contributes.themes[0].tokens.dark.--l", K::unsafe_value},
        {"contributes.themes[0].tokens.dim", K::unknown_field}}},
      {R"({"skills":[{"id":"a","path":"skills/lint/SKILL.md"},{"id":"b","path":"skills/lint/skill.md"},)"
       R"({"id":"c","path":"README.md"},{"id":"d","path":"../SKILL.md"},{"id":"e","path":"SKILL.md"}]})",
       "{}",
       {{"contributes.skills[1].path", K::wrong_type},
        {"contributes.skills[2].path", K::wrong_type},
        {"contributes.skills[3].path", K::scope_escapes}}},
      {R"({"profiles":[{"id":"reviewer","path":"agents/reviewer.md"},{"id":"critic","path":"agents/Critic.md"},)"
       R"({"id":"Bad","path":"elsewhere.md"}]})",
       "{}",
       {{"contributes.profiles[1].path", K::wrong_type}, {"contributes.profiles[2].id", K::bad_id}}},
      {R"({"panels":[{"id":"a","title":"A","entry":"a.html","placement":"room:design"},)"
       R"({"id":"b","title":"B","entry":"/b.html","placement":"left"},)"
       R"({"id":"c","title":"C","entry":"c.html","placement":"room:code"},)"
       R"({"id":"s","title":"S","entry":"s.html","placement":"settings"},)"
       R"({"id":"Bad","title":"X","entry":"x.html","placement":"settings"}],)"
       R"("settings":[{"id":"one","title":"1","panel":"c"},{"id":"two","title":"2","panel":"nope"},)"
       R"({"id":"three","title":"3","panel":"Bad"},{"id":"four","title":"4","panel":"s","appears":"always"}]})",
       panels_asked,
       {{"contributes.panels[0].placement", K::not_asked},
        {"contributes.panels[1].entry", K::scope_escapes},
        {"contributes.panels[1].placement", K::bad_scope},
        {"contributes.panels[4].id", K::bad_id},
        {"contributes.settings[0].panel", K::unresolved},
        {"contributes.settings[1].panel", K::unresolved},
        {"contributes.settings[2].panel", K::unresolved}}},
      {R"({"layouts":[{"id":"a","name":"A","open":"side"},{"id":"b","name":"B","open":"code",)"
       R"("rooms":{"code":{},"attic":1}},{"id":"c","name":"C","open":"code","rooms":{"code":1}},)"
       R"({"id":"d","name":"D","open":"code","rooms":[]}]})",
       "{}",
       {{"contributes.layouts[0].open", K::unresolved},
        {"contributes.layouts[1].rooms.attic", K::unresolved},
        {"contributes.layouts[2].rooms.code", K::wrong_type},
        {"contributes.layouts[3].rooms", K::wrong_type}}},
  };
  for (const auto& c : cases) EXPECT_EQ(places(check({c.contributes, c.permissions})), c.found) << c.contributes;

  // The manifest lists panels, settings, then profiles, yet the profile message comes first:
  // problems follow the checker's own order of points, not the order of the text. Only the capital
  // in `Reviewer.md` is wrong, so the profile path is compared with case.
  EXPECT_EQ(messages({R"({"panels":[{"id":"a","title":"A","entry":"a.html","placement":"room:design"},)"
                      R"({"id":"c","title":"C","entry":"c.html","placement":"room:code"}],)"
                      R"("settings":[{"id":"one","title":"1","panel":"c"}],)"
                      R"("profiles":[{"id":"reviewer","path":"agents/Reviewer.md"}]})",
                      panels_asked}),
            (std::vector<std::string>{
                "An agent profile is the file \"agents/reviewer.md\", named for its id; \"agents/Reviewer.md\" is not.",
                "It contributes a panel in room:design but does not ask for ui:panel with room:design; the person is "
                "asked for everything an extension does.",
                "The panel \"c\" is placed in room:code; a settings section shows a panel placed in settings."}));
  // The two messages differ although both concern an unknown room: `open` lists the rooms to
  // choose from, while a key under `rooms` explains what a layout may cover.
  EXPECT_EQ(messages({R"({"layouts":[{"id":"a","name":"A","open":"side","rooms":{"attic":{}}}]})"}),
            (std::vector<std::string>{
                "There is no room called \"side\"; the rooms are talk, design, build, code, terminal, integrations, "
                "frame.",
                "There is no room called \"attic\"; a layout is a preset over its host's own rooms."}));
}

TEST(ContributionChecks, KeybindingsHandlersAdapters) {
  struct Case {
    std::string_view contributes;
    std::string_view permissions;
    bool program;
    Found found;
  };
  // A malformed key is not remembered: `H` appears twice and gives wrong_type both times, never
  // duplicate. `key` and `mac` are compared separately: entry 7's `Ctrl+K` clashes with entry 6 on
  // `mac` but not on `key`. In a pack the events list gets entry_mismatch and its entries are
  // still judged. `landed` is a real kind that was not asked for, so it is not_asked, whereas
  // `landing` does not exist and is unresolved. An event entry without `kinds` is reported twice.
  const std::vector<Case> cases = {
      {R"({"keybindings":[{"key":"Ctrl+Shift+H","action":"repository.add"},{"key":"Alt+F4","action":"repository.add"},)"
       R"({"key":"F5","action":"repository.add"},{"key":"Shift+Ctrl+H","action":"repository.add"},)"
       R"({"key":"H","action":"repository.add"},{"key":"H","action":"repository.add"},)"
       R"({"key":"Ctrl+Shift+H","mac":"Ctrl+K","action":"nowhere"},{"key":"Ctrl+K","mac":"Ctrl+K","action":"x.y"}]})",
       "{}",
       true,
       {{"contributes.keybindings[3].key", K::wrong_type},
        {"contributes.keybindings[4].key", K::wrong_type},
        {"contributes.keybindings[5].key", K::wrong_type},
        {"contributes.keybindings[6].key", K::duplicate},
        {"contributes.keybindings[6].action", K::unresolved},
        {"contributes.keybindings[7].mac", K::duplicate},
        {"contributes.keybindings[7].action", K::unresolved}}},
      {R"({"events":[{"kinds":["landed"]}]})",
       R"({"events:subscribe":{"why":"w","kinds":["landed"]}})",
       false,
       {{"contributes.events", K::entry_mismatch}}},
      {R"({"events":[{"kinds":[]}]})",
       "{}",
       false,
       {{"contributes.events", K::entry_mismatch}, {"contributes.events[0].kinds", K::missing}}},
      {R"({"events":[{"kinds":["landed",3,"landing"]},{}]})",
       "{}",
       true,
       {{"contributes.events[0].kinds[0]", K::not_asked},
        {"contributes.events[0].kinds[1]", K::wrong_type},
        {"contributes.events[0].kinds[2]", K::unresolved},
        {"contributes.events[1].kinds", K::missing},
        {"contributes.events[1].kinds", K::missing}}},
      {R"({"agents":[{"id":"a","name":"A","program":"node","args":["cli.js"],"env":{}},)"
       R"({"id":"b","name":"B","program":"node","args":["other.js"]},{"id":"c","name":"C","program":"/bin/sh"}]})",
       R"({"process:spawn":{"why":"w","run":[{"program":"node","args":["cli.js"]}]}})",
       true,
       {{"contributes.agents[0].env", K::unknown_field},
        {"contributes.agents[1]", K::not_asked},
        {"contributes.agents[2].program", K::scope_escapes}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(places(check({c.contributes, c.permissions, c.program})), c.found) << c.contributes;

  // Modifiers have one accepted order, so `Shift+Ctrl+H` is refused outright instead of being
  // treated as `Ctrl+Shift+H`.
  EXPECT_EQ(messages({R"({"keybindings":[{"key":"Shift+Ctrl+H","action":"repository.add"},)"
                      R"({"key":"Ctrl+K","action":"repository.add"},{"key":"Ctrl+K","action":"repository.add"}]})"}),
            (std::vector<std::string>{"\"Shift+Ctrl+H\" is not a key this host binds: Ctrl, Alt, Shift, Meta, in that "
                                      "order, then a key, as in Ctrl+P.",
                                      "Ctrl+K is bound twice."}));
  // Neither the adapter nor the permission gives arguments, so the spawn request matches and `env`
  // is the only thing left to report.
  EXPECT_EQ(messages({R"({"agents":[{"id":"a","name":"A","program":"node","env":{}}]})",
                      R"({"process:spawn":{"why":"w","run":[{"program":"node"}]}})"}),
            std::vector<std::string>{"An agent adapter sets no environment and carries no keys: the agent's sign-in "
                                     "stays the vendor's own (law 7)."});
  const auto handler = messages({R"({"events":[{"kinds":["landing"]}]})"});
  // Must be an ASSERT: it ends the test when the list is empty, before handler[0] is read.
  ASSERT_EQ(handler.size(), 1u);
  EXPECT_TRUE(handler[0].starts_with("There is no kind of event called \"landing\"; the kinds are session-started, "));
  // Pins the length of the listed kinds. With commas only between names, 54 commas mean 55 kinds,
  // so adding or removing an event kind means changing this number.
  EXPECT_EQ(std::count(handler[0].begin(), handler[0].end(), ','), 54);
}

TEST(ContributionChecks, EditorContributionsWhenTheHostTakesThem) {
  // A separate object, so switching `editor` on affects this test alone. It must outlive the
  // check() calls below, which receive its address.
  HostProfile host = built_in_host_profile();
  host.editor = true;
  std::string fifty_one = "[";
  // The comma is added from the second rule on, which keeps the text valid JSON. Every `match` is
  // empty, so each rule also has a problem of its own.
  for (int i = 0; i < 51; ++i) fifty_one += std::string(i ? "," : "") + R"({"match":"","style":"red"})";
  fifty_one += "]";
  struct Case {
    std::string contributes;
    Found found;
  };
  // An unusable `kind` is the only problem reported for an entry, even when its id is absent too,
  // since the kind decides which fields apply: `words` is unknown in a language but expected in a
  // completion. A name of 40 characters passes and one of 41 does not. A comment marker may not
  // contain a space, and nine characters are too many. A `style` on a diagnostic rule is reported
  // twice, as unknown_field and as unresolved.
  const std::vector<Case> cases = {
      {R"({"editor":[{"kind":"theme"},5]})",
       {{"contributes.editor[0].kind", K::wrong_type}, {"contributes.editor[1].kind", K::wrong_type}}},
      {R"({"editor":[{"id":"a","kind":"language","name":")" + std::string(41, 'n') +
           R"(","files":["*.todo","../x","C:/a"],"rules":[{"match":"x","style":"keyword"}],"comment":"#"},)"
           R"({"id":"b","kind":"language","name":")" +
           std::string(40, 'n') +
           R"(","files":[],"rules":[{"match":"x","style":"bold"}],"comment":"# x"},)"
           R"({"id":"c","kind":"language","name":"  ","files":"*","rules":[],"words":[],"comment":"#########"}]})",
       {{"contributes.editor[0].name", K::wrong_type},
        {"contributes.editor[0].files[1]", K::scope_escapes},
        {"contributes.editor[0].files[2]", K::scope_escapes},
        {"contributes.editor[1].comment", K::wrong_type},
        {"contributes.editor[1].files", K::missing},
        {"contributes.editor[1].rules[0].style", K::unresolved},
        {"contributes.editor[2].words", K::unknown_field},
        {"contributes.editor[2].name", K::wrong_type},
        {"contributes.editor[2].comment", K::wrong_type},
        {"contributes.editor[2].files", K::wrong_type},
        {"contributes.editor[2].rules", K::missing}}},
      {R"({"editor":[{"id":"d","kind":"decoration","files":["**"],"rules":)" + fifty_one + "}]}",
       [] {
         // Too many rules does not stop the check: the list's own problem comes first, then one
         // for each of the 51 rules, 52 in all.
         Found f{{"contributes.editor[0].rules", K::unsafe_value}};
         for (int i = 0; i < 51; ++i)
           f.emplace_back("contributes.editor[0].rules[" + std::to_string(i) + "].match", K::missing);
         return f;
       }()},
      {R"({"editor":[{"id":"e","kind":"diagnostic","files":["**"],"rules":[{"match":"x","severity":"fatal",)"
       R"("message":"  ","style":"red"}]},{"id":"f","kind":"completion","files":["**"],"words":["deploy",)"
       R"({"label":""},{"label":"ok","detail":"d"}]}]})",
       {{"contributes.editor[0].rules[0].style", K::unknown_field},
        {"contributes.editor[0].rules[0].style", K::unresolved},
        {"contributes.editor[0].rules[0].severity", K::unresolved},
        {"contributes.editor[0].rules[0].message", K::wrong_type},
        {"contributes.editor[1].words[0]", K::wrong_type},
        {"contributes.editor[1].words[1].label", K::wrong_type}}},
  };
  // The permissions stay `{}` throughout, so these editor contributions need no permission of
  // their own.
  for (const auto& c : cases) EXPECT_EQ(places(check({c.contributes, "{}", true, &host})), c.found) << c.contributes;

  // Here the diagnostic rule has no `style`, unlike in the table, so severity and message are the
  // only complaints about it.
  EXPECT_EQ(messages({R"({"editor":[{"id":"d","kind":"decoration","files":["**"],"rules":[{"match":"x",)"
                      R"("style":"bold"}]},{"id":"e","kind":"diagnostic","files":["**"],"rules":[{"match":"x",)"
                      R"("severity":"fatal","message":"  "}]},{"id":"f","kind":"completion","files":["**"],)"
                      R"("words":["deploy",{"label":""}]}]})",
                      "{}", true, &host}),
            (std::vector<std::string>{
                "There is no style \"bold\" here; they are amber, blue, green, red, violet, teal, dim, underline.",
                "A problem is error, warning, info; not \"fatal\".",
                "A rule's message must have words, at most 200 characters.", "Each of the words is an object.",
                "A word's label must have something in it, at most 80 characters."}));
  // Goes back to the built-in profile by leaving `host` null. Even an empty list is reported, so
  // the closed point itself is the problem, not its entries.
  EXPECT_EQ(messages({R"({"editor":[]})"}),
            std::vector<std::string>{
                "\"editor\" is not open in this host yet: its editor does not take editor contributions."});
}

}  // namespace contribution_checks_test
}  // namespace morvik::extensions
