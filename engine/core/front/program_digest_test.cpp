/*
 * Checks the remembered program digest against real files in temporary folders. One helper makes a
 * file old enough to be cached, another rebuilds the cache line expected for it, and a third
 * hashes it without the cache. Lines planted with a false digest show which path was taken:
 * getting the false digest back means the entry was believed, getting the true one means the file
 * was hashed. A proof must be taken after the last write to the program file, or its size and
 * times no longer match.
 */
#include "engine/core/front/program_digest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

// Builds one cache line: device, inode, size, modification time, change time and digest, parted by
// single spaces and ended by a newline. It must match the written format byte for byte, since the
// first test compares the whole cache file with it.
std::string proof_line(const fs::path& file, const std::string& digest) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  // Joins seconds and nanoseconds into one count, so 2 s and 5 ns give 2000000005. The LL factor
  // keeps the product at least 64 bits wide.
  const auto ns = [](const struct timespec& t) { return std::to_string(t.tv_sec * 1'000'000'000LL + t.tv_nsec); };
  return std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' + std::to_string(info.st_size) + ' ' +
         ns(info.st_mtim) + ' ' + ns(info.st_ctim) + ' ' + digest + '\n';
}

// The result is dereferenced unchecked, so the file must exist and be readable.
std::string true_digest(const fs::path& file) { return *crypto::sha256_file_hex(file); }

// A program file old enough for its digest to be remembered.
fs::path settled_program(const morvik::testing::TempDir& dir, std::string_view bytes) {
  const fs::path file = dir / "program";
  morvik::testing::write_file(file, bytes);
  // Without this wait the file would count as just changed, and the first test would find no cache
  // file to compare.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return file;
}

TEST(ProgramDigest, IsRememberedAndAChangedFileIsHashedAgain) {
  morvik::testing::TempDir dir;
  const fs::path program = settled_program(dir, std::string(300'000, 'x'));
  // The folder "cache" is not made here, so the first call has to create it.
  const fs::path cache = dir / "cache" / "program-digests";

  EXPECT_EQ(remembered_program_digest(program, cache), true_digest(program));
  EXPECT_EQ(morvik::testing::read_file(cache), proof_line(program, true_digest(program)));
  struct stat info {};
  ASSERT_EQ(::stat(cache.c_str(), &info), 0);
  // The cache is private to its owner: no permission bits for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(remembered_program_digest(program, cache), true_digest(program));

  // One more byte, then one byte changed in place (the same size, the same inode).
  { std::ofstream(program, std::ios::app) << 'y'; }
  EXPECT_EQ(remembered_program_digest(program, cache), true_digest(program));
  {
    // Opening for reading and writing keeps the content, so the size stays at 300001 bytes and the
    // inode stays too. The times are what give this change away.
    std::fstream f(program, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    f.put('z');
  }
  EXPECT_EQ(remembered_program_digest(program, cache), true_digest(program));
  EXPECT_EQ(remembered_program_digest(program, std::nullopt), true_digest(program));
}

TEST(ProgramDigest, AFileChangedJustNowIsHashedButNotRemembered) {
  morvik::testing::TempDir dir;
  const fs::path program = dir / "program";
  // No wait follows this write: the call must come while the file is still fresh.
  morvik::testing::write_file(program, "fresh");
  const fs::path cache = dir / "program-digests";
  EXPECT_EQ(remembered_program_digest(program, cache), true_digest(program));
  EXPECT_FALSE(fs::exists(cache));
}

TEST(ProgramDigest, AnEntryProvingTheFileIsBelievedWithoutHashing) {
  morvik::testing::TempDir dir;
  const fs::path program = settled_program(dir, "bytes");
  const fs::path cache = dir / "program-digests";
  const std::string other(64, 'a');
  // The first line is well formed but proves another file, so the search has to go on to the
  // second. The digest there is not the real one, and getting it back shows that the file was not
  // hashed.
  morvik::testing::write_file(cache, "1 2 3 4 5 " + std::string(64, 'b') + "\n" + proof_line(program, other));
  EXPECT_EQ(remembered_program_digest(program, cache), other);
}

// A cache that is not to be trusted, or not an entry for this file as it is now, never gives a
// digest other than the file's own, and is mended where it can be.
TEST(ProgramDigest, AHostileOrMismatchedCacheNeverGivesAWrongDigest) {
  const std::string fake(64, 'a');
  struct Case {
    std::string name;
    std::function<void(const fs::path& program, const fs::path& cache, const fs::path& dir)> plant;
  };
  // The named pipe at the end has no writer, so a plain blocking open for reading would hang the
  // test instead of failing it.
  for (const auto& c : std::vector<Case>{
           {"a link to a proving entry",
            [&](const fs::path&p, const fs::path&cache, const fs::path&dir) {
              // The entry behind the link would prove the file, so the link itself must be the
              // reason it is ignored.
              morvik::testing::write_file(dir / "elsewhere", proof_line(p, fake));
              fs::create_symlink(dir / "elsewhere", cache);
            }},
           {"garbage", [&](const fs::path&, const fs::path&cache,
                           const fs::path&) { morvik::testing::write_file(cache, std::string("\0\xff\n\n  \n", 7)); }},
           {"another file's entry",
            [&](const fs::path&, const fs::path&cache, const fs::path&dir) {
              morvik::testing::write_file(dir / "other", "other");
              morvik::testing::write_file(cache, proof_line(dir / "other", fake));
            }},
           {"an entry of the file before its last change",
            [&](const fs::path&p, const fs::path&cache, const fs::path&) {
              // Taken before the append, so its size is one byte short and its times are old.
              const std::string line = proof_line(p, fake);
              { std::ofstream(p, std::ios::app) << '!'; }
              morvik::testing::write_file(cache, line);
            }},
           {"a proving entry cut short",
            [&](const fs::path&p, const fs::path&cache, const fs::path&) {
              std::string line = proof_line(p, fake);
              // Drops the closing newline and leaves all 64 digits in place: without its newline
              // an entry counts as incomplete.
              line.pop_back();
              morvik::testing::write_file(cache, line);
            }},
           {"a proving entry with a digest in capitals",
            [&](const fs::path&p, const fs::path&cache, const fs::path&) {
              morvik::testing::write_file(cache, proof_line(p, std::string(64, 'A')));
            }},
           {"a proving entry after 5000 bytes of padding",
            [&](const fs::path&p, const fs::path&cache, const fs::path&) {
              // The entry is whole and proves the file, yet it must not be believed this far into
              // the cache file.
              morvik::testing::write_file(cache, std::string(5000, '\n') + proof_line(p, fake));
            }},
           {"a folder", [&](const fs::path&, const fs::path&cache, const fs::path&) { fs::create_directory(cache); }},
           {"a named pipe", [&](const fs::path&, const fs::path&cache,
                                const fs::path&) { ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0); }},
       }) {
    SCOPED_TRACE(c.name);
    morvik::testing::TempDir dir;
    const fs::path program = settled_program(dir, "program bytes");
    const fs::path cache = dir / "program-digests";
    c.plant(program, cache, dir.path());
    EXPECT_EQ(remembered_program_digest(program, cache), true_digest(program));
  }
}

TEST(ProgramDigest, AMissingProgramFailsWithTheSystemsSentence) {
  morvik::testing::TempDir dir;
  const auto digest = remembered_program_digest(dir / "none", dir / "program-digests");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error(), "No such file or directory (os error 2)");
}

TEST(ProgramDigest, LivesInThePersonsCacheFolder) {
  const auto env = [](std::map<std::string, std::string> vars) -> platform::EnvReader {
    // Captures the map by value, so the reader stays usable after the argument is gone.
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
  };
  EXPECT_EQ(program_digest_cache(env({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})), "/c/morvik/program-digests");
  // A relative XDG_CACHE_HOME is passed over in favour of .cache under HOME.
  EXPECT_EQ(program_digest_cache(env({{"XDG_CACHE_HOME", "rel"}, {"HOME", "/h"}})), "/h/.cache/morvik/program-digests");
}

}  // namespace
}  // namespace morvik::engine
