/*
 * Pins down what the shared checks accept and the wording of their problems. The first test feeds
 * tables of boundary cases to the id, name and path functions. The second parses small JSON
 * entries and compares problem lists in order, so a reordered check fails it too. The third puts a
 * `contributes` fragment into an otherwise fixed pack manifest and runs the whole parser, to see
 * contributions matched against the permissions asked for.
 */
#include "extensions-model/validation/checks.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {
namespace {

// The parse result is dereferenced without asking whether it succeeded, so a text given here must
// be valid JSON. The caller has to keep the returned Document alive while it uses its root.
json::Document doc(std::string_view text) { return std::move(*json::parse(text, json::Keys::last_wins)); }

TEST(ManifestChecks, IdentifiersNamesAndPaths) {
  // 48 and 49 letters stand on either side of the length limit. "a.b" fails because the dot
  // separates parts and cannot be inside one, while "a--" shows that hyphens may repeat and may
  // end a part.
  for (auto [id, ok] : std::initializer_list<std::pair<std::string, bool>>{{"a", true},
                                                                           {std::string(48, 'a'), true},
                                                                           {std::string(49, 'a'), false},
                                                                           {"", false},
                                                                           {"1abc", false},
                                                                           {"-abc", false},
                                                                           {"Abc", false},
                                                                           {"a_b", false},
                                                                           {"a.b", false},
                                                                           {"a--", true}})
    EXPECT_EQ(is_valid_id_part(id), ok) << id;
  // The last two rows keep both parts within 48 bytes, so the total alone decides: 15 + 1 + 48 is
  // 64 and passes, 16 + 1 + 48 is 65 and fails.
  for (auto [id, ok] :
       std::initializer_list<std::pair<std::string, bool>>{{"acme.notes", true},
                                                           {"acme.notes.extra", true},
                                                           {"acme", false},
                                                           {"acme.", false},
                                                           {".notes", false},
                                                           {"Acme.notes", false},
                                                           {"acme.9notes", false},
                                                           {std::string(15, 'a') + "." + std::string(48, 'b'), true},
                                                           {std::string(16, 'a') + "." + std::string(48, 'b'), false}})
    EXPECT_EQ(is_valid_extension_id(id), ok) << id;
  // The second column is the word the message must report, in lower case; empty means no problem.
  // "2" passes because no other word comes before the number, and "Volume" because a leading v is
  // not enough. "notes v2 kit 3" holds two candidates but gives one problem, for the first.
  for (auto [name, word] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"Notes V2", "v2"},
                                                                            {"Mk3 Kit", "mk3"},
                                                                            {"Notes next", "next"},
                                                                            {"notes-2", "2"},
                                                                            {"notes-2-", "2"},
                                                                            {"notes v2 kit 3", "v2"},
                                                                            {"V2", "v2"},
                                                                            {"2", ""},
                                                                            {"Volume", ""},
                                                                            {"version2", ""}}) {
    Problems problems;
    check_versioned_name("name", name, problems);
    EXPECT_EQ(problems.size(), word.empty() ? 0u : 1u) << name;
    // EXPECT_EQ lets the test go on after a failure, so this guard keeps problems[0] from being
    // read in an empty list.
    if (!problems.empty()) {
      // The name is quoted as written but the word in lower case, so "Notes V2" is reported with
      // ("v2"). The call leaves built_for at its default, which decides the closing sentence.
      EXPECT_EQ(problems[0].message, "\"" + std::string(name) + "\" is a versioned name (\"" + std::string(word) +
                                         "\"): a name is timeless and says no version (law 2). The extension's number "
                                         "goes in `version`, and the interface it was built for in `ide_api`.");
    }
  }
  // An empty reason stands for no reason. "a/..b" and "..." contain two dots without having a ".."
  // segment, so they pass; "a/.." is refused although it would lead back to the root itself. Two
  // spaces count as empty.
  for (auto [path, reason] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"a/..b", ""},
                                                                            {"...", ""},
                                                                            {"./a", ""},
                                                                            {"../x", "it climbs out with .."},
                                                                            {"a/..", "it climbs out with .."},
                                                                            {"/x", "it is absolute"},
                                                                            {"C:x", "it names a drive"},
                                                                            {"~/x", "it names a home folder"},
                                                                            {"a\\b", "it uses a backslash"},
                                                                            {"  ", "it is empty"}})
    EXPECT_EQ(path_escape_reason(path).value_or(""), reason) << path;
  // The third problem differs from the first in path and kind but has the same message, and "A."
  // still appears once: sentences are told apart by their text alone and keep the order of first
  // appearance.
  Problems joined{{"", "A.", ProblemKind::missing}, {"", "B.", ProblemKind::missing}, {"x", "A.", ProblemKind::bad_id}};
  EXPECT_EQ(join_distinct_names(joined), "A. B.");
  EXPECT_EQ(join_distinct_names({}), "");
}

