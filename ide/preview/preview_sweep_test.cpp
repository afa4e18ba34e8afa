/*
 * Checks ending, sweeping and session clean-up on a real `PreviewRegistry` whose clock and stop
 * hooks belong to a `Rig`. Each test fills the registry directly, calls the function under test,
 * then compares the previews left with what the hooks recorded. Time moves only when a test
 * changes `now`, so the idle limit is checked to the second without waiting.
 */
#include "ide/preview/preview_sweep.hpp"

#include <gtest/gtest.h>

#include "ide/preview/preview_registry.hpp"
#include "ide/preview/site/site_server.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A registry with a clock the test turns, and the terminals stopped and events written recorded.
struct Rig {
  // The lambdas capture `this`, so a `Rig` must stay where it was built. The hooks are given by
  // position, and the first and third have the same type: swapping them would still compile but
  // record stops in the wrong list.
  Rig() {
    registry.now_seconds = [this] { return now; };
    registry.stop_hooks.set(PreviewStopHooks{[this](const std::string& s) { stopped.push_back(s); },
                                             [this](const std::string& summary, const std::string& repository) {
                                               // An event without a repository is recorded with a
                                               // bare " |" at its end.
                                               events.push_back(summary + " |" + repository);
                                             },
                                             [this](const std::string& s) { for_care.push_back(s); }});
    **registry.previews_changed.lock() = [this] { ++changes; };
  }
  // Writes straight into the list without a notice, so `changes` counts only what the tested code
  // announces. The reference is returned after the lock is gone: use it at once, before another
  // `add` can move the elements.
  Preview& add(std::string id, std::optional<std::string> session = {}, std::optional<std::string> server = {}) {
    Preview p;
    p.id = std::move(id);
    p.repository_path = "/w/shop";
    p.label = "shop · " + p.id;
    p.session = std::move(session);
    p.server = std::move(server);
    auto list = registry.previews.lock();
    (*list)->push_back(p);
    return (*list)->back();
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const Preview& p : previews_snapshot(registry)) out.push_back(p.id);
    return out;
  }

  // Starts above 0, since a used preview is not idle while the clock reads 0.
  std::uint64_t now = 10'000;
  PreviewRegistry registry{"pictures"};
  std::vector<std::string> stopped;
  std::vector<std::string> events;
  std::vector<std::string> for_care;  // the sessions the sweep stopped as machine care
  int changes = 0;
};

// p2 holds a build, a site server, a frame, two pages and a last use, all of which must go. p1
// stands by to show that its own server runs on until p1 itself is ended.
TEST(EndPreview, LeavesNoTraceAndStopsWhatRanForIt) {
  Rig rig;
  rig.add("p1", std::nullopt, "t-dev");
  rig.add("p2");
  morvik::testing::TempDir dir;
  std::filesystem::create_directories(dir / "site");
  auto site = serve_site_folder(dir / "site");
  ASSERT_TRUE(site);
  (**rig.registry.work.lock())["p2"] = PreviewWork{.terminal = "t-build", .site_server = *site};
  (**rig.registry.frames.lock())["f1"] = Frame{"f1", "p2", {"narrow", 375, 812}};
  (**rig.registry.pages.lock())["f1"] = std::make_shared<PreviewPage>();
  (**rig.registry.pages.lock())["p2"] = std::make_shared<PreviewPage>();
  touch_preview(rig.registry, "p2", std::nullopt);

  ASSERT_TRUE(end_preview(rig.registry, "p2"));
  EXPECT_EQ(rig.ids(), std::vector<std::string>{"p1"});
  EXPECT_FALSE(last_use_of_preview(rig.registry, "p2"));
  EXPECT_FALSE(preview_page_handle(rig.registry, "p2"));
  // The frame's page lies in the same map under the frame's key, so erasing only p2's own page
  // would leave it behind.
  EXPECT_FALSE(preview_page_handle(rig.registry, "f1"));
  EXPECT_FALSE(find_frame(rig.registry, "f1"));
  // The test's own pointer keeps the server object alive, so `serving` can only have turned false
  // through an explicit stop, not through the destructor.
  EXPECT_FALSE((*site)->state()->serving);
  EXPECT_EQ(rig.stopped, std::vector<std::string>{"t-build"});
  EXPECT_EQ(rig.changes, 1);
  EXPECT_EQ(end_preview(rig.registry, "p2").error(), "There is no preview p2.");

  ASSERT_TRUE(end_preview(rig.registry, "p1"));
  EXPECT_EQ(rig.stopped.back(), "t-dev");
  EXPECT_TRUE(rig.for_care.empty()) << "a preview stopped by the person is not machine care's doing";
}

