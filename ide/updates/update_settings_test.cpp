/*
 * Checks the update settings through real files in temporary folders, calling the answering and
 * changing functions without the command registry. Most checks follow one pattern: query, change,
 * query again, then look at the bytes or at the `.unreadable` neighbour. Together they hold
 * reading to leaving the disk alone, and a change to keeping what it could not use.
 */
#include "ide/updates/update_settings.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The port and path are there so that the `gate` check shows only the host is answered.
constexpr std::string_view k_address = "https://updates.example.test:8443/ide/updates/check";

TEST(UpdateSettings, CheckOnOpenIsTrueUntilThePersonChoosesAndTheChoiceIsKept) {
  TempDir dir;
  // The `data` folder does not exist yet, so the first change also has to create it.
  const auto file = dir / "data" / "updates.json";
  const auto state = updates_answer(file, "1.2.3", k_address);
  EXPECT_EQ(state.version, "1.2.3");
  EXPECT_TRUE(state.check_on_open);
  EXPECT_EQ(state.gate, "updates.example.test");
  // A query must not create the file.
  EXPECT_FALSE(stdfs::exists(file));

  const auto off = set_check_on_open(file, false, "1.2.3", k_address);
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(off->check_on_open);
  EXPECT_EQ(read_file(file), "{\n  \"checkOnOpen\": false,\n  \"checkChosen\": true\n}");
  EXPECT_FALSE(updates_answer(file, "1.2.3", k_address).check_on_open);
  EXPECT_TRUE(set_check_on_open(file, true, "1.2.3", k_address)->check_on_open);
}

TEST(UpdateSettings, AFileNotChosenOrNotReadableGivesTheDefaultsAndIsSetAsideOnlyByAChange) {
  struct Case {
    std::string bytes;
    bool check_on_open;
    bool set_aside;  // by the next change; reading leaves the file as it is
  };
  // The first two rows hold no choice, so their saved false is ignored. The third is a real choice
  // with an unknown key, which is accepted. The last three cannot be used as settings: a repeated
  // key, a wrong type and text after the object. They answer true and are set aside by the change.
  const std::vector<Case> cases = {
      {R"({"checkOnOpen": false, "checkChosen": false})", true, false},
      {R"({"checkOnOpen": false})", true, false},
      {R"({"checkOnOpen": false, "checkChosen": true, "other": 1})", false, false},
      {R"({"checkOnOpen": false, "checkChosen": true, "checkChosen": true})", true, true},
      {R"({"checkOnOpen": "no", "checkChosen": true})", true, true},
      {R"({"checkOnOpen": false, "checkChosen": true} x)", true, true},
  };
  // Each case gets its own folder, so an `.unreadable` file from one row cannot satisfy the next.
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "updates.json", c.bytes);
    EXPECT_EQ(updates_answer(dir / "updates.json", "1", k_address).check_on_open, c.check_on_open) << c.bytes;
    EXPECT_EQ(read_file(dir / "updates.json"), c.bytes);
    ASSERT_TRUE(set_check_on_open(dir / "updates.json", true, "1", k_address)) << c.bytes;
    EXPECT_EQ(stdfs::exists(dir / "updates.json.unreadable"), c.set_aside) << c.bytes;
  }
}

TEST(UpdateSettings, FailuresAnswerTheirSentencesAndLeaveTheFile) {
  TempDir dir;
  write_file(dir / "blocked", "x");
  // `blocked` is a plain file, so no folder can be made under that name; the error arrives without
  // the "could not be kept" sentence.
  EXPECT_EQ(set_check_on_open(dir / "blocked" / "updates.json", false, "1", k_address).error(),
            "Not a directory (os error 20)");
}

TEST(UpdateSettings, AFolderOrALinkWhereTheFileShouldBeIsSetAsideAndTheChoiceIsKept) {
  TempDir dir;
  // The linked file says false and chosen, so following the link would answer false where true is
  // expected.
  write_file(dir / "outside", R"({"checkOnOpen": false, "checkChosen": true})");
  stdfs::create_directories(dir / "folder" / "updates.json" / "inside");
  stdfs::create_directories(dir / "link");
  stdfs::create_symlink(dir / "outside", dir / "link" / "updates.json");
  for (const stdfs::path& folder : {dir / "folder", dir / "link"}) {
    // A link is never read through: its file's choice is not the data folder's.
    EXPECT_TRUE(updates_answer(folder / "updates.json", "1", k_address).check_on_open) << folder;
    ASSERT_TRUE(set_check_on_open(folder / "updates.json", false, "1", k_address)) << folder;
    EXPECT_FALSE(updates_answer(folder / "updates.json", "1", k_address).check_on_open) << folder;
    // The folder is recognised by its `inside` entry, the link by still being a link under its new
    // name.
    EXPECT_TRUE(stdfs::exists(folder / "updates.json.unreadable" / "inside") ||
                stdfs::is_symlink(folder / "updates.json.unreadable"))
        << folder;
  }
  // The new choice must replace the link itself, not be written through it into the file it points
  // to.
  EXPECT_EQ(read_file(dir / "outside"), R"({"checkOnOpen": false, "checkChosen": true})");
}

}  // namespace
}  // namespace morvik::ide