TEST(ManifestChecks, ListEntriesTheirIdsAndAppears) {
  const std::vector<std::string_view> keys = {"id",   "plain", "palette", "hand",    "talk",
                                              "tool", "gate",  "reach",   "appears", "run"};
  const std::vector<std::string_view> required = {"id", "plain", "hand", "talk", "run"};
  Problems problems;
  // `zz` comes before `yy` to show that unknown keys are reported in the manifest's order, not
  // sorted. `hand` and `talk` are empty objects, which is enough here because this check looks at
  // keys and not at their values.
  auto entry = doc(R"({"id":"a","zz":1,"plain":"p","hand":{},"yy":2,"talk":{}})");
  EXPECT_TRUE(check_manifest_list_entries(entry.root(), "contributes.actions[0]", "actions", keys, required, problems));
  const std::string allowed = "id, plain, palette, hand, talk, tool, gate, reach, appears, run";
  // The absent `run` comes after the unknown keys although the call still returned the object, so
  // a caller can go on to check the members that are there.
  EXPECT_EQ(problems, (Problems{
                          {"contributes.actions[0].zz", "One of the actions has no `zz`; it has " + allowed + ".",
                           ProblemKind::unknown_field},
                          {"contributes.actions[0].yy", "One of the actions has no `yy`; it has " + allowed + ".",
                           ProblemKind::unknown_field},
                          {"contributes.actions[0].run", "Each of the actions needs `run`.", ProblemKind::missing},
                      }));
  problems.clear();
  auto text = doc(R"("a")");
  // A value that is not an object gives one problem and no pointer; the required keys are not
  // reported as absent on top of it.
  EXPECT_FALSE(check_manifest_list_entries(text.root(), "contributes.themes[2]", "themes", keys, required, problems));
  EXPECT_EQ(problems,
            (Problems{{"contributes.themes[2]", "Each of the themes is an object.", ProblemKind::wrong_type}}));

  struct IdCase {
    std::string_view entry;
    std::optional<std::string> id;
    std::vector<ProblemKind> kinds;
  };
  // The set is shared by the rows below, so their order matters: the fourth row records "a" and
  // the fifth then finds it used. The refused "Notes" leaves no id for a later row to meet.
  std::set<std::string> seen;
  // The `{}` row expects no problem, because an absent `id` is reported by the check of required
  // keys. A duplicate still returns its id, and a name both versioned and repeated gives the
  // versioned problem first.
  for (const auto& c : std::vector<IdCase>{
           {R"({"id":null})", std::nullopt, {ProblemKind::wrong_type}},
           {R"({})", std::nullopt, {}},
           {R"({"id":"Notes"})", std::nullopt, {ProblemKind::bad_id}},
           {R"({"id":"a"})", "a", {}},
           {R"({"id":"a"})", "a", {ProblemKind::duplicate}},
           {R"({"id":"notes-v2"})", "notes-v2", {ProblemKind::versioned_name}},
           {R"({"id":"notes-v2"})", "notes-v2", {ProblemKind::versioned_name, ProblemKind::duplicate}},
       }) {
    // A fresh list for each row keeps the kinds compared below to that row's own problems, while
    // `seen` carries over.
    Problems found;
    auto v = doc(c.entry);
    EXPECT_EQ(check_manifest_item_id(v.root(), "contributes.panels[1]", seen, found), c.id) << c.entry;
    std::vector<ProblemKind> kinds;
    for (const auto& p : found) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, c.kinds) << c.entry;
  }
  Problems used_twice;
  std::set<std::string> once{"a"};
  // The id is put in the set beforehand, so the first call already meets a duplicate and its whole
  // problem can be compared. The temporary Document lives until the end of this statement, which
  // covers the call.
  check_manifest_item_id(doc(R"({"id":"a"})").root(), "contributes.skills[3]", once, used_twice);
  EXPECT_EQ(used_twice, (Problems{{"contributes.skills[3].id", "\"a\" is used twice.", ProblemKind::duplicate}}));

  // The comparison is case-sensitive, so "Always" fails. A null is a member that is present with
  // the wrong type and is refused, unlike an absent one.
  for (auto [entry, problem] :
       std::initializer_list<std::pair<std::string_view, bool>>{{R"({})", false},
                                                                {R"({"appears":"always"})", false},
                                                                {R"({"appears":"withOrchestrator"})", false},
                                                                {R"({"appears":"Always"})", true},
                                                                {R"({"appears":null})", true},
                                                                {R"({"appears":{"always":null}})", true}}) {
    Problems found;
    read_appears_field(doc(entry).root(), "contributes.panels[0]", found);
    EXPECT_EQ(found.size(), problem ? 1u : 0u) << entry;
    if (problem) {
      EXPECT_EQ(found[0],
                (ManifestProblem{"contributes.panels[0].appears", "`appears` is \"always\" or \"withOrchestrator\".",
                                 ProblemKind::wrong_type}));
    }
  }
}

