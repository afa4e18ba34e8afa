#pragma once
// Addresses of the `morvik-preview` scheme, through which the program's own web views load files of
// the person's folders. Every such address is built here and read back by the scheme's handler.

#include <string>
#include <string_view>

namespace morvik::ide {

// The scheme's name and origin. WebKitGTK hands a custom scheme its own URIs, so the origin is the
// scheme itself with a fixed host rather than an http host under localhost.
inline constexpr std::string_view k_preview_scheme = "morvik-preview";
inline constexpr std::string_view k_preview_origin = "morvik-preview://localhost";

// The address of file `rel` of folder `root`: the origin, "/", the root's UTF-8 bytes in lower-case
// hexadecimal (bytes that are not UTF-8 first replaced by U+FFFD), "/", the path's "/"-separated
// segments each percent-encoded (unreserved characters kept, every other byte as %XX in upper
// case; empty segments kept), and "?scripts=1" when `scripts` is set. Leading "/" of `rel` are
// dropped. Pure: never touches the disk, never fails.
std::string room_file_url(std::string_view root, std::string_view rel, bool scripts);

}  // namespace morvik::ide
