#pragma once
// The one way the program starts git. The runners of git.hpp build on it; callers that read git's
// output while it runs, feed its input or watch its progress take the command from here and start
// it themselves. Pure: builds the command, starts nothing.

#include <cstdint>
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

// The variable every git run carries with this program's process id, so a start after the program
// was killed can find the gits it left running, and their children, by it.
inline constexpr std::string_view k_git_program_variable = "MORVIK_GIT_OF";

// The environment entry "MORVIK_GIT_OF={pid}" a git of the program `pid` carries.
std::string git_program_entry(std::uint32_t pid);

// "git <args>" in the caller's working folder, with `k_git_no_optional_locks` and this program's
// `k_git_program_variable` set. Standard
// streams are left as `platform::Command` has them.
platform::Command git_command(std::vector<std::string> args);

// "git -C <folder> <args>", otherwise as above.
platform::Command git_command(const std::filesystem::path& folder, const std::vector<std::string>& args);

}  // namespace morvik::ide
