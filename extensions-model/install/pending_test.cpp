/*
 * Checks waiting changes from both ends: the JSON text as it is written and read back, and the
 * folders on disk where the record and the extension's files live. The first two tests work on
 * strings alone and pin the exact layout, the defaults for absent keys and the inputs that must
 * read as nothing. The last one builds an extension folder in a temporary directory and takes it
 * through writing, reading, clearing and the trial rename. Its steps share that directory and one
 * Pending value that is altered as the test goes on, so their order matters.
 */
#include "extensions-model/install/pending.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace pending_test {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The five values are version, content hash, publisher key, size and time, in the order in which
// the written text below lists them.
const Kept k_current{"1.1.0", "sha256:11", "RWQkey", 2048, 1'800'000'100};
const Kept k_previous{"1.0.0", "sha256:10", "RWQkey", 1024, 1'800'000'000};

// The fullest record of these tests: both kept versions and a granter are present, and only the
// list of holders is empty.
Waiting library_update() {
  return {{"morvik.notes", "Notes", ChangeKind::update, "1.0.0", "1.1.0", "a file in it is open (busy)", {}},
          1'800'000'200,
          "Ada",
          ApplyLibrary{k_current, k_previous, "Ada"}};
}

TEST(PendingChange, IsWrittenWholeInItsOrderAndReadsBack) {
  // A removal has neither a version to go to nor anything to apply, so both must appear as null
  // instead of being left out.
  const Waiting removal{{"morvik.notes", "Notes", ChangeKind::remove, "1.0.0", std::nullopt, "in use", {}}, 5, "", {}};
  EXPECT_EQ(serialize_pending_change(removal), R"({
  "shown": {
    "id": "morvik.notes",
    "name": "Notes",
    "change": "remove",
    "from": "1.0.0",
    "to": null,
    "why": "in use",
    "heldBy": []
  },
  "at": 5,
  "by": "",
  "apply": null
})");
  const std::string update = serialize_pending_change(library_update());
  // The `from` here is the tag that tells a library change from a pack change when `apply` is
  // read, not a version as in `shown`.
  EXPECT_NE(update.find(R"("apply": {
    "from": "library",
    "current": {
      "version": "1.1.0",
      "contentHash": "sha256:11",
      "publisherKey": "RWQkey",
      "size": 2048,
      "at": 1800000100
    },)"),
            std::string::npos)
      << update;
  // This key is spelled with an underscore, unlike `contentHash` and `heldBy`. Records already on
  // disk depend on the spelling, so it cannot be brought into line with the others without losing
  // them.
  EXPECT_NE(update.find(R"("granted_by": "Ada"
  })"),
            std::string::npos)
      << update;
  // Together the three records cover each change kind, an absent `apply` and both of its forms, a
  // filled holder list and a time of 0.
  for (const Waiting& waiting :
       {removal, library_update(),
        Waiting{{"a.b", "B", ChangeKind::roll_back, "2.0.0", "1.0.0", "why", {{"sleep", 42, true}}},
                0,
                "",
                ApplyPack{"sha256:ff"}}}) {
    EXPECT_EQ(read_pending_text(serialize_pending_change(waiting)), waiting);
  }
}

