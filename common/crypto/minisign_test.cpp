/*
 * Signs messages with generated test keys and checks that verification accepts an untouched
 * signature and answers one exact sentence for each way of spoiling it. Keys go through the
 * public-key reader before they verify anything, so a fault in reading shows up here as well. The
 * last test takes its key and signatures from the minisign tool, so agreement does not rest on the
 * test signer alone.
 */
#include "common/crypto/minisign.hpp"

#include <gtest/gtest.h>

#include "testsupport/minisign_signer.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::crypto {
namespace {

TEST(Minisign, SignaturesHoldOnlyForTheirKeyMessageAndTrustedComment) {
  const morvik::testing::MinisignTestKey signer;
  const morvik::testing::MinisignTestKey stranger;
  // The length is given because a plain literal would end at the zero: 13 bytes, the zero and 11
  // more make 25. A verifier that stopped at the zero would miss changes after it.
  const std::string package = std::string("package bytes\0with a zero", 25);
  const std::string good = signer.sign(package);

  // Swaps the trusted comment's text and leaves both signatures as they were, so only the global
  // signature can reveal it. The search starts with the line feed so that it cannot match inside
  // "untrusted comment: "; that line feed and the 17 characters after it make the 18 skipped.
  auto with_comment = [&](std::string comment) {
    std::string changed = good;
    const auto at = changed.find("\ntrusted comment: ") + 18;
    changed.replace(at, changed.find('\n', at) - at, comment);
    return changed;
  };
  struct Case {
    const char* what;
    std::string message;
    std::string signature;
    const char* error;  // nullptr: the signature holds
  };
  // Each row spoils one thing, so the sentence answered points to one check. The changed byte is
  // the last of the 25, which keeps the length the same. The stranger's signature is sound for its
  // own key, so it must be refused by key id and not as a mismatch.
  const Case cases[] = {
      {"prehashed", package, good, nullptr},
      {"not prehashed", package, signer.sign(package, false), nullptr},
      {"with CR LF line ends", package,
       [&] {
         std::string crlf;
         for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(),
       nullptr},
      {"an empty message", "", signer.sign(""), nullptr},
      {"one byte changed", package.substr(0, 24) + "x", good, "The signature does not match."},
      {"not prehashed, changed", package + "!", signer.sign(package, false), "The signature does not match."},
      {"the trusted comment changed", package, with_comment("timestamp:1\tfile:other"),
       "The signature does not match."},
      {"another key", package, stranger.sign(package), "The signature was made with another key."},
      {"not a signature", package, "hello\n", "The signature cannot be read."},
      {"the lines cut short", package, good.substr(0, good.find("trusted")), "The signature cannot be read."},
      {"a signature line not base64", package, "untrusted comment: x\nRW**\ntrusted comment: t\nAAAA\n",
       "The signature cannot be read."},
  };
  // Gives an empty string for success, so a signature wrongly accepted fails the comparison with a
  // readable message instead of reading an error that is not there.
  auto error_of = [](const auto& result) { return result ? std::string() : result.error(); };
  const auto key = read_minisign_public_key(signer.public_key_line());
  ASSERT_TRUE(key);
  for (const auto& c : cases) {
    const auto verdict = minisign_verify(*key, c.message, c.signature);
    if (c.error)
      EXPECT_EQ(error_of(verdict), c.error) << c.what;
    else
      EXPECT_TRUE(verdict) << c.what << ": " << error_of(verdict);
  }
  // What the trusted comment says is handed back once it is known to be signed.
  EXPECT_EQ(minisign_verify(*key, package, signer.sign(package, true, "version:1.2.3\tfile:p")).value_or(""),
            "version:1.2.3\tfile:p");
}

TEST(Minisign, PublicKeysAreReadFromTheLineOrTheFile) {
  const morvik::testing::MinisignTestKey signer;
  // The spaces before the line and the line feed after it must not matter.
  const auto from_line = read_minisign_public_key("  " + signer.public_key_line() + "\n");
  const auto from_file = read_minisign_public_key(signer.public_key_file());
  ASSERT_TRUE(from_line);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_line->key, from_file->key);
  EXPECT_EQ(from_line->key_id, from_file->key_id);
  EXPECT_TRUE(minisign_verify(*from_file, "m", signer.sign("m")));

  // In order: no text, base64 too short for a key, a line one character short, a line of the right
  // length with another algorithm mark, and a key file with a line too many. "RW" begins the
  // base64 of "Ed"; with "RU" the same bytes read "ED", which marks prehashed signatures and not
  // keys.
  for (const std::string& bad :
       {std::string(""), std::string("RWQ="), signer.public_key_line().substr(1),
        "RU" + signer.public_key_line().substr(2), signer.public_key_file() + "extra line\n"}) {
    const auto read = read_minisign_public_key(bad);
    EXPECT_TRUE(!read && read.error() == "The key is not a minisign public key.") << bad;
  }
  // The program's own update key is a key.
  EXPECT_TRUE(read_minisign_public_key("RWTx62frosSFirmPkVPAmTlxuX+znwuM1A8und6vnRXCZcTflyKiFFIJ"));
}

// Signatures made by the minisign tool itself, prehashed (its default) and not (-l).
TEST(Minisign, SignaturesOfTheMinisignToolAreChecked) {
  if (morvik::testing::sh("command -v minisign").status != 0) GTEST_SKIP() << "minisign is not installed";
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "package", "the package\n");
  // Both signing runs write package.minisig, so the prehashed one is copied away before the second
  // replaces it. -W makes a key without a password, as nothing here could answer the prompt.
  morvik::testing::sh_ok(
      "minisign -G -W -p key.pub -s key.sec >/dev/null && "
      "minisign -S -s key.sec -m package -t 'a trusted comment' >/dev/null && "
      "cp package.minisig prehashed.minisig && minisign -S -l -s key.sec -m package >/dev/null",
      dir.path());
  const auto key = read_minisign_public_key(morvik::testing::read_file(dir / "key.pub"));
  ASSERT_TRUE(key);
  EXPECT_TRUE(minisign_verify(*key, "the package\n", morvik::testing::read_file(dir / "prehashed.minisig")));
  EXPECT_TRUE(minisign_verify(*key, "the package\n", morvik::testing::read_file(dir / "package.minisig")));
  // The line feed became "!", so the length is unchanged and only the content differs.
  EXPECT_FALSE(minisign_verify(*key, "the package!", morvik::testing::read_file(dir / "prehashed.minisig")));
}

}  // namespace
}  // namespace morvik::crypto
