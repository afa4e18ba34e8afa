/*
 * Checks picture names, the summary sentence and the early refusals without a browser, and whole
 * runs with a real Chromium against a test site. The long Chromium test is one story told in
 * order: its six runs share a data folder and a checkout, and the later ones compare with the
 * pictures approved after the first. The limit on browsers is tested by starting this same program
 * again with another environment, where an otherwise disabled test makes two runs at once and
 * watches the profile folders.
 */
#include "ide/look/look_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <initializer_list>
#include <thread>

#include "common/fs/read_file.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/look/look_site_test_support.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// "/" and the empty page share a name because nothing is left of either once the slashes are
// stripped. In "/über" the two bytes of the ü make a single "-", while each dot and inner slash of
// "/../x" makes one of its own.
TEST(LookRun, NamesPagePicturesByTheirPath) {
  struct Case {
    std::string_view page;
    std::string_view name;
  };
  for (const auto& c : std::initializer_list<Case>{{"/", "home"},
                                                   {"", "home"},
                                                   {"/Blog/My Post/", "blog-my-post"},
                                                   {"/a_b-1", "a_b-1"},
                                                   {"/über", "-ber"},
                                                   {"//x//", "x"},
                                                   {"/../x", "---x"}})
    EXPECT_EQ(page_file_name(c.page), c.name) << c.page;
}

// The 10 by 10 size is a filler: settle_report reads the size's name and not its dimensions.
Shot shot_of(std::string page, std::string size, ShotState state, std::uint64_t pixels = 0, bool resized = false,
             std::optional<std::uint64_t> outside = std::nullopt) {
  Shot shot;
  shot.page = std::move(page);
  shot.size = {std::move(size), 10, 10};
  shot.state = state;
  shot.pixels = pixels;
  shot.resized = resized;
  shot.outside = outside;
  return shot;
}

// Covers both verdicts and the order of the parts. In the fourth case the fresh shot stands
// between two that differ, yet it is told last. In the fifth a page with 0 differing pixels still
// fails, because its length changed.
TEST(LookRun, SumsTheShotsUpInOneSentence) {
  struct Case {
    std::vector<Shot> shots;
    bool passes;
    std::string_view summary;
  };
  using S = ShotState;
  for (const auto& c : std::initializer_list<Case>{
           {{shot_of("/", "phone", S::fresh), shot_of("/", "tablet", S::fresh), shot_of("/", "desktop", S::fresh)},
            false,
            "site's look is not as approved — nothing approved yet for phone, tablet, desktop."},
           {{shot_of("/", "phone", S::same), shot_of("/", "tablet", S::same), shot_of("/", "desktop", S::same)},
            true,
            "site looks exactly as approved at every size (phone, tablet, desktop)."},
           {{shot_of("/pricing", "phone", S::differs, 1234, true)},
            false,
            "site's look is not as approved — /pricing at phone: 1234 pixels differ, and the page's length changed."},
           {{shot_of("/pricing", "phone", S::differs, 1, false, 0), shot_of("pricing", "tablet", S::fresh),
             shot_of("/", "desktop", S::differs, 20, false, 10)},
            false,
            "site's look is not as approved — /pricing at phone: 1 pixels differ — all of them where the change "
            "applies; desktop: 20 pixels differ — 10 of them outside where the change applies; nothing approved yet "
            "for pricing at tablet."},
           {{shot_of("/", "phone", S::differs, 0, true)},
            false,
            "site's look is not as approved — phone: 0 pixels differ, and the page's length changed."},
       }) {
    Report report;
    report.repository = "site";
    report.shots = c.shots;
    // Fills in passes and summary from the two fields set above; nothing else of the report is
    // needed.
    settle_report(report);
    EXPECT_EQ(report.passes, c.passes) << c.summary;
    EXPECT_EQ(report.summary, c.summary);
  }
}

TEST(LookRun, RefusesANameThatWouldLeaveTheDataFolderAndTellsWhenNoBrowserIsThere) {
  testing::TempDir data, checkout;
  // The checkout has no look configuration, and the run still gets as far as the name, so a
  // missing one is accepted. Nothing has to answer at the address, since both runs here end before
  // a browser starts.
  auto bad = run_look_check(data.path(), "../x", checkout.path(), "http://127.0.0.1:1/", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("cannot name a folder of look runs"), std::string::npos) << bad.error();
  // Shows that the name is refused before any folder is made.
  EXPECT_FALSE(sfs::exists(data.path() / "look"));

  LookRunOptions none;
  // Names a path inside the empty checkout, so a browser installed on the machine running the test
  // is not found instead.
  none.browsers = {checkout.path() / "no-such-browser"};
  auto missing = run_look_check(data.path(), "site", checkout.path(), "http://127.0.0.1:1/", std::nullopt, none);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No Edge or Chrome is installed here, and the look is checked with one.");
  ASSERT_TRUE(sfs::exists(data.path() / "look/site"));
  // The run folder is made before the browser is looked for and stays after the failure, but
  // neither a picture nor a report gets into it.
  for (const auto& run : sfs::directory_iterator(data.path() / "look/site")) EXPECT_TRUE(sfs::is_empty(run.path()));
}

