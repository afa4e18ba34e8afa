#pragma once
// A minisign key pair made at test time, signing in minisign's formats, so tests of signature
// checks need no key or tool of their own.

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace morvik::testing {

class MinisignTestKey {
 public:
  MinisignTestKey();
  ~MinisignTestKey();
  MinisignTestKey(const MinisignTestKey&) = delete;
  MinisignTestKey& operator=(const MinisignTestKey&) = delete;

  // The 56-character key line, and the two-line public-key file.
  std::string public_key_line() const;
  std::string public_key_file() const;

  // The text of a `.minisig` file for `message`: prehashed (BLAKE2b-512, "ED") or not ("Ed").
  std::string sign(std::string_view message, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1800000000\tfile:package") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik::testing
