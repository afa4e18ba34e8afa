/*
 * Exercises approving a look report and showing its pictures against real files in temporary
 * folders. ApprovalRig lays out a data folder with one saved report and its fresh pictures, plus a
 * checkout to keep them in; tests then alter the report or the files and call approve. Fresh
 * pictures hold text that names them, so a test can tell a copied picture from an old one. The
 * picture test builds its own folders and walks a table of paths with the answer expected for
 * each.
 */
#include "ide/look/look_approval.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>

#include "common/crypto/base64.hpp"
#include "common/fs/read_file.hpp"
#include "ide/look/look_run.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// Makes the parent folders and replaces what the file held, so one call both sets up and
// overwrites.
void write(const sfs::path& file, std::string_view bytes) {
  sfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Any failed read gives "(absent)", a file past 1 MiB included, so a missing picture shows up as a
// plain mismatch.
std::string read(const sfs::path& file) { return fs::read_file(file, 1 << 20).value_or("(absent)"); }

// A report of `repository` in the data folder, its fresh pictures holding their own names.
struct ApprovalRig {
  testing::TempDir data, checkout;
  Report report;

  explicit ApprovalRig(std::initializer_list<std::pair<std::string, ShotState>> shots) {
    report.id = "look-1";
    report.repository = "site";
    report.dir = checkout.path();
    // This path repeats the report's `repository` and `id`, and so do save and approve's default
    // arguments; change one and the others must follow, or approving answers that the check is
    // gone.
    const sfs::path run = data.path() / "look/site/look-1";
    for (const auto& [name, state] : shots) {
      Shot shot;
      shot.page = "/";
      shot.size = {name, 10, 10};
      shot.state = state;
      shot.now = run / ("home@" + name + ".png");
      shot.keeps = "design/look/home@" + name + ".png";
      write(shot.now, "fresh " + name);
      report.shots.push_back(shot);
    }
    settle_report(report);
    save();
  }
  // approve reads the file, not `report`, so a test that changes `report` must save again before
  // approving.
  void save() { write(data.path() / "look/site/look-1/report.json", report_json_text(report)); }
  std::expected<std::vector<std::string>, std::string> approve(const std::string& repository = "site",
                                                               const std::string& id = "look-1") {
    return approve_look_report(data.path(), repository, id);
  }
  sfs::path kept(const std::string& name) const { return checkout.path() / "design/look" / ("home@" + name + ".png"); }
};

using Keeps = std::vector<std::string>;

TEST(LookApproval, KeepsTheFreshPictureOfEveryShotThatIsNotTheSame) {
  ApprovalRig rig({{"phone", ShotState::fresh}, {"tablet", ShotState::same}, {"desktop", ShotState::differs}});
  const Keeps expected = {"design/look/home@phone.png", "design/look/home@desktop.png"};
  // Approving leaves the report and the fresh pictures as they were, so a second round overwrites
  // the kept pictures and gives the same answer. The answer follows shot order, with the unchanged
  // tablet left out.
  for (int time = 0; time < 2; ++time) {
    auto kept = rig.approve();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, expected);
  }
  EXPECT_EQ(read(rig.kept("phone")), "fresh phone");
  EXPECT_EQ(read(rig.kept("desktop")), "fresh desktop");
  EXPECT_FALSE(sfs::exists(rig.kept("tablet")));

  // With nothing to keep, not even the design folder is made.
  ApprovalRig same({{"phone", ShotState::same}});
  auto none = same.approve();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Keeps{});
  EXPECT_FALSE(sfs::exists(same.checkout.path() / "design"));
}

