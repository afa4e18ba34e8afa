#pragma once
// Standard Base64 (RFC 4648, with "=" padding) over OpenSSL.

#include <optional>
#include <string>
#include <string_view>

namespace morvik::crypto {

std::string base64_encode(std::string_view bytes);
// The bytes, or nothing when the text is not padded standard Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace morvik::crypto
