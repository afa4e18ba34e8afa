#include "common/fs/write_atomic.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
namespace stdfs = std::filesystem;

std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteAtomic, WritesWholeFilesMakingFoldersAndLeavesNoSiblingBehind) {
  TempDir dir;
  const auto target = dir / "a" / "b" / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "{\"v\":1}").has_value());
  EXPECT_EQ(testing::read_file(target), "{\"v\":1}");
  ASSERT_TRUE(write_file_atomic(target, "{}").has_value());
  EXPECT_EQ(testing::read_file(target), "{}");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST(WriteAtomic, PiecesAreWrittenInOrderAsOneFileHoweverManyThereAre) {
  TempDir dir;
  const auto target = dir / "inbox.jsonl";
  // More pieces than the system takes in one call, empty ones among them, and one large piece.
  std::vector<std::string> many;
  for (int n = 0; n < 2500; ++n)
    many.push_back(n % 7 == 0 ? "" : std::string(static_cast<std::size_t>(n % 13), static_cast<char>('a' + n % 26)));
  many.push_back(std::string(3 << 20, 'z'));
  const std::vector<std::vector<std::string>> cases = {{}, {"", ""}, {"one"}, {"", "a\n", "", "b\n"}, many};
  for (const auto& pieces : cases) {
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    write_file(target, "older, longer content than some of the cases");
    ASSERT_TRUE(write_file_atomic(target, std::span<const std::string_view>(views)).has_value()) << pieces.size();
    EXPECT_EQ(testing::read_file(target), joined) << pieces.size() << " pieces";
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"inbox.jsonl"});
}

TEST(WriteAtomic, AReplacedFileKeepsItsPermissionsUnlessTheWriterGivesItsOwn) {
  TempDir dir;
  const auto mode_of = [](const std::filesystem::path& file) {
    struct stat st;
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const auto target = dir / "accounts.json";
  write_file(target, "old");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(target, "new").has_value());
  EXPECT_EQ(mode_of(target), 0600u);

  // A key file is open to its owner alone, also over an older file open to more; a link standing at
  // its name is replaced, and what it pointed to is left alone.
  const auto key = dir / "key";
  write_file(key, "old");
  ::chmod(key.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(key, "secret", {.mode = 0600}).has_value());
  EXPECT_EQ(mode_of(key), 0600u);
  write_file(dir / "elsewhere", "theirs");
  std::filesystem::remove(key);
  std::filesystem::create_symlink(dir / "elsewhere", key);
  ASSERT_TRUE(write_file_atomic(key, "secret", {.mode = 0600}).has_value());
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(testing::read_file(key), "secret");
  EXPECT_EQ(testing::read_file(dir / "elsewhere"), "theirs");
}

TEST(WriteAtomic, FailuresNameTheirStepAndLeaveTheOldContentAlone) {
  TempDir dir;
  using Step = AtomicWriteError::Step;
  EXPECT_EQ(write_file_atomic("", "x").error().step, Step::no_folder);
  EXPECT_EQ(write_file_atomic("/", "x").error().step, Step::no_folder);

  write_file(dir / "plain", "not a folder");
  auto no_folder = write_file_atomic(dir / "plain" / "sub" / "f.json", "x");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().step, Step::make_folder);
  EXPECT_EQ(no_folder.error().path, dir / "plain" / "sub");

  // A target that is a folder cannot be replaced by a file: the rename fails, the folder and what
  // it holds stay, and the temporary sibling is gone.
  write_file(dir / "state.json" / "inside", "kept");
  auto refused = write_file_atomic(dir / "state.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().step, Step::replace);
  EXPECT_EQ(refused.error().error.value(), EISDIR);
  EXPECT_EQ(testing::read_file(dir / "state.json" / "inside"), "kept");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"plain", "state.json"}));
}

TEST(WriteAtomic, FailuresAreWholeSentencesNamingThePlace) {
  TempDir dir;
  EXPECT_EQ(write_file_atomic("/", "x").error().sentence(), "a file needs a folder");
  EXPECT_EQ(write_file_atomic("", "x").error().sentence(), "a file needs a folder");

  write_file(dir / "plain", "a file, not a folder");
  EXPECT_EQ(write_file_atomic(dir / "plain" / "sub" / "state.json", "x").error().sentence(),
            (dir / "plain" / "sub").string() + " could not be made (Not a directory (os error 20)).");

  write_file(dir / "state.json" / "inside", "kept");
  EXPECT_EQ(write_file_atomic(dir / "state.json", "x").error().sentence(),
            (dir / "state.json").string() + " could not be written (Is a directory (os error 21)).");
  EXPECT_EQ(testing::read_file(dir / "state.json" / "inside"), "kept");
}