// Only p1 meets all three conditions. p2 has no server, and p3, which has no recorded use and so
// is idle from the start, is spared only by its visible frame.
TEST(PreviewSweep, StopsARunningPreviewOffTheScreenAtFifteenMinutesUnused) {
  Rig rig;
  rig.add("p1", std::nullopt, "t-dev");
  rig.add("p2");  // a static preview still building: no site server yet
  rig.add("p3", std::nullopt, "t-dev3");
  touch_preview(rig.registry, "p1", std::nullopt);
  touch_preview(rig.registry, "p2", std::nullopt);
  (**rig.registry.frames.lock())["f3"] = Frame{"f3", "p3", {"wide", 1440, 900}};
  // Marked under the frame's key, not p3's id, so the check of the frames is what finds it.
  set_preview_on_screen(rig.registry, "f3", true);

  // Age 899 is one second short of the limit of 900; the next step reaches it exactly.
  rig.now += 899;
  preview_sweep_round(rig.registry);
  EXPECT_EQ(rig.ids(), (std::vector<std::string>{"p1", "p2", "p3"}));
  rig.now += 1;
  preview_sweep_round(rig.registry);
  EXPECT_EQ(rig.ids(), (std::vector<std::string>{"p2", "p3"}));
  // Its server is stopped as machine care, so that its end reads as machine care's.
  EXPECT_EQ(rig.for_care, std::vector<std::string>{"t-dev"});
  EXPECT_TRUE(rig.stopped.empty());
  // Another hour changes nothing, because age is not what spares p2 and p3.
  rig.now += 3600;
  preview_sweep_round(rig.registry);
  EXPECT_EQ(rig.ids(), (std::vector<std::string>{"p2", "p3"}));
  EXPECT_EQ(rig.events, std::vector<std::string>{
                            "Stopped the preview of shop · p1: off the screen and unused for 15 minutes, its server "
                            "was using memory for nothing. Opening it again starts it again. |/w/shop"});
}

TEST(PreviewSweep, AnEndedSessionEndsItsPreviewsAndFailsThoseItsServerShowed) {
  Rig rig;
  rig.add("p1", "s1");
  // The state has to leave "starting", or p2 would be passed over as p5 is.
  rig.add("p2", std::nullopt, "s1").state = "ready";
  // Both owned and served by s1: it must be ended, with one event, and not be failed as well.
  rig.add("p3", "s1", "s1");
  rig.add("p4", "s2");
  // Still starting, its server stopped before it announced an address: its watcher says so.
  rig.add("p5", std::nullopt, "s1");
  end_previews_of_session(rig.registry, "s1");
  EXPECT_EQ(rig.ids(), (std::vector<std::string>{"p2", "p4", "p5"}));
  const auto failed = find_preview_by_id(rig.registry, "p2");
  EXPECT_EQ(failed->state, "failed");
  EXPECT_EQ(failed->problem, "Its development server stopped. Open it again to start it.");
  EXPECT_FALSE(failed->server);
  EXPECT_EQ(find_preview_by_id(rig.registry, "p5")->state, "starting");
  EXPECT_EQ(rig.events, (std::vector<std::string>{
                            "Stopped the preview of shop · p1: the session whose work it showed has ended. |",
                            "The development server of shop · p2 stopped; its preview says so. |",
                            "Stopped the preview of shop · p3: the session whose work it showed has ended. |"}));
}

}  // namespace
}  // namespace morvik::ide
