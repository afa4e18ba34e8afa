// The preview's page and the design frames' pages in the real window, as the X server shows them:
// a page window is a view of its own laid over the interface, which WebDriver's screenshots never
// show, so what is on the screen is read from the X server itself. Each page paints itself in one
// colour the interface never uses; every pixel of that colour must lie inside a box the interface
// drew for a page (inside the part of it in view), and the part in view must be the page's, at
// both window sizes, with the room scrolled, after a room switch and under the palette. A page
// partly scrolled off is cut, not laid out again smaller; the row of frames fits the room.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/x_screen.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The page's colour, #ff00ff, which nothing of the interface is drawn in.
constexpr std::string_view k_one_colour_page = R"(<!doctype html><title>Shop</title>
<style>html, body { margin: 0; height: 100%; background: #ff00ff; }</style><body></body>)";
// The page's colour, by its channels.
constexpr XScreen::Colour k_page_colour{true, false, true};

class PageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();
    make_repository(repo_.path());
    write_file(repo_ / "index.html", k_one_colour_page);
    sh_ok("git add -A && git commit -q -m page", repo_.path());
    write_one_project(home_.path(), "Shop", "shop", repo_.path());
    driver_ = std::make_unique<WebDriver>(window_test_env(xvfb_, runtime_.path(), home_.path()),
                                          build_dir() / "e2e-page-boxes-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    page_ = std::make_unique<Page>(*driver_);
    screen_ = std::make_unique<XScreen>(xvfb_.display());
    ASSERT_TRUE(page_->eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=preview]')"));
  }

  // The part in view of each box `selector` finds, on the screen: the box's inside cut by the
  // window and by every part around it that clips what it holds.
  std::vector<ScreenBox> boxes_in_view(const std::string& selector) {
    const Json found = page_->run(R"JS(
      const cut = (a, b) => {
        const x = Math.max(a.x, b.x), y = Math.max(a.y, b.y);
        return { x, y, width: Math.max(0, Math.min(a.x + a.width, b.x + b.width) - x),
                 height: Math.max(0, Math.min(a.y + a.height, b.y + b.height) - y) };
      };
      const inside = (e) => { const r = e.getBoundingClientRect();
        return { x: r.left + e.clientLeft, y: r.top + e.clientTop, width: e.clientWidth, height: e.clientHeight }; };
      return [...document.querySelectorAll(arguments[0])].map((e) => {
        let v = cut(inside(e), { x: 0, y: 0, width: innerWidth, height: innerHeight });
        for (let up = e.parentElement; up && up !== document.documentElement; up = up.parentElement) {
          const s = getComputedStyle(up);
          if (s.overflowX !== 'visible' || s.overflowY !== 'visible') v = cut(v, inside(up));
        }
        return [Math.round(v.x), Math.round(v.y), Math.round(v.width), Math.round(v.height)];
      });)JS",
                                  Json::array({selector}));
    // The window may reach past the screen's edge: what lies beyond is on no screen.
    const auto [ox, oy] = screen_->window_origin();
    const ScreenBox screen = screen_->whole();
    std::vector<ScreenBox> boxes;
    for (const auto& b : found) {
      const int x = std::max(screen.x, ox + b[0].get<int>()), y = std::max(screen.y, oy + b[1].get<int>());
      const int right = std::min(screen.x + screen.width, ox + b[0].get<int>() + b[2].get<int>());
      const int bottom = std::min(screen.y + screen.height, oy + b[1].get<int>() + b[3].get<int>());
      boxes.push_back({x, y, std::max(0, right - x), std::max(0, bottom - y)});
    }
    return boxes;
  }

  // Whether the screen comes to show the page in every part in view of the boxes and nowhere else
  // (a pixel's slack at each edge for the box's own rounding); says what it last saw otherwise.
  ::testing::AssertionResult pages_only_in(const std::string& selector, const std::string& where) {
    std::vector<ScreenBox> seen, wider;
    XScreen::Count count;
    long wanted = 0;
    const bool held = poll_until(
        [&] {
          seen = boxes_in_view(selector);
          wider.clear();
          wanted = 0;
          for (const ScreenBox& b : seen) {
            wider.push_back({b.x - 1, b.y - 1, b.width + 2, b.height + 2});
            wanted += std::max(0L, static_cast<long>(b.width - 2) * (b.height - 2));
          }
          count = screen_->pixels_of(k_page_colour, wider);
          return count.outside == 0 && count.inside >= wanted;
        },
        20s);
    if (held) return ::testing::AssertionSuccess();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    write_file(build_dir() / "artefacts" / ("page-boxes " + test + " " + where + ".ppm"), screen_->ppm());
    std::ostringstream said;
    said << where << ": " << count.outside << " page pixels outside the boxes, " << count.inside << " inside of "
         << wanted << " wanted; boxes:";
    for (const ScreenBox& b : seen) said << " " << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
    return ::testing::AssertionFailure() << said.str();
  }

  // Starts the preview of the repository from the Preview room and waits until its page is ready.
  ::testing::AssertionResult show_preview() {
    if (!page_->click("[data-room=preview]") || !page_->click("[data-testid=preview-start]") ||
        !page_->eventually("return document.querySelector('[data-testid=preview-item]')?.dataset.state === 'ready'"))
      return ::testing::AssertionFailure() << page_->text_of("[data-testid=preview-room]");
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult no_page_shown(const std::string& where) {
    XScreen::Count count;
    if (poll_until([&] { return (count = screen_->pixels_of(k_page_colour, {})).outside == 0; }, 20s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << count.outside << " page pixels on the screen";
  }

  // Scrolls the room so that the box's top goes `by` pixels above the room's top edge.
  void scroll_room_over(const std::string& selector, int by) {
    page_->run(
        "const box = document.querySelector(arguments[0]), stage = document.querySelector('.stage');"
        "stage.scrollTop += box.getBoundingClientRect().top - stage.getBoundingClientRect().top + arguments[1];",
        Json::array({selector, by}));
  }

  Xvfb xvfb_;
  TempDir runtime_, home_, repo_;
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<Page> page_;
  std::unique_ptr<XScreen> screen_;
};

TEST_F(PageBoxes, ThePreviewsPageStaysInItsBoxAtBothSizesScrolledAndAcrossARoomSwitch) {
  driver_->set_window_size(1600, 1000);
  ASSERT_TRUE(show_preview());
  const std::string box = "[data-testid=preview-page]";
  EXPECT_TRUE(pages_only_in(box, "1600x1000"));
  // Drawn taller (its box can be), the page reaches below the room's edge; scrolled, above it.
  page_->run("document.querySelector(arguments[0]).style.height = '900px'", Json::array({box}));
  EXPECT_TRUE(pages_only_in(box, "1600x1000, taller"));
  scroll_room_over(box, 150);
  EXPECT_TRUE(pages_only_in(box, "1600x1000, scrolled"));

  // Another room, then back: the page goes with its room and comes back with it.
  driver_->chord({k_key_ctrl, "2"});
  ASSERT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=team-room]')"));
  EXPECT_TRUE(no_page_shown("in Team"));
  ASSERT_TRUE(page_->click("[data-room=preview]"));
  ASSERT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=preview-page]')"));
  EXPECT_TRUE(pages_only_in(box, "back in Preview"));

  // Nothing over the palette.
  driver_->chord({k_key_ctrl, "\uE008", "p"});
  ASSERT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=palette]')"));
  EXPECT_TRUE(no_page_shown("under the palette"));
  driver_->type("\uE00C");  // Escape
  ASSERT_TRUE(page_->eventually("return !document.querySelector('[data-testid=palette]')"));
  EXPECT_TRUE(pages_only_in(box, "after the palette"));

  driver_->set_window_size(1100, 700);
  ASSERT_TRUE(page_->eventually("return window.innerWidth <= 1100 && window.innerHeight <= 700"));
  page_->run("document.querySelector('.stage').scrollTop = 0");
  EXPECT_TRUE(pages_only_in(box, "1100x700"));
  page_->run("document.querySelector(arguments[0]).style.height = '900px'", Json::array({box}));
  scroll_room_over(box, 100);
  EXPECT_TRUE(pages_only_in(box, "1100x700, scrolled"));
}