TEST(WriteAtomic, AWriterKilledMidWayLeavesTheOldFileOrTheNewOneNeverATornOne) {
  TempDir dir;
  const auto target = dir / "board.json";
  // Large enough that a kill regularly lands inside a write.
  const std::string old_content(4 << 20, 'o');
  const std::string new_content(4 << 20, 'n');
  ASSERT_TRUE(write_file_atomic(target, old_content).has_value());

  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(ready[0]);
      (void)::write(ready[1], "r", 1);
      for (int i = 0;; ++i) (void)write_file_atomic(target, i % 2 ? old_content : new_content);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(round * 700));  // a different point of the loop each round
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);

    const std::string now = testing::read_file(target);
    EXPECT_TRUE(now == old_content || now == new_content) << "round " << round << ": " << now.size() << " bytes";
  }
  // Whatever the killed writers left, the next start takes away.
  (void)remove_abandoned_siblings(target);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"board.json"});
}

// A process id that no process has: a child that has ended and been waited for.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(WriteAtomic, OnlyTheSiblingsOfWritersThatAreGoneAreRemoved) {
  TempDir dir;
  const auto target = dir / "projects.json";
  const AtomicWriteOptions options{.temp_suffix = "json.saving"};
  const std::string gone = std::to_string(ended_process());
  const std::string ours = std::to_string(::getpid());
  const std::string running = std::to_string(::getppid());
  write_file(target, "kept");
  for (const std::string& name : {"projects." + gone + "-1.json.saving", "projects." + gone + "-12.json.saving"}) {
    write_file(dir / name, "torn");
  }
  const std::vector<std::string> kept{
      "projects." + ours + "-1.json.saving",       // this run is writing it
      "projects." + running + "-1.json.saving",    // another running program is
      "projects." + gone + "-1.json.saving.mine",  // not the writer's name
      "projects." + gone + ".json.saving",         // no count
      "projects.x" + gone + "-1.json.saving",      // not a process id
      "projects." + gone + "-1.json.part",         // another store's ending
      "accounts." + gone + "-1.json.saving",       // another file's sibling
      "projects.json." + gone + "-1.json.saving",  // the whole name, which this store does not use
  };
  for (const auto& name : kept) write_file(dir / name, "other");
  stdfs::create_directory(dir / ("projects." + gone + "-2.json.saving"));  // a folder is never removed

  const auto removed = remove_abandoned_siblings(target, options);
  EXPECT_EQ(removed.size(), 2u);
  std::vector<std::string> expected = kept;
  expected.push_back("projects." + gone + "-2.json.saving");
  expected.push_back("projects.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(WriteAtomic, AFolderOfOwnNamesLosesTheSiblingsOfEveryFileWhoseWriterIsGone) {
  TempDir top;
  const stdfs::path dir = top / "folder";
  stdfs::create_directories(dir);
  const std::string gone = std::to_string(ended_process());
  const std::string ours = std::to_string(::getpid());
  const std::vector<std::string> torn{
      "shop-1a2b." + gone + "-1.part",           // a file of its own name, its extension replaced
      "before.json." + gone + "-3.part",         // the whole name kept
      "checkpoints." + gone + "-2.json.saving",  // a suffix of two parts
      "log." + gone + "-1.jsonl.trimmed",
  };
  for (const auto& name : torn) write_file(dir / name, "torn");
  const std::vector<std::string> kept{
      "page@wide.png",
      "page@wide." + ours + "-1.part",  // this run is writing it
      "page." + gone + "-1.tmp",        // a suffix not asked for
      "." + gone + "-1.part",           // no name before the mark
      "page." + gone + "-1.part.mine",  // not the writer's name
      "page.x" + gone + "-1.part",      // not a process id
  };
  for (const auto& name : kept) write_file(dir / name, "other");
  stdfs::create_directory(dir / ("run." + gone + "-1.part"));  // a folder is never removed
  write_file(top / "outside.txt", "outside");
  stdfs::create_symlink(top / "outside.txt", dir / ("link." + gone + "-1.part"));  // nor a link

  const std::array<std::string_view, 3> suffixes{"part", "json.saving", "jsonl.trimmed"};
  EXPECT_EQ(remove_abandoned_siblings_in(dir, suffixes).size(), torn.size());
  std::vector<std::string> expected = kept;
  expected.push_back("run." + gone + "-1.part");
  expected.push_back("link." + gone + "-1.part");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
}

}  // namespace
}  // namespace morvik::fs
