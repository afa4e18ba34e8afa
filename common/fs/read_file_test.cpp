/*
 * Runs the file readers against real files, links, pipes and devices made in a fresh temporary
 * folder or taken from /dev and /proc. The variants share their opening and reading steps, so
 * several tests send one file through more than one of them and expect the same bytes or the same
 * error kind and reason. The main difference checked is the treatment of links: plain reads follow
 * them, while reads of listed files and of a store's own files refuse them. The expected system
 * messages carry Linux error numbers.
 */
#include "common/fs/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
namespace stdfs = std::filesystem;
using ReadKind = ReadError::Kind;

TEST(ReadFile, ReadsRegularFilesWholeUpToAndIncludingTheLimit) {
  TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "ten", "0123456789");
  const std::string large(3 << 20, 'x');  // larger than any first buffer
  write_file(dir / "large", large);
  stdfs::create_symlink(dir / "ten", dir / "link");

  // A limit of 0 still asks for one byte, since the buffer is limit + 1 long; the read answers 0
  // and the empty file passes.
  EXPECT_EQ(read_file(dir / "empty", 0), "");
  EXPECT_EQ(read_file(dir / "ten", 10), "0123456789");
  EXPECT_EQ(read_file(dir / "link", 10), "0123456789");
  // The buffer is one byte longer than the file, so a read that returns all 3145728 bytes comes
  // short of it, and that ends the loop without another read.
  EXPECT_EQ(read_file(dir / "large", large.size()), large);
  // A /proc file says it holds nothing and is read to its end all the same.
  auto status = read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value()) << status.error().sentence();
  // The reported size of 0 gives a first buffer of 4096 bytes and turns off the early stop at the
  // reported size, so reading goes on until a read returns nothing.
  EXPECT_NE(status->find("Pid:"), std::string::npos);

  // Reading them through without keeping them succeeds alike.
  for (const auto& [file, limit] :
       std::initializer_list<std::pair<stdfs::path, std::uint64_t>>{{dir / "empty", 0},
                                                                    {dir / "ten", 10},
                                                                    {dir / "link", 10},
                                                                    {dir / "large", large.size()},
                                                                    {"/proc/self/status", 1 << 20}}) {
    const auto through = read_through(file, limit);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(through.has_value()) << file << ": " << through.error().sentence();
  }
}

