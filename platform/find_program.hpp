#pragma once
// Finding a program the person installed (npm, gh, the agent programs, ssh…) by its bare name, the
// way a shell would, plus the two folders where user-level installers put programs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvik::platform {

// Where to look, read from the environment afresh on every call so that a program installed while
// the desktop program runs is found.
struct ProgramSearch {
  std::optional<std::string> path;        // PATH
  std::optional<std::string> home;        // HOME: ~/.local/bin
  std::optional<std::string> npm_prefix;  // npm_config_prefix / NPM_CONFIG_PREFIX: npm's global bin

  static ProgramSearch from_environment();
};

// The path of the program `name` names, or nothing. A name with a "/" (absolute, or relative to the
// current folder) is looked at where it is and never searched. A bare name is looked for, in order,
// in each non-empty folder of PATH (an empty entry is not the current folder), in npm's global bin
// folder (the bin folder of npm's configured prefix, else ~/.npm-global/bin, the user prefix npm
// recommends), then in ~/.local/bin. The first executable file wins; folders and files without
// execute permission are passed over. Never fails. Safe from any thread.
std::optional<std::filesystem::path> find_program(const std::string& name);
std::optional<std::filesystem::path> find_program(const std::string& name, const ProgramSearch& search);

// How to start a found program.
struct ResolvedProgram {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// The program found by `find_program` with the caller's arguments unchanged, or nothing when it is
// not found. (Scripts need no interpreter in front of them here: the kernel reads their "#!" line.)
std::optional<ResolvedProgram> resolve_program(const std::string& name, std::vector<std::string> args);
std::optional<ResolvedProgram> resolve_program(const std::string& name, std::vector<std::string> args,
                                               const ProgramSearch& search);

}  // namespace morvik::platform
