/*
 * Feeds small pieces of JSON to the permission checks under a chosen host profile and compares
 * what comes back. The tests look in turn at the path and kind of each problem, at the sentences,
 * and at the scopes gathered from a manifest that is partly wrong. Lists of problems are compared
 * whole, so an extra problem, a lost one or a changed order fails a test. Most cases use the
 * built-in host profile, so changing its places or kinds of event can change the expected results.
 */
#include "extensions-model/validation/permission_checks.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"

namespace morvik::extensions {
namespace {

// Holds both results of one run, since the checks return the scopes but write the problems through
// a reference.
struct Found {
  Problems problems;
  PermissionScopes scopes;
};

// Wraps the text as the only member of a manifest, which is enough because the permission checks
// look up nothing else in it. It parses with last_wins, as parse_manifest_text does, so a repeated
// key behaves alike in both.
Found check(std::string_view permissions, const HostProfile& host = built_in_host_profile()) {
  auto doc = json::parse("{\"permissions\":" + std::string(permissions) + "}", json::Keys::last_wins);
  EXPECT_TRUE(doc) << permissions;
  Found found;
  found.scopes = check_manifest_permissions(doc->root(), host, found.problems);
  return found;
}

// Each case: the permissions member, then every problem as path and kind, in order.
struct Case {
  std::string_view permissions;
  std::vector<std::pair<std::string, ProblemKind>> problems;
};

// Leaves the messages out, so that rewording a sentence does not disturb the table of cases.
std::vector<std::pair<std::string, ProblemKind>> places(const Problems& problems) {
  std::vector<std::pair<std::string, ProblemKind>> out;
  for (const auto& p : problems) out.emplace_back(p.path, p.kind);
  return out;
}

TEST(PermissionChecks, NamesShapesAndScopes) {
  using K = ProblemKind;
  // Elements that pass are simply absent from the expected list. Of the hosts, places 3, 4 and 5
  // ("*.example.com", "localhost" and "example.com:8080") are accepted, so the list goes from 2 to
  // 6. Likewise `run[4]` has the arguments "/c" and "", and only the first is a problem.
  const std::vector<Case> cases = {
      {"[]", {{"permissions", K::wrong_type}}},
      {"{}", {}},
      {R"({"keys":{},"keys:read":{},"keyset":{},"env:PATH":{}})",
       {{"permissions.keys", K::never_granted},
        {"permissions.keys:read", K::never_granted},
        {"permissions.keyset", K::unknown_permission},
        {"permissions.env:PATH", K::never_granted}}},
      {R"({"git:write":{},"git:read":{},"fs:read":"x"})",
       {{"permissions.git:write", K::not_open_yet},
        {"permissions.git:read", K::unknown_permission},
        {"permissions.fs:read", K::wrong_type}}},
      {R"({"fs:read":{"why":"notes"}})", {{"permissions.fs:read.paths", K::bad_scope}}},
      {R"({"fs:read":{"paths":[],"why":" "}})",
       {{"permissions.fs:read.why", K::missing}, {"permissions.fs:read.paths", K::bad_scope}}},
      {R"({"actions:register":{"why":"x","paths":["data:"]}})",
       {{"permissions.actions:register.paths", K::unknown_field}}},
      {R"({"fs:write":{"why":"w","paths":["project:","data:","project:src/x","data:../x","project:/etc","data:C:x",)"
       R"("src/x","Project:x","project: ",3]}})",
       {{"permissions.fs:write.paths[3]", K::scope_escapes},
        {"permissions.fs:write.paths[4]", K::scope_escapes},
        {"permissions.fs:write.paths[5]", K::scope_escapes},
        {"permissions.fs:write.paths[6]", K::bad_scope},
        {"permissions.fs:write.paths[7]", K::bad_scope},
        {"permissions.fs:write.paths[8]", K::scope_escapes},
        {"permissions.fs:write.paths[9]", K::wrong_type}}},
      {R"({"network:connect":{"why":"w","hosts":["*","*.","*.com","*.example.com","localhost","example.com:8080",)"
       R"("example.com:","example.com:123456","Example.com","-a.com","a-.com","a..com","https://a.com","",1]}})",
       {{"permissions.network:connect.hosts[0]", K::scope_escapes},
        {"permissions.network:connect.hosts[1]", K::scope_escapes},
        {"permissions.network:connect.hosts[2]", K::scope_escapes},
        {"permissions.network:connect.hosts[6]", K::bad_scope},
        {"permissions.network:connect.hosts[7]", K::bad_scope},
        {"permissions.network:connect.hosts[8]", K::bad_scope},
        {"permissions.network:connect.hosts[9]", K::bad_scope},
        {"permissions.network:connect.hosts[10]", K::bad_scope},
        {"permissions.network:connect.hosts[11]", K::bad_scope},
        {"permissions.network:connect.hosts[12]", K::bad_scope},
        {"permissions.network:connect.hosts[13]", K::bad_scope},
        {"permissions.network:connect.hosts[14]", K::wrong_type}}},
      {R"({"process:spawn":{"why":"w","run":[{"program":"node","args":["x.js"]},{"program":"C:\\tools\\node"},)"
       R"({"program":"./node"},{"program":"node","env":{}},{"program":"node","args":["/c",""]},"git",)"
       R"({"program":"git","args":"status"},{"program":"git","args":[1,"-s"]}]}})",
       {{"permissions.process:spawn.run[1].program", K::scope_escapes},
        {"permissions.process:spawn.run[2].program", K::scope_escapes},
        {"permissions.process:spawn.run[3].env", K::unknown_field},
        {"permissions.process:spawn.run[4].args[0]", K::scope_escapes},
        {"permissions.process:spawn.run[5]", K::wrong_type},
        {"permissions.process:spawn.run[6].args", K::wrong_type},
        {"permissions.process:spawn.run[7].args[0]", K::wrong_type}}},
      {R"({"events:subscribe":{"why":"w","kinds":["landed","landing"]},"ui:panel":{"why":"w",)"
       R"("placements":["settings","side","room:code","left"]},"brain:read":{"why":"w","views":["decisions",)"
       R"("Decisions","ledger"]}})",
       {{"permissions.events:subscribe.kinds[1]", K::bad_scope},
        {"permissions.ui:panel.placements[3]", K::bad_scope},
        {"permissions.brain:read.views[1]", K::bad_scope},
        {"permissions.brain:read.views[2]", K::bad_scope}}},
  };
  // The permissions text is printed on a failure, as it is the only thing that tells the cases
  // apart.
  for (const auto& c : cases) EXPECT_EQ(places(check(c.permissions).problems), c.problems) << c.permissions;
}

TEST(PermissionChecks, SentencesQuoteTheManifestAndTheHost) {
  // Keeps only the sentences, in the order the problems were recorded.
  const auto messages = [](std::string_view permissions, const HostProfile& host = built_in_host_profile()) {
    std::vector<std::string> out;
    for (const auto& p : check(permissions, host).problems) out.push_back(p.message);
    return out;
  };
  // Each of these names is refused before its value is looked at, so the empty objects add no
  // complaint about a missing `why`.
  EXPECT_EQ(
      messages(R"({"env:PATH":{},"git:write":{},"keyset":{}})"),
      (std::vector<std::string>{
          "\"env:PATH\" can never be granted to an extension: environment secrets and credentials are never "
          "visible to an extension.",
          "\"git:write\" is not offered yet: writing to git is not offered to any extension, and is never offered "
          "to a guard extension.",
          "There is no permission called \"keyset\"; the permissions are fs:read, fs:write, network:connect, "
          "process:spawn, events:subscribe, actions:register, ui:panel, project:read, brain:read."}));
  // A missing `why` does not end the check: its problem comes first and the one for the path
  // follows.
  EXPECT_EQ(messages(R"({"fs:read":{"paths":["data:../x"]}})"),
            (std::vector<std::string>{
                "\"fs:read\" must say why it is needed, in words the person reads before granting it.",
                "\"data:../x\" escapes its scope (it climbs out with ..); a path stays inside a project or the "
                "extension's own folder."}));
  // The sentence for an argument speaks of the project, while the one for a path speaks of its
  // scope, because the two are written in different checks.
  EXPECT_EQ(messages(R"({"process:spawn":{"why":"w","run":[{"program":"node","args":["/c"]}]}})"),
            std::vector<std::string>{"The argument \"/c\" escapes the project (it is absolute)."});
  // The rooms named here come from the built-in profile and the aliases from those that resolve on
  // it, so a new place there changes this sentence.
  EXPECT_EQ(messages(R"({"ui:panel":{"why":"w","placements":["left"]}})"),
            std::vector<std::string>{"There is no place called \"left\"; a panel goes in settings, room: and one of "
                                     "talk, design, build, code, terminal, integrations, frame, or side or bottom."});

  // With no places and no kinds, both hints take their short form. "settings" is still accepted,
  // so only "room:code" is reported for the panel.
  const HostProfile empty = empty_host_profile();
  EXPECT_EQ(messages(R"({"events:subscribe":{"why":"w","kinds":["landed"]},"ui:panel":{"why":"w",)"
                     R"("placements":["settings","room:code"]}})",
                     empty),
            (std::vector<std::string>{
                "There is no kind of event called \"landed\"; this host records no kinds of event an extension can be "
                "told of.",
                "There is no place called \"room:code\"; a panel goes in settings."}));
  // "side" points to a place this host does not have, so the hint must leave it out and offer
  // "bottom" alone.
  HostProfile one_alias;
  one_alias.places = {"code"};
  one_alias.aliases = {{"bottom", "code"}, {"side", "nowhere"}};
  EXPECT_EQ(placement_hint(one_alias), "a panel goes in settings, room: and one of code, or bottom");
  // Only the beginning is compared, so kinds added later in the list do not break the test.
  EXPECT_TRUE(event_kind_hint(built_in_host_profile()).starts_with("the kinds are session-started, session-ended, "));
}

// Mixes good and bad entries to pin down what is still gathered when the manifest as a whole is
// refused.
TEST(PermissionChecks, ScopesCarryWhatPassed) {
  auto found = check(R"({"process:spawn":{"run":[{"program":"node","args":["/c",7,"x"]},{"program":"./x"}]},)"
                     R"("events:subscribe":{"why":"w","kinds":["landed","nope"]},"ui:panel":{"why":"w","placements":)"
                     R"(["side","left"]},"fs:read":{"why":"w","paths":[]},"keys":{},"actions:register":"x"})");
  // The number 7 is dropped, but "/c" stays although it drew a problem for escaping. The second
  // program is not a bare name, so it gives no entry at all.
  EXPECT_EQ(found.scopes.spawns, (std::vector<Spawn>{{"node", {"/c", "x"}}}));
  // "process:spawn" counts as asked for without a `why`, and "fs:read" with an empty list. "keys"
  // is refused by name and "actions:register" is not an object, so neither is here.
  EXPECT_EQ(found.scopes.asked,
            (std::set<std::string, std::less<>>{"process:spawn", "events:subscribe", "ui:panel", "fs:read"}));
  EXPECT_EQ(found.scopes.kinds, (std::set<std::string, std::less<>>{"landed"}));
  // The alias is kept as written and is not replaced by the place it leads to.
  EXPECT_EQ(found.scopes.placements, (std::set<std::string, std::less<>>{"side"}));
}

}  // namespace
}  // namespace morvik::extensions