TEST_F(PageBoxes, TheDesignFramesEachStayInTheirOwnBoxAtBothSizes) {
  driver_->set_window_size(1600, 1000);
  ASSERT_TRUE(page_->click("[data-room=look]"));
  ASSERT_TRUE(page_->click("[data-testid=design-open]"));
  ASSERT_TRUE(page_->eventually("return document.querySelectorAll('[data-testid=design-frame]').length === 3"))
      << page_->text_of("[data-testid=design-room]");
  const std::string boxes = ".design-frame-page";
  EXPECT_TRUE(pages_only_in(boxes, "1600x1000"));

  driver_->set_window_size(1100, 700);
  ASSERT_TRUE(page_->eventually("return window.innerWidth <= 1100 && window.innerHeight <= 700"));
  EXPECT_TRUE(pages_only_in(boxes, "1100x700"));
  // The row of frames scrolled sideways, and the room down: each frame keeps to what is in view.
  page_->run("document.querySelector('[data-testid=design-frames]').scrollLeft = 200");
  scroll_room_over(boxes, 120);
  EXPECT_TRUE(pages_only_in(boxes, "1100x700, scrolled"));

  driver_->chord({k_key_ctrl, "2"});
  ASSERT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=team-room]')"));
  EXPECT_TRUE(no_page_shown("in Team"));
}

