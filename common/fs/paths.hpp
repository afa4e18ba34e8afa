#pragma once
// Paths as text: whether two name the same place, whether one lies inside another, and their last
// component, by text alone (nothing is looked up on disk). Paths are native: on Linux letter case
// matters, so every comparison keeps it; they differ from the bare text comparison only in
// separators. Pure functions, safe from any thread.

#include <string>
#include <string_view>

namespace morvik::fs {

// The comparison key of a path: every run of "/" becomes one "/" and every trailing "/" is removed
// ("/home/ann//repo/" gives "/home/ann/repo"). A path made only of separators gives the empty text.
std::string path_key(std::string_view path);

// True when both paths give the same `path_key`.
bool same_path_key(std::string_view a, std::string_view b);

// The lighter comparison some callers name: separators treated as in `path_key`, nothing else
// folded. On Linux it agrees with `same_path_key`.
bool same_path_nocase(std::string_view a, std::string_view b);

// The path without its trailing "/", except that a root keeps its own: "/a/b//" gives "/a/b", "//"
// gives "/", "" stays "".
std::string_view trim_trailing_separators(std::string_view path);

// The last component, trailing "/" ignored: "/a/b/" gives "b", "a" gives "a", "/a/." gives ".";
// empty for the empty path and a root.
std::string_view last_component(std::string_view path);

// The name a sentence gives a folder: its last component, or the whole path when it has none (a
// root, the empty path).
std::string_view file_name_text(std::string_view path);

// True when `path` is `folder` or lies below it, compared by path keys on a separator boundary
// (/a/b-old is not inside /a/b). A root folder holds every absolute path; an empty folder nothing.
bool is_inside(std::string_view path, std::string_view folder);

}  // namespace morvik::fs
