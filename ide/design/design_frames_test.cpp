/*
 * Checks frame keys as plain text, then takes frames through their whole life in a headless
 * Chromium that shows a small served page. The browser test keeps one registry throughout, so each
 * step starts from the frames the previous one left and the order of the steps matters.
 */
#include "ide/design/design_frames.hpp"

#include <gtest/gtest.h>

#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/preview_pages/chromium_browser_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(DesignFrameKey, IsThePreviewAndOneCharacterOfSlugForEachCharacterOfTheName) {
  EXPECT_EQ(frame_key("p1", "Phone (large)"), "p1-phone--large-");
  EXPECT_EQ(frame_key("p1", "Phone A"), frame_key("p1", "phone-a"));
  // Each é is two bytes but one "-", and the space is another, so the name becomes "-t--2" after
  // the "p1-" in front.
  EXPECT_EQ(frame_key("p1", "\xC3\xA9t\xC3\xA9 2"), "p1--t--2");
}

TEST(DesignFramesInChromium, MakesKeepsAndTakesAwayFramesMarksInEveryOneAndZoomsToTheirBox) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  testing::TempDir dir;
  testing::write_file(dir / "site/index.html", "<!doctype html><p id=a>x</p><p id=b style='display:none'>y</p>");
  auto site = serve_site_folder(dir / "site");
  ASSERT_TRUE(site) << site.error();
  auto registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  registry->browser.set(std::make_shared<cdp::testing::ChromiumBrowser>(*chromium.port()));
  Preview ready;
  ready.id = "p1";
  ready.label = "site";
  ready.state = "ready";
  ready.url = (*site)->address();
  // A copy of the ready preview, address included, so the refusal expected for p2 can only come
  // from its state.
  Preview starting = ready;
  starting.id = "p2";
  starting.state = "starting";
  (**registry->previews.lock()) = {ready, starting};

  const std::vector<Size> two = {{"phone", 390, 844}, {"desktop", 1440, 900}};
  auto made = make_design_frames(registry, "p1", two);
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(made->size(), 2u);
  EXPECT_EQ((*made)[0].key, "p1-phone");
  EXPECT_EQ((*made)[1].key, "p1-desktop");
  // Kept to compare with the page after the second call, which shows that the page was reused and
  // not opened anew.
  auto desktop_page = preview_page_handle(*registry, "p1-desktop");
  ASSERT_TRUE(desktop_page);

  // The same sizes again open nothing; a size's name, not its numbers, is the frame.
  auto again = make_design_frames(registry, "p1", two);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(preview_page_handle(*registry, "p1-desktop").value(), *desktop_page);

  // The element is outlined in every frame that has it, narrowest first.
  EXPECT_EQ(mark_in_frames(*registry, "p1", "#a"), (std::vector<std::string>{"p1-phone", "p1-desktop"}));
  EXPECT_TRUE(mark_in_frames(*registry, "p1", "#missing").empty());
  // A selector the browser cannot parse looks the same to the caller as one that finds nothing.
  EXPECT_TRUE(mark_in_frames(*registry, "p1", "not [valid").empty());
  EXPECT_TRUE(mark_in_frames(*registry, "p1", std::nullopt).empty());
  EXPECT_TRUE(mark_in_frames(*registry, "p9", "#a").empty());

  // Same name, other numbers: the desktop frame is kept and still reports 1440, while the phone
  // frame, no longer named, loses both its entry and its page.
  auto one = make_design_frames(registry, "p1", {{"desktop", 1280, 800}});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].size.width, 1440u);
  EXPECT_FALSE(find_frame(*registry, "p1-phone"));
  EXPECT_FALSE(preview_page_handle(*registry, "p1-phone"));

  // Zoomed so the frame's width fits its box, between a quarter and five times.
  EXPECT_DOUBLE_EQ(*place_frame(*registry, "p1-desktop", {0, 0, 720, 300}), 0.5);
  // A quarter of 1440 is 360, so the box of 100 is raised to 360 and the zoom stops at 0.25. The
  // height of 0 is accepted and raised to 1.
  EXPECT_DOUBLE_EQ(*place_frame(*registry, "p1-desktop", {0, 0, 100, 0}), 0.25);
  EXPECT_EQ(place_frame(*registry, "p1-nothing", {0, 0, 1, 1}).error(), "There is no frame p1-nothing.");

  EXPECT_EQ(make_design_frames(registry, "p2", two).error(), "site is not ready yet.");
  // The state is checked before the frame is entered, so a refused call leaves no entry behind.
  EXPECT_FALSE(find_frame(*registry, "p2-phone"));
  EXPECT_EQ(make_design_frames(registry, "p9", two).error(), "There is no preview p9.");
  // An empty list is a valid request that takes every frame away.
  auto none = make_design_frames(registry, "p1", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(frames_of_preview(*registry, "p1").empty());
}

}  // namespace
}  // namespace morvik::ide