TEST(LookRunRealChromium, ShootsOnePageAtTwoSizesApprovesAndMarksAChangedBox) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  testing::TempDir data, checkout;
  sfs::create_directories(checkout.path() / "design");
  // Each size is a name, a width and a height. No pages are listed, and the two shots expected
  // below show that one page is then taken by default.
  std::ofstream(checkout.path() / "design/look.json") << R"({"sizes": [["narrow", 300, 200], ["wide", 500, 250]]})";
  look_testing::LookSite site;

  auto first = run_look_check(data.path(), "site", checkout.path(), site.address(), std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->summary, "site's look is not as approved — nothing approved yet for narrow, wide.");
  ASSERT_EQ(first->shots.size(), 2u);
  for (const auto& [shot, width, height] : {std::tuple{first->shots[0], 300u, 200u}, {first->shots[1], 500u, 250u}}) {
    EXPECT_EQ(shot.state, ShotState::fresh);
    // The limit of 1 << 26 bytes is 64 MiB, far above what pictures of this size need.
    auto picture = decode_picture(*fs::read_file(shot.now, 1 << 26));
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, width);
    EXPECT_EQ(picture->height, height);
  }
  // The default page is "/", which gives the name "home".
  EXPECT_EQ(first->shots[1].keeps, "design/look/home@wide.png");
  auto written = fs::read_file(data.path() / "look/site" / first->id / "report.json", 1 << 20);
  ASSERT_TRUE(written);
  // The file holds the pretty form, which is the default of report_json_text, and the returned
  // report gives the same text again.
  EXPECT_EQ(*written, report_json_text(*first));
  // The look-browser folder itself stays; what must be gone is the profile inside it.
  EXPECT_TRUE(sfs::is_empty(data.path() / "look-browser")) << "the browser's profile folder stayed";

  // Approving makes the new pictures the kept ones.
  sfs::create_directories(checkout.path() / "design/look");
  // keeps is relative to the checkout, so joining the two gives the file that the next run reads
  // as approved.
  for (const Shot& shot : first->shots) sfs::copy_file(shot.now, checkout.path() / shot.keeps);
  auto second = run_look_check(data.path(), "site", checkout.path(), site.address(), std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->passes) << second->summary;
  EXPECT_EQ(second->summary, "site looks exactly as approved at every size (narrow, wide).");

  // The box's colour changes: exactly its pixels differ, all of them where the change applies.
  site.set_colour("rgb(255, 0, 0)");
  // Names the box's rule and property so that the run can find the places where the change
  // applies; the outside count in the summary rests on them.
  const Change change = DeclarationChange{".box", "background-color", "rgb(0, 0, 255)"};
  auto third = run_look_check(data.path(), "site", checkout.path(), site.address(), change);
  ASSERT_TRUE(third) << third.error();
  EXPECT_FALSE(third->passes);
  EXPECT_EQ(third->summary,
            "site's look is not as approved — narrow: 2000 pixels differ — all of them where the change applies; "
            "wide: 2000 pixels differ — all of them where the change applies.");
  ASSERT_TRUE(third->shots[0].marked);
  auto marked = decode_picture(*fs::read_file(*third->shots[0].marked, 1 << 26));
  ASSERT_TRUE(marked);
  // Reads one pixel of four bytes, row by row. In the picture 300 wide, (20, 30) starts at byte
  // (30 * 300 + 20) * 4 = 36080.
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * marked->width + x) * 4;
    return std::array<std::uint8_t, 4>{marked->rgba[i], marked->rgba[i + 1], marked->rgba[i + 2], marked->rgba[i + 3]};
  };
  // This corner and the next, (69, 69), are both marked. A box from x 20 to 69 and y 30 to 69 is
  // 50 by 40, which is the 2000 pixels of the summary; x 70 is the first column beyond it and
  // stays white.
  EXPECT_EQ(at(20, 30), (std::array<std::uint8_t, 4>{90, 169, 248, 255}));
  EXPECT_EQ(at(69, 69), (std::array<std::uint8_t, 4>{90, 169, 248, 255}));
  EXPECT_EQ(at(70, 30), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));

  // Without the change named, nothing says where the change applies.
  auto fourth = run_look_check(data.path(), "site", checkout.path(), site.address(), std::nullopt);
  ASSERT_TRUE(fourth) << fourth.error();
  EXPECT_EQ(fourth->summary, "site's look is not as approved — narrow: 2000 pixels differ; wide: 2000 pixels differ.");

  // A token's change shows where the token is used, and only there.
  site.set_colour("rgb(0, 0, 255)");
  // The box is back in its approved colour, so its 2000 pixels no longer count and only the 300
  // that use the accent differ.
  site.set_accent("rgb(200, 0, 200)");
  const Change token = PageTokenChange{"--accent", "rgb(0, 128, 0)"};
  auto fifth = run_look_check(data.path(), "site", checkout.path(), site.address(), token);
  ASSERT_TRUE(fifth) << fifth.error();
  EXPECT_EQ(fifth->summary,
            "site's look is not as approved — narrow: 300 pixels differ — all of them where the change applies; "
            "wide: 300 pixels differ — all of them where the change applies.");
  // Named as a declaration of a rule that no stylesheet has, the change has no places.
  const Change unknown = DeclarationChange{".nowhere", "color", "red"};
  auto sixth = run_look_check(data.path(), "site", checkout.path(), site.address(), unknown);
  ASSERT_TRUE(sixth) << sixth.error();
  // The same 300 pixels differ as before, but without places outside stays unset, and the sentence
  // says nothing about where they lie.
  EXPECT_EQ(sixth->summary, "site's look is not as approved — narrow: 300 pixels differ; wide: 300 pixels differ.");
  EXPECT_TRUE(sfs::is_empty(data.path() / "look-browser"));
  // No process of a checking browser is left working in or holding a file of the data folder.
  EXPECT_EQ(platform::process_inside(data.path()), std::nullopt);
}

