#pragma once
// Checking minisign signatures: Ed25519 over the message itself ("Ed" signatures) or over its
// BLAKE2b-512 digest ("ED", prehashed), then the global signature over the signature and its
// trusted comment. Keys and signatures are read in minisign's own text formats.

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace morvik::crypto {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads a public key: either the 56-character base64 key line alone, or a public-key file (an
// "untrusted comment:" line, then the key line). Fails with "The key is not a minisign public key."
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text);

// Checks the text of a `.minisig` file against `message`. Succeeds only when both the signature
// and the global signature over its trusted comment hold, and then answers the trusted comment's
// text (after "trusted comment: "), which only then may be relied on. The failures:
//   "The signature cannot be read."             the file is not a minisign signature
//   "The signature was made with another key."  its key id is not the key's
//   "The signature does not match."             the message or the trusted comment was changed
std::expected<std::string, std::string> minisign_verify(const MinisignPublicKey& key, std::string_view message,
                                                        std::string_view signature_file);

}  // namespace morvik::crypto
