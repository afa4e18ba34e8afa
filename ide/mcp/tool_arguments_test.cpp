// The tools' argument readers and the project and repository an argument names.
#include "ide/mcp/tool_arguments.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Reads one argument as a tool's record takes it.
template <class F>
std::expected<F, std::string> taken(const json::Value& args, std::string_view key, json::FieldOptions options) {
  // A field pointer needs a struct to point into, so this one-member struct lets a single argument
  // of any type `F` be read through a whole record.
  struct One {
    F value{};
  };
  // Built afresh on each call because the key and options vary. Going through `tool_arguments`
  // gives a missing field the same "is required" refusal the real tools give.
  const auto record = tool_bodies::tool_arguments<One>("One").field(key, &One::value, options);
  auto read = json::read_args(record, args, "tool");
  if (!read) return std::unexpected(read.error());
  return read->value;
}

TEST(ToolArguments, AValueOfTheWrongKindIsAbsentNeverAnError) {
  auto args = json::parse(R"({"s":"  hi\t","blank":" ","n":12,"neg":-3,"frac":5.0,"exp":1e2,"digits":"12","b":true})");
  const json::Value& a = args->root();
  using Text = std::optional<std::string>;
  using Number = std::optional<std::uint64_t>;
  constexpr auto absent_allowed = json::lenient | json::optional;
  // `k_text` trims, so the spaces and the tab go; the next check reads the same value without
  // `json::trimmed` and keeps them.
  EXPECT_EQ(taken<std::string>(a, "s", tool_bodies::k_text), "hi");
  EXPECT_EQ(taken<Text>(a, "s", absent_allowed), "  hi\t");
  // Four roads to one refusal: a text blank once trimmed, a number, no key at all, and a boolean.
  // `k_text` lacks `json::optional`, so absence refuses here.
  for (const char* key : {"blank", "n", "missing", "b"})
    EXPECT_EQ(taken<std::string>(a, key, tool_bodies::k_text).error(), "`" + std::string(key) + "` is required.")
        << key;
  EXPECT_EQ(taken<Number>(a, "n", absent_allowed).value(), 12u);
  // None of these reads as an unsigned whole number: -3 is negative, 5.0 and 1e2 are written with
  // a fraction or an exponent, and "12" is a text. `.value()` throws on a refusal, so this also
  // proves that each was read as absent.
  for (const char* key : {"neg", "frac", "exp", "digits", "missing"})
    EXPECT_EQ(taken<Number>(a, key, absent_allowed).value(), std::nullopt) << key;
  EXPECT_EQ(taken<std::optional<bool>>(a, "b", absent_allowed).value(), true);
  EXPECT_EQ(taken<std::optional<bool>>(a, "s", absent_allowed).value(), std::nullopt);
}

TEST(ToolArguments, TheProjectASessionMeans) {
  ToolRig rig;
  struct Case {
    const Session* caller;
    std::optional<std::string_view> project;
    const char* answer;
  };
  // `answer` is a project's name where one is found, else the whole refusal. The helper's scope is
  // Shop alone, so no name is needed; the main seat's scope holds both projects, so it must name
  // one.
  for (const Case& c : std::initializer_list<Case>{
           {&rig.helper, std::nullopt, "Shop"},
           {&rig.helper, "  sHoP ", "Shop"},
           {&rig.helper, "Blog", "\"Blog\" is not a project this session belongs to. It belongs to \"Shop\"."},
           {&rig.main_seat, std::nullopt,
            "This session belongs to several projects (\"Shop\", \"Blog\"); name one with `project`."},
           {&rig.main_seat, "blog", "Blog"},
       }) {
    auto project = session_project(store_projects_in_scope(rig.context->projects.get(), *c.caller), c.project);
    EXPECT_EQ(project ? project->name : project.error(), c.answer);
  }
  // No project holds this path, so the scope is empty. With no name given the refusal says so;
  // with one given, the "It belongs to" sentence is left out, having nothing to list.
  Session lost{.id = "x", .role = SessionRole::agent, .repo_path = "/nowhere", .label = "Lost"};
  EXPECT_EQ(session_project(store_projects_in_scope(rig.context->projects.get(), lost), std::nullopt).error(),
            "This session is not part of any project, so it has none to change. The person can add its repository to "
            "one by hand.");
  EXPECT_EQ(session_project(store_projects_in_scope(rig.context->projects.get(), lost), "Shop").error(),
            "\"Shop\" is not a project this session belongs to.");
}

TEST(ToolArguments, TheRepositoryANameOrAPathNames) {
  ToolRig rig;
  const std::string shop = rig.shop_path.string();
  const std::string other_app = (rig.dir / "elsewhere" / "shop").string();
  // Replaces the rig's store before any scope is taken from it. The folder `shop` stands in both
  // projects, and Other also holds a different folder whose name differs only in case.
  rig.context->projects = std::make_shared<ProjectsStore>(
      rig.dir / "data" / "projects.json",
      std::vector<Project>{
          Project{.name = "Shop",
                  .repositories = {{.path = shop, .name = "shop"}, {.path = rig.blog_path.string(), .name = "blog"}}},
          Project{.name = "Other",
                  .repositories = {{.path = other_app, .name = "Shop"}, {.path = shop, .name = "shop"}}}});
  // Copied from the project's orchestrator, so its scope still includes blog; only the level and
  // the repository fields narrow what it may name.
  Session repo_seat = rig.lead;
  repo_seat.level = OrchestratorLevel::repository;
  repo_seat.repo_path = shop;
  repo_seat.repo_name = "shop";
  struct Case {
    const Session* caller;
    std::string text;
    std::string answer;
  };
  // For the main seat the name "shop" matches three entries, and the refusal lists each one's
  // path, the shared folder twice. The path `shop` matches two entries of one folder, so it is not
  // ambiguous. A trailing slash is ignored, and the answer is the path without it.
  for (const Case& c : std::vector<Case>{
           {&rig.lead, "BLOG", rig.blog_path.string()},
           {&rig.lead, shop + "/", shop},
           {&rig.lead, "nope", "There is no repository called \"nope\" in this project. It has: shop, blog."},
           {&rig.main_seat, "shop",
            "More than one repository is called \"shop\": " + shop + ", " + other_app + ", " + shop +
                ". Name it by its path."},
           {&rig.main_seat, shop, shop},
           {&repo_seat, "blog", "You orchestrate shop only; blog belongs to its own orchestrator or the project's."},
           {&repo_seat, "shop", shop},
       }) {
    auto found = repository_by_name(store_projects_in_scope(rig.context->projects.get(), *c.caller), *c.caller, c.text);
    EXPECT_EQ(found ? *found : found.error(), c.answer) << c.text;
  }
}

}  // namespace
}  // namespace morvik::ide