// Run only by the test below, in a process of its own whose limit is one browser at a time: two
// runs started together never have two checking browsers' profiles at once.
TEST(LookRunRealChromium, DISABLED_TwoRunsAtOnceUnderALimitOfOne) {
  // Stops the test at once when it is started without the environment that the test below sets.
  ASSERT_EQ(browsers_at_once(), 1u);
  testing::TempDir data, checkout;
  look_testing::LookSite site;
  std::atomic<bool> done{false};
  // Only the watching thread writes this while the runs go on, so loading and storing it in two
  // steps loses no update.
  std::atomic<std::size_t> most{0};
  std::thread watch([&] {
    while (!done) {
      std::error_code ec;
      std::size_t profiles = 0;
      // Until the first run makes look-browser, opening it sets ec, the loop is skipped and the
      // count is 0.
      for (sfs::directory_iterator it(data.path() / "look-browser", ec), end; !ec && it != end; it.increment(ec))
        ++profiles;
      most = std::max(most.load(), profiles);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // A default-made expected would hold an empty Report and look like success, so each slot starts
  // as an error. Each thread writes only its own slot, which needs no lock.
  std::vector<std::expected<Report, std::string>> reports(2, std::unexpected(std::string("not run")));
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < 2; ++i)
    runs.emplace_back([&, i] {
      // The two repository names keep the run folders apart, while the shared data folder brings
      // both profiles into the one folder being watched.
      reports[i] =
          run_look_check(data.path(), "site" + std::to_string(i), checkout.path(), site.address(), std::nullopt);
    });
  // All threads are joined before the next ASSERT, because returning from the test with one still
  // joinable would end the program.
  for (auto& run : runs) run.join();
  done = true;
  watch.join();
  for (const auto& report : reports) ASSERT_TRUE(report) << report.error();
  // Exactly 1 also shows that the watcher did see a profile; a count of 0 would prove nothing
  // about the limit.
  EXPECT_EQ(most.load(), 1u);
}

// The limit is fixed when the permits are first used, and other tests in this process may have
// used them already, so the variable has to be set for a new process.
TEST(LookRunRealChromium, MorvikBrowsersAtOnceOfOneLetsOneBrowserRunAtATime) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  platform::Command command;
  command.program = platform::running_program_file().string();
  // Both arguments are needed: the filter picks the one test, and without the second it would be
  // skipped as disabled.
  command.args = {"--gtest_filter=LookRunRealChromium.DISABLED_TwoRunsAtOnceUnderALimitOfOne",
                  "--gtest_also_run_disabled_tests"};
  command.env_set = {{"MORVIK_BROWSERS_AT_ONCE", "1"}};
  auto ran = platform::run_captured(command, {.limit = std::chrono::minutes(3)});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 0) << ran->out << ran->err;
  // The exit status alone is not enough, since a filter that matches no test can also end with 0,
  // for instance after the test is renamed.
  EXPECT_NE(ran->out.find("[  PASSED  ] 1 test."), std::string::npos) << ran->out;
}

}  // namespace
}  // namespace morvik::ide