TEST(LookApproval, ReadsAReportWithNullsAndAbsentKeysAndRefusesOneThatIsNot) {
  ApprovalRig rig({{"phone", ShotState::fresh}});
  // Written by hand to differ from what save writes: a null `outside`, no `approved` or `marked`,
  // an unknown key `extra` and a line break between keys. None of these may stop the approval.
  write(
      rig.data.path() / "look/site/look-1/report.json",
      R"({"id":"look-1","repository":"site","dir":")" + rig.checkout.path().string() +
          R"(","passes":false,"summary":"s","extra":1,"shots":[{"page":"/","size":{"name":"phone","width":1,"height":2},
            "state":"new","pixels":0,"outside":null,"resized":false,"now":")" +
          rig.report.shots[0].now.string() + R"(","keeps":"design/look/home@phone.png"}]})");
  auto kept = rig.approve();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, Keeps{"design/look/home@phone.png"});

  // Without `shots` the text is still good JSON but no report, so the JSON reader's own sentence
  // comes back instead of "That check is gone".
  write(rig.data.path() / "look/site/look-1/report.json", R"({"id":"look-1","repository":"site","dir":"/x",
    "passes":false,"summary":"s"})");
  auto missing = rig.approve();
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `shots`"), std::string::npos) << missing.error();

  // The first pair is well formed but names no report. The others aren't one plain part: an
  // absolute path, which would replace the data folder when joined with "/", and two that climb
  // with "..".
  for (const auto& [repository, id] :
       std::initializer_list<std::pair<std::string, std::string>>{{"site", "look-2"},
                                                                  {rig.checkout.path().string(), "look-1"},
                                                                  {"..", "site/look-1"},
                                                                  {"site", "../site/look-1"}})
    EXPECT_EQ(rig.approve(repository, id).error(), "That check is gone; check the look again.") << repository << id;
}

TEST(LookApproval, WritesNothingOutsideTheCheckoutsDesignLook) {
  testing::TempDir outside;
  {
    ApprovalRig rig({{"phone", ShotState::fresh}});
    // Two of the ".." undo design/look and the third leaves the checkout, so the picture would
    // land beside it. The name's shape alone is enough to refuse it.
    rig.report.shots[0].keeps = "design/look/../../../escaped.png";
    rig.save();
    auto refused = rig.approve();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("which is not a picture's place in design/look"), std::string::npos)
        << refused.error();
  }
  {
    // design/look in the repository is a link out of it.
    ApprovalRig rig({{"phone", ShotState::fresh}});
    sfs::create_directories(rig.checkout.path() / "design");
    // Here `keeps` has the right shape, so it is the comparison of resolved folders that has to
    // refuse.
    sfs::create_directory_symlink(outside.path(), rig.checkout.path() / "design/look");
    auto refused = rig.approve();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("design/look leads outside"), std::string::npos) << refused.error();
  }
  // The refusal came before the write, so the folder the link leads to is still empty.
  EXPECT_TRUE(sfs::is_empty(outside.path()));
}

TEST(LookApproval, StopsAtTheFirstPictureItCannotKeep) {
  ApprovalRig rig({{"phone", ShotState::fresh}, {"tablet", ShotState::differs}, {"desktop", ShotState::fresh}});
  write(rig.kept("phone"), "old phone");
  write(rig.kept("desktop"), "old desktop");
  // The middle shot loses its fresh picture, leaving one shot before the failure and one after it
  // to compare.
  sfs::remove(rig.report.shots[1].now);
  auto failed = rig.approve();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not write " + rig.kept("tablet").string() + " (the fresh picture " +
                                rig.report.shots[1].now.string() + " is gone)");
  // The phone came first and keeps its new picture; the desktop was not reached and still holds
  // the old one. An approval that fails is not rolled back.
  EXPECT_EQ(read(rig.kept("phone")), "fresh phone");
  EXPECT_EQ(read(rig.kept("desktop")), "old desktop");
}

