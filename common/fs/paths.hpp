#pragma once
// Deciding whether two paths name the same place, by text alone (nothing is looked up on disk).
// Paths are native: on Linux letter case matters, so both comparisons keep it; they differ from the
// bare text comparison only in separators. Pure functions, safe from any thread.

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

}  // namespace morvik::fs