// Every contribution needs its permission, and a manifest that only reads is never taken without
// them.
TEST(ManifestChecks, ContributionsNeedThePermissionsThatCoverThem) {
  const auto& host = built_in_host_profile();
  // Returns an empty list when the manifest is accepted. The fixed part says "pack", so
  // contributions that need program code are refused in every call.
  auto problems_of = [&](std::string_view contributes, std::string_view permissions = "{}") {
    const std::string text =
        R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
        R"("kind":["pack"],"permissions":)" +
        std::string(permissions) + R"(,"contributes":)" + std::string(contributes) + "}";
    auto verdict = parse_manifest_text(text, host);
    return verdict ? Problems{} : verdict.error();
  };
  // Two actions but one expected problem: the permission is asked for once for the list, not once
  // for each action.
  constexpr std::string_view two_actions =
      R"({"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"never":"y"},"run":{"say":"s"}},)"
      R"({"id":"b","plain":"B","hand":{"open":"x"},"talk":{"never":"y"},"run":{"say":"s"}}]})";
  EXPECT_EQ(problems_of(two_actions),
            (Problems{{"contributes.actions",
                       "It contributes actions but does not ask for actions:register; the person is asked for "
                       "everything an extension does.",
                       ProblemKind::not_asked}}));
  // The same actions pass once the permission is there, which shows that nothing else in this
  // manifest caused the problem above.
  EXPECT_TRUE(problems_of(two_actions, R"({"actions:register":{"why":"w"}})").empty());

  // The permission names claude without arguments while the adapter passes "--x", so a matching
  // program name alone does not cover the call.
  auto agent = problems_of(R"({"agents":[{"id":"a","name":"A","program":"claude","args":["--x"]}]})",
                           R"({"process:spawn":{"run":[{"program":"claude"}],"why":"w"}})");
  ASSERT_EQ(agent.size(), 1u);
  EXPECT_EQ(agent[0].path, "contributes.agents[0]");
  EXPECT_EQ(agent[0].message,
            "It contributes an agent that runs claude but does not ask for process:spawn for claude; the person is "
            "asked for everything an extension does.");
  auto spawn = problems_of(
      R"({"actions":[{"id":"a","plain":"A","hand":{"open":"x"},"talk":{"never":"y"},"run":{"spawn":["rm",["-rf"]]}}]})",
      R"({"actions:register":{"why":"w"}})");
  // The count of one matters: the spawn is refused at `run.spawn`, and no second problem about the
  // unasked permission follows at `run`.
  ASSERT_EQ(spawn.size(), 1u);
  EXPECT_EQ(spawn[0].path, "contributes.actions[0].run.spawn");
  // A pack with an event handler gives two problems: one for the list, as a pack has no code to
  // tell, and one for the kind that was not asked for. The first does not stop the second.
  auto handler = problems_of(R"({"events":[{"kinds":["landed"]}]})");
  ASSERT_EQ(handler.size(), 2u);
  EXPECT_EQ(handler[0].kind, ProblemKind::entry_mismatch);
  EXPECT_EQ(handler[1].path, "contributes.events[0].kinds[0]");
  // The entry path and the placement are judged apart, so an escaping path does not hide the
  // permission that is not asked for.
  auto panel = problems_of(R"({"panels":[{"id":"p","title":"P","entry":"../p.html","placement":"side"}]})");
  ASSERT_EQ(panel.size(), 2u);
  EXPECT_EQ(panel[0].kind, ProblemKind::scope_escapes);
  EXPECT_EQ(panel[1].message,
            "It contributes a panel in side but does not ask for ui:panel with side; the person is asked for "
            "everything an extension does.");
  // Even an empty `editor` list is refused, because the refusal goes by the member's name and not
  // by its entries. at(0) throws when there is no problem, which fails the test.
  EXPECT_EQ(problems_of(R"({"editor":[]})").at(0).path, "contributes.editor");
}

}  // namespace
}  // namespace morvik::extensions