TEST(LookPictures, ShowsOnlyPngFilesOfThePlacesPicturesAreMadeOrKept) {
  testing::TempDir data, checkout, stranger;
  write(data.path() / "look/site/look-1/home@phone.png", "png!");
  write(data.path() / "look/site/look-1/report.json", "{}");
  // An extension in capitals is another extension, so this one is refused although it lies in the
  // right folder.
  write(data.path() / "look/site/look-1/home@tablet.PNG", "png!");
  // An empty file is still shown: its address ends right after "base64,".
  write(data.path() / "look/site/look-1/empty.png", "");
  // A folder with a picture's name passes the tests of place and extension and fails when it is
  // read, so the system's words come back.
  sfs::create_directories(data.path() / "look/site/look-1/folder.png");
  write(data.path() / "pictures/card.png", "card");
  write(data.path() / "stray.png", "stray");
  // look-browser begins with the same letters as look but is its sibling; a comparison of bare
  // text prefixes would let it through.
  write(data.path() / "look-browser/x.png", "profile");
  write(checkout.path() / "design/look/home@phone.png", "approved");
  write(stranger.path() / "design/look/home@phone.png", "not a project's");
  // The link lies in an accepted place, its target in a checkout that isn't in the list; the
  // target decides.
  sfs::create_symlink(stranger.path() / "design/look/home@phone.png", data.path() / "look/site/link.png");
  const std::vector<sfs::path> checkouts = {checkout.path()};
  const auto shown = [&](const sfs::path& path) { return read_shown_picture(data.path(), checkouts, path.string()); };
  const std::string not_shown = "The IDE shows only the pictures it made or keeps.";
  struct Case {
    sfs::path path;
    std::string answer;  // the data address's bytes, or the error
    bool ok;
  };
  // The ".." cases show that the resolved place counts: look/site/../site stays inside and is
  // shown, look/../stray.png leaves and isn't. The missing file of the stranger's folder answers
  // "gone", not "shows only", because resolving comes before the places.
  for (const auto& c : std::initializer_list<Case>{
           {data.path() / "look/site/look-1/home@phone.png", "png!", true},
           {data.path() / "look/site/look-1/empty.png", "", true},
           {data.path() / "pictures/card.png", "card", true},
           {checkout.path() / "design/look/home@phone.png", "approved", true},
           {data.path() / "look/site/../site/look-1/home@phone.png", "png!", true},
           {data.path() / "look/../stray.png", not_shown, false},
           {data.path() / "look/site/look-1/report.json", not_shown, false},
           {data.path() / "look/site/look-1/home@tablet.PNG", not_shown, false},
           {data.path() / "stray.png", not_shown, false},
           {data.path() / "look-browser/x.png", not_shown, false},
           {stranger.path() / "design/look/home@phone.png", not_shown, false},
           {data.path() / "look/site/link.png", not_shown, false},
           {data.path() / "look/site/look-1/gone.png", "That picture is gone.", false},
           {data.path() / "look/site/look-1/folder.png", "Is a directory (os error 21)", false},
           {stranger.path() / "gone.png", "That picture is gone.", false},
       }) {
    auto answer = shown(c.path);
    if (c.ok) {
      ASSERT_TRUE(answer) << c.path << ": " << answer.error();
      EXPECT_EQ(*answer, "data:image/png;base64," + crypto::base64_encode(c.answer)) << c.path;
    } else {
      ASSERT_FALSE(answer) << c.path;
      EXPECT_EQ(answer.error(), c.answer) << c.path;
    }
  }

  // A checkout's design/look that leads out of it is no place of approved pictures.
  testing::TempDir linked;
  sfs::create_directories(linked.path() / "design");
  // The checkout is in the list this time and the picture exists, but design/look resolves outside
  // the checkout, so it is no accepted place.
  sfs::create_directory_symlink(stranger.path() / "design/look", linked.path() / "design/look");
  EXPECT_EQ(
      read_shown_picture(data.path(), {linked.path()}, (linked.path() / "design/look/home@phone.png").string()).error(),
      not_shown);

  // A picture past the size the window is shown is refused with the reader's reason.
  const sfs::path large = data.path() / "look/site/look-1/large.png";
  write(large, "");
  // truncate stretches the empty file to one byte past the limit, 67,108,865 bytes, without
  // writing them. The size alone must bring the refusal.
  ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(k_shown_picture_limit + 1)), 0);
  auto refused = read_shown_picture(data.path(), checkouts, large.string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("larger than"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace morvik::ide
