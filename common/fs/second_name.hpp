#pragma once
// A file with a second name: a regular file that another name stands for too (a hard link), which
// may lie in any folder of the same disk. What is appended under one name lands in the file of the
// other, so the program's logs are read back and appended to under one name only: a log found with
// two is set aside, as one that cannot be read is, and the log begins again under one name.
//
// Safe from any thread.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::fs {

// Why such a file is refused, as a fragment a caller can put in parentheses in its own sentence.
inline constexpr std::string_view k_second_name_reason = "the file has a second name";

// Whether `info` is that of a regular file with more than one name.
inline bool has_second_name(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink > 1; }

// Whether a regular file with more than one name stands at `file`, looked at without following a
// link there (below an own folder, nor on the way). False when nothing, or anything else, is there.
bool has_second_name(const std::filesystem::path& file);

// For a log of the program's own, before it is read back or appended to: a file with a second name
// at `file` is set aside as `set_aside_unread` sets aside a file that could not be read (for the
// reason `k_second_name_reason`, said on standard error after "{store}: "), so that the next append
// begins a log of one name and the other name's file keeps its bytes. Answers the refusal when it
// could not be moved; `append_to_file` then still writes nothing through it.
std::expected<void, std::string> set_aside_second_name(const std::filesystem::path& file, std::string_view store);

}  // namespace morvik::fs
