// Cargo's build folders left behind by worktrees that are gone, on a real folder tree: only a
// build whose every workspace is gone, unused and quiet for an hour is offered; every other one is
// noted with its reason, and nothing is removed.
#include "ide/machine/left_builds.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// A cargo home in a temporary folder. The order of the fields matters: home is initialised from
// dir, so dir must be declared first.
struct CargoHomeFixture {
  testing::TempDir dir;
  stdfs::path home = dir / "cargo";

  // A build folder at build/ab/<name> whose one build script wrote `output`, quiet unless `fresh`.
  stdfs::path build(const std::string& name, const std::string& output, bool fresh = false, std::size_t bytes = 10) {
    const stdfs::path b = home / "build" / "ab" / name;
    testing::write_file(b / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    testing::write_file(b / "debug" / "build" / "app-1" / "output", output);
    testing::write_file(b / "debug" / "deps" / "lib.rlib", std::string(bytes, 'x'));
    // Must exist before the touch below, which would otherwise create a plain file named release.
    stdfs::create_directories(b / "release");
    // Has to come last, because writing entries into these folders renews their modification
    // times. The three folders set back are the ones list_left_builds checks for recent writes.
    if (!fresh) testing::sh_ok("touch -d '2 hours ago' . debug release", b);
    return b;
  }
};

// Gives each build in ab one trait that settles its outcome, then compares the complete result, so
// a build that lands in the wrong list or gets the wrong reason fails the test.
TEST(LeftBuilds, OnlyBuildsWhoseWorkspacesAreAllGoneAndQuietAreOfferedTheRestAreNoted) {
  CargoHomeFixture f;
  LookBudget budget;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  EXPECT_TRUE(list_left_builds(f.home, {}, budget).orphans.empty()) << "no build folder at all";

  const std::string gone = (f.dir / "gone").string();
  const stdfs::path there = f.dir / "there";
  stdfs::create_directories(there);
  // a1 and a2 cover both spellings of the prefix, a "\r\n" ending and spaces around the path. a2
  // is made larger so that the size order differs from the name order.
  f.build("a1", "cargo:rerun-if-changed=" + gone + "/one/build.rs\r\n", false, 300);
  f.build("a2", "cargo::rerun-if-changed= " + gone + "/two/build.rs \ncargo:warning=x\n", false, 900);
  // One path lies in cargo's home and the other is relative, so no workspace is left to judge by.
  f.build("a3", "cargo:rerun-if-changed=" + (f.home / "registry" / "src" / "x.rs").string() +
                    "\ncargo:rerun-if-changed=build.rs\n");
  f.build("a4", "cargo:rerun-if-changed=" + (there / "build.rs").string() + "\n");
  // This workspace does not exist on disk either; it counts as in use only because the live folder
  // gone/live/src, passed below, lies inside it.
  f.build("a5", "cargo:rerun-if-changed=" + gone + "/live/build.rs\n");
  f.build("a6", "cargo:rerun-if-changed=" + gone + "/fresh/build.rs\n", true);
  testing::write_file(f.home / "build" / "ab" / "a7" / "x", "no tag");
  // The tag is a folder here, which must not pass for the file.
  stdfs::create_directories(f.home / "build" / "ab" / "a8" / "CACHEDIR.TAG");
  // zz is not hexadecimal, so it should appear neither as an orphan nor in a note. The same goes
  // for the first-level zz below, and for cd, which has a fitting name but is a file.
  f.build("zz", "cargo:rerun-if-changed=" + gone + "/zz/build.rs\n");
  testing::write_file(f.home / "build" / "cd", "a file among the first level");
  stdfs::create_directories(f.home / "build" / "zz" / "a9");

  const LeftBuilds left = list_left_builds(f.home, {gone + "/live/src"}, budget);
  ASSERT_EQ(left.orphans.size(), 2U);
  EXPECT_EQ(left.orphans[0].dir, (f.home / "build" / "ab" / "a2").string()) << "largest first";
  EXPECT_EQ(left.orphans[0].workspaces, std::vector<std::string>{gone + "/two"});
  // At least 900, not exactly, because the tag and the output file add to the size.
  EXPECT_GE(left.orphans[0].bytes, 900U);
  EXPECT_EQ(left.orphans[1].workspaces, std::vector<std::string>{gone + "/one"});

  std::vector<std::string> kept = left.kept;
  // Directory listing order is unspecified, so the notes are sorted before comparing.
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{
                      "ab/a3: its workspace cannot be told from what its builds wrote, so it is left alone",
                      "ab/a4: in use by " + there.string(),
                      "ab/a5: in use by " + gone + "/live",
                      "ab/a6: written to within the hour; a build may still be running",
                      "ab/a7: not cargo's (no CACHEDIR.TAG)",
                      "ab/a8: not cargo's (no CACHEDIR.TAG)",
                  }));
  EXPECT_TRUE(stdfs::exists(f.home / "build" / "ab" / "a1" / "debug" / "deps" / "lib.rlib")) << "reading only";

  // With the deadline already past, a1 to a6 get the time note. a7 and a8 fail the tag test first,
  // which is why the count is 6 and not 8.
  budget.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const LeftBuilds late = list_left_builds(f.home, {}, budget);
  EXPECT_TRUE(late.orphans.empty());
  EXPECT_EQ(
      std::ranges::count_if(
          late.kept, [](const std::string& k) { return k.ends_with(": not read this time; the look's time ran out"); }),
      6)
      << "every tagged build of ab, none of zz";
}

}  // namespace
}  // namespace morvik::ide
