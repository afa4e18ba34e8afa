#pragma once
// Standard Base64 (RFC 4648, with "=" padding) over OpenSSL.

#include <expected>
#include <string>
#include <string_view>

namespace morvik::crypto {

std::string base64_encode(std::string_view bytes);
// The bytes, or, when the text is not padded standard Base64, what is wrong with it: "{n} characters
// are not whole groups of four", "the character {c} at {i} is not one of Base64's" (a byte outside
// printable ASCII given as 0x and its value), or "the padding at {i} is not at the end", offsets
// counted from 0.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace morvik::crypto