TEST(ReadFile, EachWayOfFailingHasItsKindAndSentence) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  write_file(dir / "plain", "a file, not a folder");
  stdfs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: opening it to read could wait forever
  // Plain reads follow the link, so the look before opening sees a character device and refuses
  // it; no size limit comes into play.
  stdfs::create_symlink("/dev/zero", dir / "endless");
  // A link to itself fails with ELOOP. Only ENOENT and ENOTDIR count as missing, so this one is
  // unreadable.
  stdfs::create_symlink(dir / "loop", dir / "loop");

  struct Case {
    stdfs::path file;
    std::uint64_t limit;
    ReadKind kind;
    std::string reason;
  };
  // The NUL row gives its length of 5 explicitly, or the string would end at "ten"; the name is
  // refused with EINVAL before any system call sees it. The /proc rows report size 0 and so pass
  // the size checks: with limit 8 the buffer holds 9 bytes, fills up, and 9 > 8 makes the file too
  // large.
  for (const auto& c : std::initializer_list<Case>{
           {dir / "gone", 100, ReadKind::missing, "No such file or directory (os error 2)"},
           {dir / "gone" / "deeper", 100, ReadKind::missing, "No such file or directory (os error 2)"},
           {dir / "plain" / "inside", 100, ReadKind::missing, "Not a directory (os error 20)"},
           {dir / "folder", 100, ReadKind::not_a_file, "Is a directory (os error 21)"},
           {dir / "fifo", 100, ReadKind::not_a_file, "not a regular file"},
           {dir / "endless", 100, ReadKind::not_a_file, "not a regular file"},
           {"/dev/null", 100, ReadKind::not_a_file, "not a regular file"},
           {dir / "loop", 100, ReadKind::unreadable, "Too many levels of symbolic links (os error 40)"},
           {stdfs::path(std::string("ten\0x", 5)), 100, ReadKind::unreadable, "Invalid argument (os error 22)"},
           {dir / "ten", 9, ReadKind::too_large, "larger than 9 bytes"},
           {dir / "ten", 1, ReadKind::too_large, "larger than 1 byte"},
           {"/proc/self/status", 8, ReadKind::too_large, "larger than 8 bytes"},  // found out while reading
           {"/proc/self/status", 1024, ReadKind::too_large, "larger than 1 KiB"},
       }) {
    auto read = read_file(c.file, c.limit);
    ASSERT_FALSE(read.has_value()) << c.file;
    EXPECT_EQ(read.error().kind, c.kind) << c.file;
    EXPECT_EQ(read.error().reason, c.reason) << c.file;
    // Reading through without keeping the bytes, or into this thread's own buffer, fails the same way.
    const auto through = read_through(c.file, c.limit);
    ASSERT_FALSE(through.has_value()) << c.file;
    EXPECT_EQ(through.error().kind, c.kind) << c.file;
    EXPECT_EQ(through.error().reason, c.reason) << c.file;
    // Passing false takes the same link-following opening as read_file. With true, the endless and
    // loop rows would fail as "a link" instead.
    const auto transient = read_file_transient(c.file, c.limit, false);
    ASSERT_FALSE(transient.has_value()) << c.file;
    EXPECT_EQ(transient.error().kind, c.kind) << c.file;
    EXPECT_EQ(transient.error().reason, c.reason) << c.file;
  }

  EXPECT_EQ(read_file(dir / "gone", 1).error().sentence(), (dir / "gone").string() + " does not exist.");
  EXPECT_EQ(read_file(dir / "folder", 1).error().sentence(),
            (dir / "folder").string() + " could not be read (Is a directory (os error 21)).");
  EXPECT_EQ(read_file(dir / "ten", 16 << 20).value(), "0123456789");
  // The byte FF cannot occur in UTF-8. The file keeps it in its name, while the sentence shows the
  // replacement character, EF BF BD. Its 17 bytes are one more than the limit of 16.
  write_file(dir / "caf\xFF", std::string(17, 'x'));
  EXPECT_EQ(read_file(dir / "caf\xFF", 16).error().sentence(),
            (dir / "caf\xEF\xBF\xBD").string() + " could not be read (larger than 16 bytes).");
}

// Sizes about the first buffer's, where a read may come short or fill the buffer exactly.
TEST(ReadFile, FilesOfEverySizeNearTheFirstBufferAreReadWhole) {
  TempDir dir;
  // With a generous limit the first buffer is the larger of size + 1 and 4096. So 4095 is the last
  // size that fits the minimum with a byte to spare, and 4096 already needs 4097.
  const std::vector<std::size_t> sizes = {0, 1, 4095, 4096, 4097, 8191, 8192, 8193, 65537, (1 << 20) + 5};
  const auto bytes_of = [](std::size_t size) {
    std::string bytes;
    // The pattern's period of 23 does not divide the buffer sizes: byte 4096 is 'c', not 'a', as
    // 4096 % 23 is 2. Bytes stored at a wrong offset would therefore show.
    for (std::size_t k = 0; k < size; ++k) bytes.push_back(static_cast<char>('a' + k % 23));
    return bytes;
  };
  for (const std::size_t size : sizes) {
    const std::string bytes = bytes_of(size);
    const stdfs::path file = dir / ("f" + std::to_string(size));
    write_file(file, bytes);
    EXPECT_EQ(read_file(file, size), bytes) << size;
    EXPECT_EQ(read_listed_file(file, size), bytes) << size;
    EXPECT_EQ(read_file(file, 2 << 20), bytes) << size;
    // For an empty file size - 1 would wrap round to the largest value, a limit that refuses
    // nothing.
    if (size > 0) {
      EXPECT_EQ(read_listed_file(file, size - 1).error().kind, ReadKind::too_large) << size;
    }
  }
  // Read one after another into this thread's own buffer, larger and then smaller, each gives its
  // own bytes and nothing the one before left.
  for (const bool descending : {false, true})
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      // After the largest size the kept buffer exceeds 1 MiB and is released at the next read. The
      // descending pass then reads smaller files, where left-over bytes would show.
      const std::size_t size = sizes[descending ? sizes.size() - 1 - k : k];
      const stdfs::path file = dir / ("f" + std::to_string(size));
      // The view is compared at once because the next transient read on this thread overwrites or
      // frees the memory behind it.
      EXPECT_EQ(read_file_transient(file, size, true).value(), bytes_of(size)) << size;
      EXPECT_EQ(read_file_transient(file, size, false).value(), bytes_of(size)) << size;
    }
}

