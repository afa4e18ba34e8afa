#pragma once
// The one way the program starts git. The runners of git.hpp build on it; callers that read git's
// output while it runs, feed its input or watch its progress take the command from here and start
// it themselves. Pure: builds the command, starts nothing.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace morvik::ide {

// What every git run adds to its environment: reading a repository never takes the person's index
// lock. Children that run git themselves (the kit's engine) get it too.
inline constexpr std::pair<std::string_view, std::string_view> k_git_no_optional_locks{"GIT_OPTIONAL_LOCKS", "0"};

// "git <args>" in the caller's working folder, with `k_git_no_optional_locks` set. Standard
// streams are left as `platform::Command` has them.
platform::Command git_command(std::vector<std::string> args);

// "git -C <folder> <args>", otherwise as above.
platform::Command git_command(const std::filesystem::path& folder, const std::vector<std::string>& args);

}  // namespace morvik::ide