// A page in the interface's unused colour under a band of pure green across its top.
constexpr std::string_view k_banded_page = R"(<!doctype html><title>Shop</title>
<style>html, body { margin: 0; height: 100%; background: #ff00ff; } div { height: 60px; background: #00ff00; }</style>
<body><div></div></body>)";

// At the small size the room scrolls the preview's page partly off its top (as showing what was
// picked does): the page goes with it, its top cut away, rather than being laid out again in the
// part still in view.
TEST_F(PageBoxes, APagePartlyScrolledOffIsCutAtTheRoomsEdgeNotLaidOutAgainSmaller) {
  write_file(repo_ / "index.html", k_banded_page);
  driver_->set_window_size(1100, 700);
  ASSERT_TRUE(page_->eventually("return window.innerWidth <= 1100 && window.innerHeight <= 700"));
  ASSERT_TRUE(show_preview());
  const std::string box = "[data-testid=preview-page]";
  page_->run("document.querySelector(arguments[0]).style.height = '900px'", Json::array({box}));
  ASSERT_TRUE(poll_until(
      [&] {
        return screen_->pixels_of({false, true, false}, {}).outside > 0;
      },
      20s))
      << "the page's band never showed";

  scroll_room_over(box, 150);
  EXPECT_TRUE(pages_only_in(box, "scrolled 150 pixels over"));
  const bool cut = poll_until([&] { return screen_->pixels_of({false, true, false}, {}).outside == 0; }, 20s);
  if (!cut) write_file(build_dir() / "artefacts" / "page-boxes squeezed.ppm", screen_->ppm());
  EXPECT_TRUE(cut) << "the band the room scrolled off still shows: the page was laid out again in the part in view";
}

// At the large size the row of frames fits the room: the widest is not cut and no scroll bar runs
// across their names.
TEST_F(PageBoxes, TheFramesRowFitsTheRoomAtTheLargeSize) {
  driver_->set_window_size(1600, 1000);
  ASSERT_TRUE(page_->click("[data-room=look]"));
  ASSERT_TRUE(page_->click("[data-testid=design-open]"));
  ASSERT_TRUE(page_->eventually("return document.querySelectorAll('[data-testid=design-frame]').length === 3"))
      << page_->text_of("[data-testid=design-room]");
  EXPECT_EQ(page_->run(R"JS(
      const row = document.querySelector('[data-testid=design-frames]'), edge = row.getBoundingClientRect();
      return [row.scrollWidth <= row.clientWidth,
              [...row.querySelectorAll('.design-frame')].every((f) => f.getBoundingClientRect().right <= edge.right)];)JS"),
            Json::array({true, true}));
  EXPECT_TRUE(pages_only_in(".design-frame-page", "1600x1000"));
  const Json wide = page_->run(
      "const b = [...document.querySelectorAll('.design-frame-page')].pop().getBoundingClientRect();"
      "return [Math.round(b.width), Math.round(b.height)]");
  const auto boxes = boxes_in_view(".design-frame-page");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_GE(boxes.back().width, wide[0].get<int>() - 2) << "the widest frame is cut";
}

}  // namespace
}  // namespace morvik::testing
