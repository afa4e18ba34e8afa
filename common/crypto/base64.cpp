/*
 * Turns bytes into padded Base64 and back with OpenSSL's block calls. Decoding first runs its own
 * strict check, which names the first fault and its offset, and only text that passes reaches the
 * library. Both directions allocate for whole groups and then cut the string to its real length.
 */
#include "common/crypto/base64.hpp"

#include <cstdio>
#include <optional>

#include "common/crypto/libcrypto.hpp"

namespace morvik::crypto {

std::string base64_encode(std::string_view bytes) {
  // Every started group of three bytes takes four characters, and the encoder also writes a
  // closing NUL, hence the extra byte: 2 bytes need 4 + 1, and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = detail::libcrypto().evp_encode_block(reinterpret_cast<unsigned char*>(out.data()),
                                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// What keeps `text` from being padded standard Base64, or none.
std::optional<std::string> fault_of(std::string_view text) {
  if (text.size() % 4 != 0) return std::to_string(text.size()) + " characters are not whole groups of four";
  // Only the last one or two characters may be padding; an '=' before them is a fault, so "Y=I="
  // has one allowed and fails at 1.
  const std::size_t padded = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (i < text.size() - padded) return "the padding at " + std::to_string(i) + " is not at the end";
      continue;
    }
    if (in_alphabet(c)) continue;
    const auto byte = static_cast<unsigned char>(c);
    char shown[8];
    // Spaces, control characters and bytes from 0x7f up are shown by value, since they would be
    // unreadable between quotes.
    if (byte > 0x20 && byte < 0x7f)
      std::snprintf(shown, sizeof shown, "'%c'", c);
    else
      std::snprintf(shown, sizeof shown, "0x%02x", byte);
    return "the character " + std::string(shown) + " at " + std::to_string(i) + " is not one of Base64's";
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // Needed before the library call, because EVP_DecodeBlock skips white space around the text
  // instead of refusing it.
  if (auto fault = fault_of(text)) return std::unexpected(std::move(*fault));
  std::string out(3 * (text.size() / 4) + 1, '\0');
  const int n = detail::libcrypto().evp_decode_block(reinterpret_cast<unsigned char*>(out.data()),
                                                     reinterpret_cast<const unsigned char*>(text.data()),
                                                     static_cast<int>(text.size()));
  if (n < 0) return std::unexpected(std::string("the text is not Base64"));
  std::size_t size = static_cast<std::size_t>(n);
  // The decoder counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --size;
  // "YQ==" decodes to 3 counted bytes; each '=' takes one off, which leaves 1.
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace morvik::crypto
