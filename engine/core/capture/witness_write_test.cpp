/*
 * Runs compute_capture_witness against real files in temporary folders and checks both its answer
 * and the bytes left on disk. The cases cover a stamp that gains a key and entries, stamps reached
 * through links, a missing stamp, and stamps that cannot be parsed. An empty optional means that
 * no problem was reported, which holds both for a stored witness and for a missing stamp.
 */
#include "engine/core/capture/witness_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/ledger/witness.hpp"
#include "engine/core/ledger/witness_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using ledger::to_text;
using ledger::witness_of;
using ledger::witness_test::record;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(CaptureWitness, TheStampKeepsItsKeyAndMembersAndIsNeverWrittenThroughALink) {
  TempDir dir;
  const fs::path stamp = dir / "tools" / "brain" / "brain-kit.json";
  // The stamp starts with a byte-order mark and a key of 3 characters, below the 32 required, so
  // the first call has to mint a new one.
  write_file(stamp,
             "\xEF\xBB\xBF"
             R"({"version":"1.0.0","captureWitnessKey":"abc","presenceLimit":3})");
  ASSERT_EQ(compute_capture_witness(dir.path(), record("D-001")), std::nullopt);
  EXPECT_TRUE(read_file(stamp).starts_with("\xEF\xBB\xBF{")) << "the byte-order mark stays";
  // The mark is three bytes in UTF-8 and is skipped before parsing, as the writer does for itself.
  auto value = js_parse(read_file(stamp).substr(3));
  ASSERT_TRUE(value);
  const std::string key = *value->object()->find("captureWitnessKey")->string();
  // 32 random bytes in hex make 64 characters.
  EXPECT_EQ(key.size(), 64u) << "a short key is replaced";
  // Index 2 is where the member stood before the call, so the new witness table must not have been
  // put ahead of it.
  EXPECT_EQ(value->object()->entries()[2].key, "presenceLimit") << "members stay in their places";
  EXPECT_TRUE(read_file(stamp).ends_with("}\n"));

  // The second call finds a key of 64 characters and must reuse it. A fresh key would leave the
  // entry for D-001 computed under a key the stamp no longer holds, which the comparison below
  // would show.
  ASSERT_EQ(compute_capture_witness(dir.path(), record("D-002")), std::nullopt);
  value = js_parse(read_file(stamp).substr(3));
  EXPECT_EQ(*value->object()->find("captureWitnessKey")->string(), key) << "a minted key is kept";
  const JsObject* table = value->object()->find("captureWitness")->object();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 2u);
  EXPECT_EQ(json_stringify(*table->find("D-001")), json_stringify(witness_of(key, record("D-001"))));

  const std::string kept = read_file(stamp);
  fs::rename(stamp, dir / "real.json");
  const std::string linked =
      "tools/brain/brain-kit.json is a link (or a second name for another file), and this product does not "
      "write through one";
  // The same file is now reached first by a symbolic link and then by a hard link. Both get the
  // same sentence, and the real file must keep its bytes.
  fs::create_symlink(dir / "real.json", stamp);
  EXPECT_EQ(compute_capture_witness(dir.path(), record("D-003")), linked);
  fs::remove(stamp);
  fs::create_hard_link(dir / "real.json", stamp);
  EXPECT_EQ(compute_capture_witness(dir.path(), record("D-003")), linked);
  EXPECT_EQ(read_file(dir / "real.json"), kept);
  fs::remove(stamp);
  EXPECT_EQ(compute_capture_witness(dir.path(), record("D-003")), std::nullopt) << "no stamp is invented";
}

// A kit folder that is a link to a folder elsewhere puts the stamp outside the repository: the
// witness is not written there, and the answer says so.
TEST(CaptureWitness, AStampALinkedFolderPutsOutsideTheRepositoryIsNeverWritten) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  const std::string bytes = "{\"version\": \"0.3.0\"}\n";
  write_file(dir / "elsewhere" / "brain-kit.json", bytes);
  fs::create_directories(repo / "tools");
  // Only the folder is a link here; the stamp in it is an ordinary file, so a check of the file
  // alone would not notice.
  fs::create_directory_symlink(dir / "elsewhere", repo / "tools" / "brain");
  EXPECT_EQ(compute_capture_witness(repo, record("D-001")),
            "tools/brain/brain-kit.json would be written outside the repository");
  EXPECT_EQ(read_file(dir / "elsewhere" / "brain-kit.json"), bytes);
}

// A stamp that stands and cannot be read as the install's record takes no witness, is left as it
// is, and says why.
TEST(CaptureWitness, AStampThatCannotBeReadSaysWhyAndIsLeftAsItIs) {
  struct Case {
    std::string bytes;
    std::string problem;
  };
  // An empty file has its own wording. "null" parses but is no object, while the last case is cut
  // off inside a string and does not parse; those two share a sentence.
  const std::vector<Case> cases{
      {"", "tools/brain/brain-kit.json is empty, so it cannot be read as this install's record"},
      {"null", "tools/brain/brain-kit.json is not a JSON object, so it cannot be read as this install's record"},
      {"{\"version\": \"0.3.0\", \"surf",
       "tools/brain/brain-kit.json is not a JSON object, so it cannot be read as "
       "this install's record"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path stamp = dir / "tools" / "brain" / "brain-kit.json";
    write_file(stamp, c.bytes);
    EXPECT_EQ(compute_capture_witness(dir.path(), record("D-001")), c.problem) << c.bytes;
    EXPECT_EQ(read_file(stamp), c.bytes);
  }
}

}  // namespace
}  // namespace morvik::engine
