/*
 * Computes keyed digests through the lazily loaded libcrypto, draws random bytes from the kernel,
 * and holds the hex and comparison helpers that go with them.
 */
#include "common/crypto/hmac.hpp"

#include <sys/random.h>

#include <cerrno>

#include "common/crypto/libcrypto.hpp"

namespace morvik::crypto {

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Taken as unsigned so that bytes from 0x80 up give a table index of 8 to 15, not a negative
  // one: 0xff becomes "ff".
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const auto& lib = detail::libcrypto();
  lib.hmac(lib.evp_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::optional<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may return fewer bytes than asked, so each call goes on where the last one
    // stopped. A count of zero makes no call and gives an empty string, not a failure.
    const ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave anything, so the same request is repeated.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Volatile, so the compiler cannot stop at the first difference.
  volatile unsigned char diff = 0;
  // Differing bits are gathered and never cleared: 'a' against 'c' leaves 2 in diff whatever
  // follows.
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace morvik::crypto
