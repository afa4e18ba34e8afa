/*
 * Checks how policy layers combine into one effective policy, how waivers are kept on disk, and
 * when a waiver counts as in force. The policy cases write small JSON files into a temporary data
 * folder, call effective_policy on it and compare every setting with a table row. The waiver cases
 * go through read_waivers and write_waivers on a waivers.json in such a folder, with both good and
 * damaged contents. MORVIK_ORG_POLICY is state of the whole process, so the layer test clears it
 * before each row and again at its end.
 */
#include "ide/permissions/policy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "common/json/read.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

std::filesystem::path policy_golden(std::string_view name) {
  return testing::source_dir() / "ide/permissions/testdata" / name;
}

// Each layer only tightens; a layer that is there but does not read gives the strictest policy
// and names its file, and the layer after it still applies.
TEST(Policy, LayersOnlyTightenAndABrokenFileGivesTheStrictest) {
  // One case: the text of each layer file and the policy expected from the two together. The
  // strictest policy shows up as 0 minutes, no main operations and the admin approver.
  struct Row {
    std::string_view what;
    // An empty text is not the same as none: with none the file is not written at all, while the
    // "zero bytes" row writes a file that fails to read and counts as one problem.
    std::optional<std::string_view> person;        // policy.json; none: absent
    std::optional<std::string_view> organisation;  // org-policy.json
    std::uint32_t minutes;
    bool main_operations;
    WaiverApprover approver;
    std::size_t problems;
  };
  using enum WaiverApprover;
  // The default is 60 minutes, main operations on and the person as approver. A layer can only
  // lower that: 120 leaves 60, and 45 followed by 30 gives 30. The last row uses 4294967296, which
  // is 2^32 and so one more than a 32-bit count can hold; it is refused as a broken file, not cut
  // down to 0 without a word.
  for (const Row& row : std::initializer_list<Row>{
           {"no files", {}, {}, 60, true, person, 0},
           {"empty objects", "{}", "{ }", 60, true, person, 0},
           {"looser than the default", R"({"waiverMostMinutes":120})", {}, 60, true, person, 0},
           {"the organisation tightens the person", R"({"waiverMostMinutes":45})", R"({"waiverMostMinutes":30})", 30,
            true, person, 0},
           {"a layer cannot turn operations back on", R"({"mainOperationsInProjects":false})",
            R"({"mainOperationsInProjects":true})", 60, false, person, 0},
           {"admin in either layer", {}, R"({"waiverApprover":"admin"})", 60, true, admin, 0},
           {"nulls are absent", R"([null, null, null])", {}, 60, true, person, 0},
           {"an approver in another case", R"({"waiverApprover":"Admin"})", {}, 0, false, admin, 1},
           {"an unknown key", R"({"waiverMinutes":5})", {}, 0, false, admin, 1},
           {"zero bytes", "", {}, 0, false, admin, 1},
           {"white space only", " \n", {}, 0, false, admin, 1},
           {"a key given twice", R"({"waiverMostMinutes":5,"waiverMostMinutes":5})", {}, 0, false, admin, 1},
           {"minutes past 32 bits", R"({"waiverMostMinutes":4294967296})", {}, 0, false, admin, 1},
       }) {
    // A new folder for each row, so that a layer file written for one row cannot tighten the next.
    testing::TempDir data;
    ::unsetenv("MORVIK_ORG_POLICY");
    if (row.person) testing::write_file(data / "policy.json", *row.person);
    if (row.organisation) testing::write_file(data / "org-policy.json", *row.organisation);
    const EffectivePolicy policy = effective_policy(data.path());
    EXPECT_EQ(policy.most_minutes, row.minutes) << row.what;
    EXPECT_EQ(policy.main_operations_in_projects, row.main_operations) << row.what;
    EXPECT_EQ(policy.approver, row.approver) << row.what;
    // Stops the test on a wrong count, because the lines below index problems[0]. In each row with
    // a problem it is the person's file that is broken, hence the check for policy.json.
    ASSERT_EQ(policy.problems.size(), row.problems) << row.what;
    if (row.problems) {
      EXPECT_NE(policy.problems[0].find((data / "policy.json").string()), std::string::npos);
    }
  }

  // The organisation's file named by the environment; one that does not exist is skipped and the
  // data folder's org-policy.json is then not read.
  testing::TempDir data;
  // The 1 here is a decoy: it is the tightest value around, so if this file were read in either of
  // the next two checks the result would be 1 and not 7 or 60.
  testing::write_file(data / "org-policy.json", R"({"waiverMostMinutes":1})");
  testing::write_file(data / "elsewhere.json", R"({"waiverMostMinutes":7})");
  ::setenv("MORVIK_ORG_POLICY", (data / "elsewhere.json").c_str(), 1);
  EXPECT_EQ(effective_policy(data.path()).most_minutes, 7u);
  ::setenv("MORVIK_ORG_POLICY", (data / "missing.json").c_str(), 1);
  EXPECT_EQ(effective_policy(data.path()).most_minutes, 60u);
  // A folder where the file should be is not absent: it does not widen anything.
  std::filesystem::create_directories(data / "folder.json");
  ::setenv("MORVIK_ORG_POLICY", (data / "folder.json").c_str(), 1);
  EXPECT_EQ(effective_policy(data.path()).approver, WaiverApprover::admin);
  ::unsetenv("MORVIK_ORG_POLICY");
}