TEST(PendingChange, ReadsByItsRulesAndAnythingMalformedIsNothingWaiting) {
  // Leaves out `to` and `heldBy`, the two keys of `shown` that may be absent.
  const std::string shown = R"({"id":"a.b","name":"B","change":"update","from":"1.0.0","why":"w"})";
  const std::string current = R"({"version":"1.1.0","contentHash":"h","publisherKey":"k","size":1,"at":2})";
  // Read as given: the defaults of what may be absent.
  const auto bare = read_pending_text(R"({"shown":)" + shown + R"(,"at":3})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->by, "");
  EXPECT_FALSE(bare->apply);
  EXPECT_FALSE(bare->shown.to);
  EXPECT_TRUE(bare->shown.held_by.empty());
  // The two spaces after B are expected: the absent version is put in as empty text between them.
  EXPECT_EQ(pending_restart_text(bare->shown), "B  waits for a restart, because w; 1.0.0 runs until then.");
  const auto no_previous =
      read_pending_text(R"({"shown":)" + shown + R"(,"at":3,"apply":{"from":"library","current":)" + current +
                        R"(,"granted_by":"Ada"},"extra":{"x":[1]}}  )"
                        "\n");
  ASSERT_TRUE(no_previous);
  EXPECT_EQ(std::get<ApplyLibrary>(*no_previous->apply).previous, std::nullopt);
  // Values go by position here, in the order the keys are written: seven for the shown part, then
  // time, asker and `apply`.
  EXPECT_TRUE(read_pending_text(R"([["a.b","B","update","1",null,"w",[]],3,"",null])"))
      << "a record may be given as the array of its values";

  // Each text breaks one rule. Change words are matched with their case, so "Update" fails; the
  // time has no default, and -1 does not fit an unsigned number. A library change may lack
  // `previous` but not `granted_by`, and a holder must say whether it is the IDE's. The pid
  // 4294967296 is one more than 32 bits hold.
  for (
      const std::string& malformed : std::vector<std::string>{
          R"({"shown":{"id":"a.b","name":"B","change":"pack","from":"1","why":"w"},"at":3})",
          R"({"shown":{"id":"a.b","name":"B","change":"Update","from":"1","why":"w"},"at":3})",
          R"({"shown":)" + shown + R"(})",
          R"({"shown":)" + shown + R"(,"at":-1})",
          R"({"shown":)" + shown + R"(,"at":3,"at":4})",
          R"({"shown":)" + shown + R"(,"at":3} {})",
          R"({"shown":)" + shown + R"(,"at":3}x)",
          R"({"shown":)" + shown + R"(,"at":3,"apply":{"from":"library","current":)" + current + R"(}})",
          R"({"shown":)" + shown + R"(,"at":3,"apply":{"from":"disk","content_hash":"h"}})",
          R"({"shown":)" + shown + R"(,"at":3,"apply":{"content_hash":"h"}})",
          R"({"shown":{"id":"a.b","name":"B","change":"update","from":"1","why":"w","heldBy":[{"name":"x","pid":1}]},"at":3})",
          R"({"shown":{"id":"a.b","name":"B","change":"update","from":"1","why":"w","heldBy":[{"name":"x","pid":4294967296,"ide":false}]},"at":3})",
      }) {
    EXPECT_EQ(read_pending_text(malformed), std::nullopt) << malformed;
  }
}

TEST(PendingChange, SaysWhatWaitsAndWhereItLives) {
  Pending pending{"morvik.notes", "Notes", ChangeKind::roll_back, "1.1.0", "1.0.0", "a file in it is open (busy)", {}};
  EXPECT_EQ(
      pending_restart_text(pending),
      "Notes goes back to 1.0.0 at the next restart, because a file in it is open (busy); 1.1.0 runs until then.");
  // The target version 1.0.0 stays set in the value, yet the sentence for a removal does not
  // mention it.
  pending.change = ChangeKind::remove;
  EXPECT_EQ(pending_restart_text(pending),
            "Notes is removed at the next restart, because a file in it is open (busy); it runs until then.");

  TempDir dir;
  EXPECT_EQ(change_files_folder(dir.path(), pending), dir / "morvik.notes");
  pending.change = ChangeKind::update;
  EXPECT_EQ(change_files_folder(dir.path(), pending), dir / "morvik.notes" / "files");
  // The ids fail for a capital letter, a backslash, two dots in a row and a climb to the parent
  // folder. The path function answers with a message, the other with none.
  for (const std::string bad : {"Morvik.notes", "a\\b", "a..b", "../x"}) {
    EXPECT_EQ(pending_folder_path(dir.path(), bad).error(), "\"" + bad + "\" is not an extension's id.");
    pending.id = bad;
    EXPECT_EQ(change_files_folder(dir.path(), pending), std::nullopt);
  }
  EXPECT_EQ(moving_sibling_path(dir / "a" / "files"), dir / "a" / ".files.moving");
  // The root has no last component, so there is no name to build the sibling from.
  EXPECT_EQ(moving_sibling_path("/"), std::nullopt);

  // The record on disk reads; cleared, nothing waits; a missing folder is no failure.
  write_file(*pending_folder_path(dir.path(), "morvik.notes") / "pending.json",
             serialize_pending_change(library_update()));
  // A second file makes sure that clearing takes the whole folder and not only the record.
  write_file(dir / "morvik.notes" / "pending" / "bundle.mvx", "bundle");
  EXPECT_EQ(read_pending_change(dir.path(), "morvik.notes"), library_update());
  clear_pending_extension(dir.path(), "morvik.notes");
  EXPECT_FALSE(std::filesystem::exists(dir / "morvik.notes" / "pending"));
  EXPECT_EQ(read_pending_change(dir.path(), "morvik.notes"), std::nullopt);
  // Clearing again, with the folder already gone, must pass quietly.
  clear_pending_extension(dir.path(), "morvik.notes");

  // A folder that moves and comes back may be replaced; a missing one too.
  write_file(dir / "morvik.notes" / "files" / "a.txt", "a");
  // The folder really is renamed and renamed back by this call, which is why the file's content is
  // read again afterwards.
  EXPECT_EQ(folder_in_use(dir / "morvik.notes" / "files"), std::nullopt);
  EXPECT_EQ(read_file(dir / "morvik.notes" / "files" / "a.txt"), "a");
  EXPECT_EQ(folder_in_use(dir / "nothing"), std::nullopt);
}

}  // namespace pending_test
}  // namespace morvik::extensions
