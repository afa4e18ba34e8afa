/*
 * Checks the in-memory digest against published values first, then uses it as the reference for
 * the two ways of digesting a file.
 */
#include "common/crypto/sha256.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::crypto {
namespace {

TEST(Sha256, DigestsOfBytesMatchTheStandardVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, AFileIsDigestedWholeReadInPiecesOrMappedAndAMissingFileGivesTheSystemSentence) {
  morvik::testing::TempDir dir;
  // Larger than one read piece and not a multiple of it, with every byte value present.
  std::string bytes;
  // 7 shares no factor with 256, so each run of 256 bytes holds every value once. With pieces of
  // 65,536 bytes, 200,000 makes three full reads and a last one of 3,392.
  for (int i = 0; i < 200'000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  morvik::testing::write_file(dir / "big.bin", bytes);
  morvik::testing::write_file(dir / "empty", "");
  for (const auto digest : {sha256_file_hex, sha256_fixed_file_hex}) {
    EXPECT_EQ(digest(dir / "big.bin"), sha256_hex(bytes));
    // An empty file cannot be mapped, so the mapped digest has to skip that step and still give
    // the digest of no bytes.
    EXPECT_EQ(digest(dir / "empty"), sha256_hex(""));
    const auto missing = digest(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace morvik::crypto