// A listed file is opened without a look first: whatever has taken its name is still never read
// unless it is a regular file, and a link is refused.
TEST(ReadListedFile, OnlyARegularFileIsReadAndALinkIsRefused) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  stdfs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: reading it could wait forever
  stdfs::create_symlink(dir / "ten", dir / "link");
  // The open refuses a link at the name without looking at its target, so a dangling link is
  // reported as "a link" and not as missing.
  stdfs::create_symlink(dir / "gone", dir / "dangling");

  struct Case {
    stdfs::path file;
    ReadKind kind;
    std::string reason;
  };
  // The folder and the pipe do get opened here, the pipe without waiting because of O_NONBLOCK.
  // The check of the opened descriptor then refuses them before a byte is read.
  for (const auto& c : std::initializer_list<Case>{
           {dir / "gone", ReadKind::missing, "No such file or directory (os error 2)"},
           {dir / "folder", ReadKind::not_a_file, "Is a directory (os error 21)"},
           {dir / "fifo", ReadKind::not_a_file, "not a regular file"},
           {"/dev/null", ReadKind::not_a_file, "not a regular file"},
           {dir / "link", ReadKind::not_a_file, "a link"},
           {dir / "dangling", ReadKind::not_a_file, "a link"},
           {dir / "ten" / "inside", ReadKind::missing, "Not a directory (os error 20)"},
       }) {
    const auto read = read_listed_file(c.file, 100);
    ASSERT_FALSE(read.has_value()) << c.file;
    EXPECT_EQ(read.error().kind, c.kind) << c.file;
    EXPECT_EQ(read.error().reason, c.reason) << c.file;
  }
  EXPECT_EQ(read_listed_file(dir / "ten", 10), "0123456789");
  EXPECT_EQ(read_listed_file(dir / "ten", 9).error().reason, "larger than 9 bytes");
}

TEST(ReadFile, AFileThatMayNotBeReadIsUnreadable) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  TempDir dir;
  write_file(dir / "secret", "x");
  ::chmod((dir / "secret").c_str(), 0);
  // Looking at the name needs no permission on the file itself, so the failure comes from the
  // open, as EACCES.
  auto read = read_file(dir / "secret", 100);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, ReadKind::unreadable);
  EXPECT_EQ(read.error().reason, "Permission denied (os error 13)");
  EXPECT_EQ(read_through(dir / "secret", 100).error().kind, ReadKind::unreadable);
}

}  // namespace
}  // namespace morvik::fs

