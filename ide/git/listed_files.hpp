#pragma once
// Reading a NUL-separated list that git prints (`ls-files -z`), stopping as soon as the caller has
// enough: a repository with millions of untracked files cannot fill the memory, because git is
// stopped once `cap` + 1 entries have been read.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvik::ide {

// The non-empty NUL-separated entries git prints for `args` in `folder` (with GIT_OPTIONAL_LOCKS=0)
// that `keep` takes (all of them without it), at most `cap` + 1 of them, in git's order. `keep` sees
// each entry as it comes, with the entries kept so far. Fails with "could not run git: {error}" or
// git's error when it exits with failure before the cap was reached. Blocks while git runs.
using KeepListedEntry = std::function<bool(const std::string& entry, const std::vector<std::string>& kept)>;
std::expected<std::vector<std::string>, std::string> git_list_entries(const std::filesystem::path& folder,
                                                                      const std::vector<std::string>& args,
                                                                      std::size_t cap,
                                                                      const KeepListedEntry& keep = {});

}  // namespace morvik::ide
