#pragma once
// The check a path must pass before a file of this computer is opened outside any project (the
// viewer window): a full local path that names a file itself, not a folder, a link, a network
// path or an address.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

// The refusal of a path with a character no file name holds.
inline constexpr std::string_view k_impossible_path_characters = "That path has characters no file name has.";

// White space (Unicode's) at both ends dropped, then the quote marks (' and ") at both ends, then
// the white space again; a text of quote marks alone becomes empty.
std::string clean_path_text(std::string_view text);

// `text` cleaned with `clean_path_text`; then the path must be a full path ("/…"),
// name an existing entry that is not a symbolic link or a folder, and hold no NUL or line break.
// Gives the path, or the sentence that says why it is not opened (naming the trimmed text, its
// control characters shown as pictures).
std::expected<std::filesystem::path, std::string> check_file_path_to_open(std::string_view text);

}  // namespace morvik::ide