// Ties the written form of both files to stored samples, byte for byte, so a renamed key, a
// changed order or another layout fails here. The samples end in a newline that the writers do not
// produce, which is why one is added before comparing.
TEST(Policy, GoldenFilesRoundTrip) {
  const std::string policy_text = testing::read_file(policy_golden("policy-golden.json"));
  auto layer = json::read_text<PolicyLayer>(policy_text);
  ASSERT_TRUE(layer) << layer.error();
  EXPECT_EQ(json::write_text(*layer, json::Layout::pretty) + "\n", policy_text);

  testing::TempDir data;
  const std::string waivers_text = testing::read_file(policy_golden("waivers-golden.json"));
  // read_waivers takes a folder and finds waivers.json in it, so the sample is first copied under
  // that name.
  testing::write_file(data / "waivers.json", waivers_text);
  const std::vector<Waiver> waivers = read_waivers(data.path());
  ASSERT_EQ(waivers.size(), 1u);
  // The repeated phrase is intended: phrases are not merged when two acts read the same.
  EXPECT_EQ(act_phrases(waivers[0].acts),
            (std::vector<std::string>{"starting a helper", "starting a helper", "stopping a helper"}));
  testing::TempDir other;
  ASSERT_TRUE(write_waivers(other.path(), waivers));
  EXPECT_EQ(testing::read_file(other / "waivers.json") + "\n", waivers_text);

  testing::write_file(data / "waivers.json", R"([{"id":"w-1"}])");  // keys missing
  EXPECT_TRUE(read_waivers(data.path()).empty());
  testing::write_file(other / "waivers.json", "a file");
  // Without write permission on the folder no new entry can be made in it and none can be renamed,
  // so write_waivers has to report an error.
  std::filesystem::permissions(other.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto refused = write_waivers(other.path(), waivers);
  // Restored before the assertions, since a failed ASSERT returns at once and would leave a folder
  // whose contents cannot be deleted.
  std::filesystem::permissions(other.path(), std::filesystem::perms::owner_all);
  // The superuser is not held back by permission bits, so the refusal can only be expected for
  // other users.
  if (::geteuid() != 0) {
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("the waiver could not be kept (")) << refused.error();
  }
}

// Reading a damaged file gives an empty list, so a later write would lose the old contents if they
// were not first moved to waivers.json.unreadable. The test checks the copy, the message on stderr
// and that the new waiver reads back.
TEST(Waivers, ADamagedFileReadsAsNoneAndIsSetAsideBeforeItIsWrittenOver) {
  testing::TempDir dir;
  // Broken in two ways: the id is a number and the list is not closed. The reader stops at the
  // first, the 1 in column 9, and that is the fault the message names.
  testing::write_file(dir / "waivers.json", "[{\"id\": 1}");
  EXPECT_TRUE(read_waivers(dir.path()).empty());
  const Waiver waiver{.id = "w-1", .minutes = 10};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_waivers(dir.path(), std::vector<Waiver>{waiver}));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "waivers: " + (dir / "waivers.json").string() +
                      " could not be read (invalid type: integer `1`, expected a string at line 1 column 9); it is "
                      "kept as " +
                      (dir / "waivers.json.unreadable").string() + ".\n");
  EXPECT_EQ(testing::read_file(dir / "waivers.json.unreadable"), "[{\"id\": 1}");
  EXPECT_EQ(read_waivers(dir.path()), std::vector<Waiver>{waiver});
}

// With 10 minutes answered at second 1000, the waiver runs up to but not including second 1600:
// 1599 is inside and 1600 is outside. The answer is matched by its beginning, ignoring case and
// outer blanks, so "allowed" counts. A button of "later" or "dismiss", or a missing answer time,
// rules it out whatever the answer says.
TEST(Waivers, InForceOnlyWhileAnAllowHolds) {
  const Waiver waiver{.id = "w-1", .minutes = 10};
  struct Row {
    std::string_view answer;
    std::optional<std::string> button;
    std::optional<std::uint64_t> answered_at;
    std::uint64_t now;
    bool in_force;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"Allow for 10 minutes", {}, 1000, 1000, true},
           {"  aLLow ", {}, 1000, 1599, true},
           {"allowed", {}, 1000, 1000, true},
           {"allow", {}, 1000, 1600, false},
           {"yes", {}, 1000, 1000, false},
           {"ok", {}, 1000, 1000, false},
           {"Allow", "later", 1000, 1000, false},
           {"Allow", "dismiss", 1000, 1000, false},
           {"Allow", {}, std::nullopt, 1000, false},
       }) {
    EXPECT_EQ(waiver_in_force(waiver, WaiverCard{std::string(row.answer), row.button, row.answered_at}, row.now),
              row.in_force)
        << row.answer;
  }
  EXPECT_FALSE(waiver_in_force(waiver, std::nullopt, 0));
  // Unlike answers, act names are matched with their exact case.
  EXPECT_EQ(waiver_act_from_name("stop-helper"), WaiverAct::stop_helper);
  EXPECT_EQ(waiver_act_from_name("Stop-helper"), std::nullopt);
  EXPECT_EQ(all_act_names(),
            "start-operations, start-helper, build-task, resume-helper, stop-helper, clear-helper, stop-orchestrator");
}

}  // namespace
}  // namespace morvik::ide