namespace morvik::fs {
namespace {

TEST(ReadStateFile, AStoresFileIsNeverReadThroughALink) {
  TempDir dir;
  write_file(dir / "outside", "outside");
  std::filesystem::create_symlink(dir / "outside", dir / "store.json");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.json");
  write_file(dir / "own.json", "own");
  // The look at the name does not follow links, so both names are refused as links, whether or not
  // the target exists.
  for (const char* name : {"store.json", "dangling.json"}) {
    const auto read = read_state_file(dir / name, 1024);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().kind, ReadError::Kind::not_a_file) << name;
    EXPECT_EQ(read.error().sentence(), (dir / name).string() + " could not be read (a link).");
  }
  EXPECT_EQ(read_state_file(dir / "own.json", 1024).value(), "own");
  EXPECT_EQ(read_state_file(dir / "missing.json", 1024).error().kind, ReadError::Kind::missing);
  EXPECT_EQ(read_text_file(dir / "store.json", 1024).value(), "outside") << "other files are read through links";
}

TEST(ReadStateFile, BytesAndLinesOfAStoresFileAreReadAsItsTextIsAndNeverThroughALinkOrAPipe) {
  TempDir dir;
  write_file(dir / "outside", "outside\n");
  std::filesystem::create_symlink(dir / "outside", dir / "link.jsonl");
  ASSERT_EQ(::mkfifo((dir / "pipe.jsonl").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder.jsonl");
  // Brackets make empty lines visible in the result. The line is recorded before it is counted, so
  // `most` = 1 still yields one line and then stops the reading.
  const auto lines_of = [](const stdfs::path& file, std::size_t most) -> std::expected<std::string, ReadError> {
    std::string seen;
    std::size_t n = 0;
    auto read = for_each_state_line(file, [&](std::string_view line) {
      seen += "[" + std::string(line) + "]";
      return ++n < most;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return seen;
  };
  // The pipe has no writer, but it is refused by the look at its name and never opened, so neither
  // call can hang.
  for (const char* name : {"link.jsonl", "pipe.jsonl", "folder.jsonl"}) {
    EXPECT_EQ(lines_of(dir / name, 9).error().kind, ReadKind::not_a_file) << name;
    EXPECT_EQ(read_state_bytes(dir / name, 1024).error().kind, ReadKind::not_a_file) << name;
  }
  EXPECT_EQ(lines_of(dir / "missing.jsonl", 9).error().kind, ReadKind::missing);

  // Lines cross the pieces they are read in; the last needs no line feed; the caller may stop.
  const std::string long_line(200'000, 'a');
  // The long line starts at byte 5 and ends past 200000, so with full reads of 65536 bytes it is
  // carried over three times and completed in the fourth.
  write_file(dir / "own.jsonl", "one\n\n" + long_line + "\n\xff last");
  EXPECT_EQ(lines_of(dir / "own.jsonl", 9).value(), "[one][][" + long_line + "][\xff last]");
  // Stopping early counts as success, so value() holds the line seen so far.
  EXPECT_EQ(lines_of(dir / "own.jsonl", 1).value(), "[one]");
  EXPECT_EQ(read_state_bytes(dir / "own.jsonl", 1 << 20).value(), "one\n\n" + long_line + "\n\xff last")
      << "bytes that are not UTF-8 are kept";
  // Lines are handed over without a UTF-8 test, but the text read checks the whole content, and
  // one FF byte makes it unreadable.
  EXPECT_EQ(read_state_file(dir / "own.jsonl", 1 << 20).error().kind, ReadKind::unreadable);

  // A line longer than the longest handed over is passed over whole, with the lines around it kept,
  // and so is a last line of that length: a file with no line feed cannot fill the memory.
  {
    std::ofstream out(dir / "huge.jsonl", std::ios::binary);
    out << "before\n";
    // Seeking past the end leaves a gap that reads back as NUL bytes. With the "x" the line is 101
    // bytes over the longest allowed, and no such amount of data has to be written.
    out.seekp(static_cast<std::streamoff>(k_longest_state_line + 100), std::ios::cur);
    out << "x\nafter\n";
    out.seekp(static_cast<std::streamoff>(k_longest_state_line + 100), std::ios::cur);
    out << "end";
  }
  const std::string seen = lines_of(dir / "huge.jsonl", 9).value();
  // Comparing inside EXPECT_TRUE keeps a failure short: it prints the size, where EXPECT_EQ would
  // print the text, possibly over 64 MiB of it.
  EXPECT_TRUE(seen == "[before][after]") << seen.size() << " bytes handed over";
}

TEST(ReadTextFile, TextThatIsNotUtf8IsUnreadableAndAMissingFileStaysMissing) {
  testing::TempDir dir;
  testing::write_file(dir / "good", "caf\xC3\xA9");
  // E9 opens a three-byte sequence in UTF-8, and here nothing follows it, so the text is invalid.
  testing::write_file(dir / "bad", "caf\xE9");
  EXPECT_EQ(read_text_file(dir / "good", 100), "caf\xC3\xA9");
  auto bad = read_text_file(dir / "bad", 100);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ReadError::Kind::unreadable);
  EXPECT_EQ(bad.error().sentence(),
            (dir / "bad").string() + " could not be read (stream did not contain valid UTF-8).");
  // The UTF-8 test applies to bytes that were read; an error from the read passes through with its
  // kind unchanged.
  EXPECT_EQ(read_text_file(dir / "none", 100).error().kind, ReadError::Kind::missing);
}

}  // namespace
}  // namespace morvik::fs
