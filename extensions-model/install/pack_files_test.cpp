/*
 * Runs the archive reader over tar archives built in memory and over ones made by the system's
 * tar, then checks path joining and the replacing of staged folders. A table pairs the members of
 * an archive with either the files read or the exact refusal, so a changed sentence fails a test
 * just as a changed rule does. The limits are tried at their last allowed value and one step
 * beyond. The writing tests reuse one staging folder, and each step relies on what the step before
 * left there.
 */
#include "extensions-model/install/pack_files.hpp"

#include <gtest/gtest.h>

#include "extensions-model/library/bundle_test_support.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace pack_files_test {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using testing::TarMember;

// Gives the reader an uncompressed archive straight from memory, so the rules for file names in
// `read_pack_files` play no part.
std::expected<PackFiles, std::string> archive_of(const std::vector<TarMember>& members) {
  return read_pack_archive(testing::tar_archive(members), false);
}

TEST(ReadPackFiles, TheArchiveTableWithItsSentences) {
  // Exactly the manifest's limit of 262,144 bytes; one more character makes the refused case in
  // the table.
  const std::string manifest(262'144, 'm');
  // `read` holds either the expected files or the expected sentence, so one comparison covers both
  // outcomes. A sole top folder is taken away whatever its name, which is why lib/core.wasm on its
  // own is read as core.wasm.
  const struct {
    std::vector<TarMember> members;
    std::expected<PackFiles, std::string> read;
  } cases[] = {
      // Packed inside the folder, or from its parent: the same files.
      {{{"manifest.json", '0', "{}"}, {"lib/x.wasm", '0', "w"}},
       PackFiles{{"lib/x.wasm", "w"}, {"manifest.json", "{}"}}},
      {{{"myext/", '5', ""}, {"myext/manifest.json", '0', "{}"}, {"myext/lib/x.wasm", '0', "w"}},
       PackFiles{{"lib/x.wasm", "w"}, {"manifest.json", "{}"}}},
      {{{"a/manifest.json", '0', "1"}, {"b/readme.md", '0', "2"}},
       PackFiles{{"a/manifest.json", "1"}, {"b/readme.md", "2"}}},
      {{{"x.wasm", '0', "w"}}, PackFiles{}},
      {{{"./", '5', ""}, {"./manifest.json", '0', "{}"}, {"manifest.json", '0', "{}"}},
       std::unexpected(std::string("The archive holds manifest.json twice."))},
      {{{"../evil.txt", '0', "x"}},
       std::unexpected(std::string("The archive's entry \"../evil.txt\" reaches outside its folder (an absolute path "
                                   "or ..), so nothing was read from it."))},
      // A NUL in a pax path is shown as its picture, not left to end the sentence.
      {{testing::pax_path_record(std::string_view("../a\0b", 6)), {"plain", '0', "x"}},
       std::unexpected(std::string("The archive's entry \"../a\u2400b\" reaches outside its folder (an absolute "
                                   "path or ..), so nothing was read from it."))},
      {{{"C:\\x", '2', ""}},
       std::unexpected(std::string(
           "The archive's entry \"C:\\x\" reaches outside its folder (an absolute path or ..), so nothing was read "
           "from it."))},
      {{{"link", '2', ""}},
       std::unexpected(std::string("The archive's entry \"link\" is a link or a special file; a pack holds only plain "
                                   "files."))},
      {{{"manifest.json", '0', manifest}}, PackFiles{{"manifest.json", manifest}}},
      {{{"manifest.json", '0', manifest + "m"}},
       std::unexpected(
           std::string("The archive's manifest.json is 256 KB, more than the 256 KB a pack's file may be."))},
      {{{"lib/core.WASM", '0', std::string(524'289, 'w')}},
       std::unexpected(
           std::string("The archive's lib/core.WASM is 512 KB, more than the 512 KB a pack's file may be."))},
      {{{"lib/core.wasm", '0', std::string(524'289, 'w')}}, PackFiles{{"core.wasm", std::string(524'289, 'w')}}},
  };
  for (const auto& c : cases) {
    const auto read = archive_of(c.members);
    // The first member's name tells the cases apart when one fails.
    EXPECT_EQ(read, c.read) << c.members.front().name << ": " << (read ? "read" : read.error());
  }

  // 512 plain files and no more, whatever the 513th is called.
  std::vector<TarMember> many;
  for (int i = 0; i < 512; ++i) many.push_back({"f" + std::to_string(i), '0', "x"});
  EXPECT_EQ(archive_of(many)->size(), 512u);
  // f0 is already in the archive, so this also shows that the count is checked before duplicates.
  many.push_back({"f0", '0', "x"});
  EXPECT_EQ(archive_of(many).error(), "The archive holds more than 512 files; a pack is smaller than that.");
  // 40 MB declared in all, and one byte more.
  std::vector<TarMember> big;
  // Five files of 8 MB make 41,943,040 bytes, exactly the total allowed. They are named .wasm
  // because any other file may hold only 512 KB.
  for (int i = 0; i < 5; ++i) big.push_back({std::to_string(i) + ".wasm", '0', std::string(8 << 20, 'w')});
  EXPECT_TRUE(archive_of(big));
  // A single byte more takes the total over the limit, though this file is far below its own.
  big.push_back({"one.txt", '0', "x"});
  EXPECT_EQ(archive_of(big).error(), "The archive holds more than 40 MB; a pack is smaller than that.");
  // With `gzip` set, the input must pass inflation before any tar entry is looked at.
  EXPECT_EQ(read_pack_archive("not gzip", true).error(), "The archive cannot be read (it is not gzip).");
}

TEST(ReadPackFiles, TellsAnArchiveByItsLoweredNameAndReadsWhatGnuTarMade) {
  TempDir dir;
  for (const auto& [name, said] : std::vector<std::pair<std::string, std::string>>{
           {"Notes.Zip",
            "notes.zip is a .zip, which is not read: choose the pack's folder, or a .tar or .tar.gz of it."},
           {"n.mvx",
            "n.mvx is a signed bundle: install it from the library, where its publisher's key is known. Or choose the "
            "pack's folder, or a .tar or .tar.gz of it."},
           {"pack.gz", "pack.gz is not a pack: choose the pack's folder, or a .tar or .tar.gz of it."},
           {"pack.tar.bz2", "pack.tar.bz2 is not a pack: choose the pack's folder, or a .tar or .tar.gz of it."},
           {"ab", "ab is not a pack: choose the pack's folder, or a .tar or .tar.gz of it."},
       }) {
    // The content does not matter, because these names are refused before the file is opened.
    write_file(dir / name, "x");
    EXPECT_EQ(read_pack_files(dir / name).error(), said);
  }
  // The name is accepted here, so the failure comes from reading, and the message gives the full
  // path instead of the lowered name.
  EXPECT_EQ(read_pack_files(dir / "gone.tar").error(),
            (dir / "gone.tar").string() + " cannot be read (No such file or directory (os error 2)).");

  write_file(dir / "myext" / "manifest.json", "{}");
  write_file(dir / "myext" / "notes" / "a.txt", "a");
  for (const auto& [name, flags] : std::vector<std::pair<std::string, std::string>>{
           {"Pack.TAR.GZ", "-czf"}, {"pack.tgz", "-czf"}, {"pack.tar", "-cf"}}) {
    // -C makes the entry names start at myext/, so a right result also shows that the top folder
    // was taken away.
    auto tar =
        platform::spawn({.program = "tar", .args = {flags, (dir / name).string(), "-C", dir.path().string(), "myext"}});
    ASSERT_TRUE(tar);
    // A failed wait becomes -1 and so cannot pass for a clean exit.
    ASSERT_EQ(tar->wait().value_or(-1), 0);
    EXPECT_EQ(read_pack_files(dir / name), (PackFiles{{"manifest.json", "{}"}, {"notes/a.txt", "a"}})) << name;
  }
}

TEST(JoinInsideFolder, TakesOnlyPlainNames) {
  // Backslashes and drive letters are refused on every platform, and "a/../b" is refused even
  // though it would end inside the folder.
  for (const char* refused : {"./a.txt", "../a.txt", "\\a.txt", "/a.txt", "C:a.txt", "a/../b"})
    EXPECT_EQ(join_inside_folder("/f", refused).error(), std::string(refused) + " is not a path inside its folder.");
  // Only a leading "." is refused; one in the middle is dropped, as is the empty part between two
  // slashes.
  EXPECT_EQ(join_inside_folder("/f", "a/./b.txt").value(), std::filesystem::path("/f/a/b.txt"));
  EXPECT_EQ(join_inside_folder("/f", "a//b.txt").value(), std::filesystem::path("/f/a/b.txt"));
}

TEST(KeepPackAside, WritesExactlyThePackAndItsManifestReplacingWhatWasThere) {
  TempDir dir;
  const auto staging = dir / ".staged" / std::string(64, 'a');
  write_file(staging / "stale.txt", "from before");
  // `files` holds a different manifest.json on purpose: the text in the pack's own field must be
  // the one written.
  const CheckedPack pack{{}, "{\"id\":1}", "sha256:", {{"manifest.json", "other"}, {"notes/a.txt", "a"}}};
  ASSERT_TRUE(keep_pack_aside(staging, pack));
  // The second call meets a complete folder from the first and has to replace it.
  ASSERT_TRUE(keep_pack_aside(staging, pack));
  EXPECT_EQ(read_file(staging / "manifest.json"), "{\"id\":1}");
  EXPECT_EQ(read_file(staging / "notes" / "a.txt"), "a");
  EXPECT_FALSE(std::filesystem::exists(staging / "stale.txt"));
  std::size_t entries = 0;
  // Counts what lies beside the staging folder; a temporary folder left by either call would make
  // it 2.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / ".staged")) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing is left beside it";
  // The bad key is found while the temporary folder is being filled, before the existing one is
  // touched.
  EXPECT_EQ(write_pack_files(staging, {{"../out", "x"}}).error(), "../out is not a path inside its folder.");
  // A file of the pack standing where its manifest goes leaves no room for the manifest.
  const CheckedPack blocked{{}, "{}", "sha256:", {{"manifest.json/a.txt", "a"}}};
  // Writing manifest.json/a.txt makes manifest.json a folder, so the manifest itself can no longer
  // be written under that name.
  EXPECT_EQ(keep_pack_aside(staging, blocked).error(),
            "The pack could not be kept aside (Is a directory (os error 21)).");
  EXPECT_EQ(read_file(staging / "manifest.json"), "{\"id\":1}") << "a refused write leaves the folder as it was";

  // A link where the staging folders lie is never written through.
  std::filesystem::create_directory_symlink(dir / ".staged", dir / "linked");
  // The link is the parent of the target here, and it is refused before anything is created below
  // it.
  EXPECT_EQ(write_pack_files(dir / "linked" / "x", {{"a", "1"}}).error(),
            (dir / "linked").string() + " could not be made (a link stands there).");
}

}  // namespace pack_files_test
}  // namespace morvik::extensions
