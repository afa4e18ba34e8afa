/*
 * Tests how design sessions are found, resumed and made, using real git repositories in temporary
 * folders. Sessions are stopped and worktrees deleted to lead ensure_design_session into each of
 * its branches, and several threads open rooms together to test the lock. No preview browser is
 * set up, so the openings are judged by the sessions they leave in the registry.
 */
#include "ide/design/design_room.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The steps build on each other: each one changes the state left by the one before, and `made`
// stays the reference that later sessions are compared with.
TEST(DesignSession, IsFoundLiveResumedOnceStoppedAndMadeAfreshWhenItsWorktreeIsGone) {
  test::SessionRig rig;
  const std::string top = (rig.dir / "shop").string();
  testing::make_repository(top);

  auto made = ensure_design_session(*rig.context, top);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->label, "Design \u00b7 shop");
  EXPECT_TRUE(made->worktree);
  EXPECT_EQ(made->repo_path, top);
  ASSERT_TRUE(made->branch);
  EXPECT_TRUE(made->branch->starts_with("morvik/design-")) << *made->branch;
  EXPECT_TRUE(std::filesystem::is_directory(made->cwd));
  // Asks git itself, so the recorded branch is shown to be the one checked out in the worktree.
  // Git ends its answer with a newline, hence the "\n".
  EXPECT_EQ(testing::sh_ok("git rev-parse --abbrev-ref HEAD", made->cwd), *made->branch + "\n");

  // Live: the same session, nothing started.
  auto again = ensure_design_session(*rig.context, top);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, made->id);
  EXPECT_EQ(find_live_design_session(*rig.context, top)->id, made->id);

  // Stopped: resumed in the same worktree.
  rig.stop_sessions();
  EXPECT_FALSE(find_live_design_session(*rig.context, top));
  auto resumed = ensure_design_session(*rig.context, top);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_TRUE(resumed->live);
  // The same folder is what matters here: work left in the worktree is still there after the
  // resume.
  EXPECT_EQ(resumed->cwd, made->cwd);

  // Its worktree gone: a new worktree and branch of a new name.
  rig.stop_sessions();
  std::filesystem::remove_all(made->cwd);
  // The clock value handed to create_agent_worktree is in whole seconds. Waiting 1100 milliseconds
  // guarantees a later value than the first worktree had.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto fresh = ensure_design_session(*rig.context, top);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(fresh->cwd, made->cwd);
  EXPECT_NE(fresh->branch, made->branch);
}

TEST(DesignSession, OnlyAWorktreeSessionWithTheExactLabelIsTheDesignSession) {
  Session s;
  s.repo_path = "/r/shop";
  s.label = "Design \u00b7 shop";
  s.worktree = true;
  // The slash at the end differs from the stored path on purpose: paths are compared by key, not
  // letter by letter.
  EXPECT_TRUE(is_design_session_of(s, "/r/shop/"));
  EXPECT_FALSE(is_design_session_of(s, "/r/other"));
  // Only the first letter's case differs, which is enough for the label not to match.
  s.label = "design \u00b7 shop";
  EXPECT_FALSE(is_design_session_of(s, "/r/shop"));
  s.label = "Design \u00b7 shop";
  // Label and path are right again, so the missing worktree alone causes the refusal.
  s.worktree = false;
  EXPECT_FALSE(is_design_session_of(s, "/r/shop"));
}

// Openings run one at a time: two of one repository at the same moment make one design session,
// the second finding the first's live; two repositories opened at once each get their own. (No
// preview browser runs here, so each opening ends with the preview's sentence after its session.)
TEST(DesignRoomOpening, OpeningsAtOnceMakeOneSessionPerRepository) {
  test::SessionRig rig;
  for (const char* name : {"shop", "blog"}) testing::make_repository(rig.dir / name);
  // The null projects store is allowed, and the hooks need only exist for the openings to get past
  // the first check.
  const DesignNeeds needs{rig.context, std::make_shared<PreviewRegistry>(rig.dir / "pictures"),
                          std::make_shared<PreviewStartHooks>(), nullptr};
  // Three of the four name the same repository, one of them with a slash at the end, so they must
  // all come down to one top-level folder.
  const std::vector<std::string> folders = {(rig.dir / "shop").string(), (rig.dir / "shop/").string(),
                                            (rig.dir / "blog").string(), (rig.dir / "shop").string()};
  // Sized before the threads start, so each one writes only to its own element and the vector
  // never grows under them.
  std::vector<std::string> answers(folders.size());
  {
    // A jthread joins when it is destroyed, so the end of this block waits for every opening
    // before the answers are read.
    std::vector<std::jthread> openings;
    for (std::size_t i = 0; i < folders.size(); ++i)
      openings.emplace_back([&, i] {
        auto room = open_design_room(needs, folders[i]);
        answers[i] = room ? room->session : room.error();
      });
  }
  for (const auto& answer : answers) EXPECT_EQ(answer, "The preview browser is not available.");
  const auto sessions = sessions_snapshot(rig.registry());
  ASSERT_EQ(sessions.size(), 2u);
  for (const char* name : {"shop", "blog"}) {
    const std::string top = (rig.dir / name).string();
    auto live = find_live_design_session(*rig.context, top);
    ASSERT_TRUE(live) << name;
    EXPECT_EQ(live->label, std::string("Design \u00b7 ") + name);
    // Counts over the whole snapshot because find_live_design_session stops at the first match and
    // would not show a duplicate.
    EXPECT_EQ(
        std::count_if(sessions.begin(), sessions.end(), [&](const Session& s) { return is_design_session_of(s, top); }),
        1)
        << name;
  }
  // Each repository's session works in a folder of its own.
  EXPECT_NE(sessions[0].cwd, sessions[1].cwd);
}

TEST(DesignRoomOpening, AFolderOutsideAnyRepositoryStartsNothing) {
  test::SessionRig rig;
  testing::TempDir plain;
  const DesignNeeds needs{rig.context, std::make_shared<PreviewRegistry>(rig.dir / "pictures"),
                          std::make_shared<PreviewStartHooks>(), nullptr};
  EXPECT_EQ(open_design_room(needs, plain.path().string()).error(),
            plain.path().string() + " is not inside a git repository.");
  // The git check comes before the session step, so a refused folder leaves the registry empty.
  EXPECT_TRUE(sessions_snapshot(rig.registry()).empty());
}

}  // namespace
}  // namespace morvik::ide
