/*
 * Reads minisign public keys and checks signature files against them. Both are split into lines
 * and Base64-decoded into fixed layouts: two algorithm letters, an eight-byte key id, then the key
 * or the signature. Verification goes from format to key id, then to the signature of the message
 * and last to the global signature over the trusted comment. The comment is returned only when all
 * of these pass; each failure gives one of four fixed messages.
 */
#include "common/crypto/minisign.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/crypto/libcrypto.hpp"

namespace morvik::crypto {
namespace {

constexpr std::string_view k_not_a_key = "The key is not a minisign public key.";
constexpr std::string_view k_unreadable = "The signature cannot be read.";
constexpr std::string_view k_other_key = "The signature was made with another key.";
constexpr std::string_view k_mismatch = "The signature does not match.";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Strict base64 with padding only at the end; nothing when the text is not base64.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // An '=' anywhere before this padding stays in the body and fails the alphabet check below.
  const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const auto body = text.substr(0, text.size() - pad);
  if (!std::ranges::all_of(body, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
      }))
    return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int n = detail::libcrypto().evp_decode_block(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                     static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts padding as zero bytes: 100 characters with one '=' give 75, cut to the 74
  // of a signature line.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The signature must point at 64 readable bytes; the callers check the decoded sizes first. A
// failed allocation or setup counts as a signature that does not match.
bool ed25519_verify(const std::array<unsigned char, 32>& key, const unsigned char* signature,
                    std::string_view message) {
  const auto& lib = detail::libcrypto();
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
      lib.evp_pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), lib.evp_pkey_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(lib.evp_md_ctx_new(), lib.evp_md_ctx_free);
  // No digest is named because Ed25519 does its own hashing and takes the message whole, in one
  // call.
  if (!pkey || !ctx || lib.evp_digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match; 0 and negative results are both refusals.
  return lib.evp_digest_verify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1;
}

std::optional<std::string> blake2b_512(std::string_view message) {
  std::string digest(64, '\0');
  unsigned int size = 0;
  const auto& lib = detail::libcrypto();
  if (lib.evp_digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                     lib.evp_blake2b512(), nullptr) != 1 ||
      size != 64)
    return std::nullopt;
  return digest;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text) {
  auto lines = lines_of(trim(text));
  // The comment line is optional, so a bare key line is accepted too. After this exactly one line
  // may remain.
  if (lines.size() == 2 && lines[0].starts_with("untrusted comment:")) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected(std::string(k_not_a_key));
  const auto line = trim(lines[0]);
  // 56 characters decode to 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  // Padding would make it shorter, so the size check refuses it.
  const auto bytes = line.size() == 56 ? decode_base64(line) : std::nullopt;
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string(k_not_a_key));
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> minisign_verify(const MinisignPublicKey& key, std::string_view message,
                                                        std::string_view signature_file) {
  // untrusted comment, signature line, trusted comment, global signature line.
  const auto lines = lines_of(signature_file);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  // Lines are taken by position, so a blank line at the top is refused, while blank ones after the
  // fourth are allowed. The size test comes first because the others index into the list.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted_prefix) ||
      !std::ranges::all_of(lines.begin() + 4, lines.end(), [](std::string_view l) { return trim(l).empty(); }))
    return std::unexpected(std::string(k_unreadable));
  const auto signature = decode_base64(trim(lines[1]));
  const auto global = decode_base64(trim(lines[3]));
  // 74 is 2 + 8 + 64, laid out like the key line; the global line holds a bare signature of 64
  // bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64)
    return std::unexpected(std::string(k_unreadable));
  // "ED" signs the BLAKE2b-512 digest of the message and "Ed" the message itself. The key says
  // "Ed" in both cases.
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  if (!prehashed && !((*signature)[0] == 'E' && (*signature)[1] == 'd'))
    return std::unexpected(std::string(k_unreadable));
  // Compared before any verification so that a file signed with a different key gets its own
  // message instead of a plain mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2))
    return std::unexpected(std::string(k_other_key));

  // Points into the decoded vector, past the algorithm and key id; it is used again below for the
  // global signature.
  const unsigned char* sig = signature->data() + 10;
  if (prehashed) {
    const auto digest = blake2b_512(message);
    if (!digest || !ed25519_verify(key.key, sig, *digest)) return std::unexpected(std::string(k_mismatch));
  } else if (!ed25519_verify(key.key, sig, message)) {
    return std::unexpected(std::string(k_mismatch));
  }
  // The global signature covers the signature bytes followed by the trusted comment's text.
  std::string signed_comment(reinterpret_cast<const char*>(sig), 64);
  // The prefix is left out of the signed text, and lines_of has already removed any carriage
  // return, which would otherwise change the bytes being verified.
  const std::string_view comment = lines[2].substr(trusted_prefix.size());
  signed_comment += comment;
  // Ties the comment to this very signature: a comment copied from another signature file fails
  // here even though the message itself matched.
  if (!ed25519_verify(key.key, global->data(), signed_comment)) return std::unexpected(std::string(k_mismatch));
  return std::string(comment);
}

}  // namespace morvik::crypto
