/*
 * Checks the guest's view of the project list and the look-up of a folder by name against a fake
 * project list. The first test goes through a program fixture as a guest call would; the second
 * calls repository_folder directly.
 */
#include "extensions-host/project_functions.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"

namespace morvik::extensions {
namespace {

using testing::HostFixture;
using testing::ProgramFixture;
using wasm::component::Value;

// The smallest grant that lets `projects` answer.
Permissions project_read() {
  Permissions g;
  g.project_read = Reason{"to list them"};
  return g;
}

TEST(ProjectFunctions, TheProjectsComeInTheirOrderWithNoBranchAndOnlyWithTheGrant) {
  HostFixture f;
  // This fixture has no grants, so the refusal comes although the host is there and could answer.
  EXPECT_EQ(ProgramFixture(f).answer("morvik:extension/project", "projects", {}),
            "Tool was not granted project:read; it would have to ask for it, and the person grant it. (not-granted)");
  ProgramFixture p(f, project_read());
  auto none = p.call("morvik:extension/project", "projects", {});
  ASSERT_TRUE(none && *none);
  EXPECT_EQ(**none, Value::ok(Value::members({}))) << "no projects is an empty list, not an error";

  // The byte 0xff is not valid UTF-8 and must come back as U+FFFD. The second project has no
  // repositories and must still be listed.
  f.services->set_projects(
      {{"shop", {{"web", "/code/web", true, std::nullopt}, {"api", "/code/\xff", true, {}}}}, {"blog", {}}});
  auto listed = p.call("morvik:extension/project", "projects", {});
  ASSERT_TRUE(listed && *listed);
  const auto repository = [](const char* name, const char* path) {
    return Value::members({Value::text(name), Value::text(path), Value::none()});
  };
  EXPECT_EQ(**listed, Value::ok(Value::members(
                          {Value::members({Value::text("shop"), Value::members({repository("web", "/code/web"),
                                                                                repository("api", "/code/\uFFFD")})}),
                           Value::members({Value::text("blog"), Value::members({})})})));
  // The program holds the host weakly, so once the fixture lets go of it the same call, still
  // granted, fails with the closing sentence.
  f.host.reset();
  EXPECT_EQ(p.answer("morvik:extension/project", "projects", {}), "The host is closing. (failed)");
}

TEST(ProjectFunctions, ARepositoryIsFoundByItsExactNameInTheEarliestProject) {
  HostFixture f;
  // Both projects have a "web", so the answer shows which project is searched first.
  f.services->set_projects({{"one", {{"api", "/one/api", true, {}}, {"web", "/one/web", true, {}}}},
                            {"two", {{"web", "/two/web", true, {}}}}});
  struct Case {
    std::string wanted;
    std::string answer;
  };
  // The misses differ from a real name by case, by a trailing space, or by being the path. The
  // space is kept in the sentence, which is why two stand before "in".
  const Case cases[] = {
      {"web", "/one/web"},
      {"api", "/one/api"},
      {"Web", "There is no repository called Web in your projects."},
      {"web ", "There is no repository called web  in your projects."},
      {"/one/web", "There is no repository called /one/web in your projects."},
  };
  for (const auto& c : cases) {
    auto found = repository_folder(f.host, c.wanted);
    EXPECT_EQ(found ? found->string() : found.error().says, c.answer) << c.wanted;
    if (!found) {
      EXPECT_EQ(found.error().cause, ErrorCause::not_found);
    }
  }
  // An empty weak pointer locks to null just as one to a destroyed host does.
  std::weak_ptr<ExtensionHost> gone;
  EXPECT_EQ(repository_folder(gone, "web").error(), (HostError{ErrorCause::failed, "The host is closing."}));
}

}  // namespace
}  // namespace morvik::extensions
