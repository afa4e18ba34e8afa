#pragma once
// UTF-8 checks and lossy decoding. Text crosses every boundary of the program as UTF-8; bytes from
// children and file names that are not valid UTF-8 go through `lossy_utf8` before they reach JSON.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvik::text {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// `bytes` with every maximal invalid subpart replaced by one U+FFFD, the way the Unicode standard
// recommends (and browsers decode). Valid input comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that ends on a character boundary, leaving out an
// incomplete but so far valid sequence at the end (for decoding a stream in pieces).
std::size_t complete_utf8_prefix(std::string_view bytes);

}  // namespace morvik::text
