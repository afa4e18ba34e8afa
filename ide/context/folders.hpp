#pragma once
// The program's folders, settled once at start-up from the environment and the person's known
// folders:
//
//   diagnostics  $MORVIK_IDE_CONFIG/diagnostics, else <local data>/com.morvik.ide/diagnostics
//   data         $MORVIK_IDE_CONFIG,             else <config>/com.morvik.ide
//   worktrees    $MORVIK_IDE_WORKTREES,          else <home>/.morvik/worktrees
//   accounts     $MORVIK_IDE_CONFIG/accounts,    else <local data>/com.morvik.ide/accounts
//
// A variable set to the empty text counts as not set: an empty path would put the program's files
// into whatever folder it was started from.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/known_folders.hpp"

namespace morvik::ide {

// The person's known folders as the system tells them; none where it cannot.
struct KnownFolders {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> local_data;
};
KnownFolders known_folders(const platform::EnvReader& env);

// The value of a variable that counts as present (set and not empty).
std::optional<std::string> folder_variable(const platform::EnvReader& env, const char* name);

// The sentence start-up ends with when a known folder it needs cannot be found.
std::string unknown_path(std::string_view which);

struct Folders {
  std::filesystem::path diagnostics;
  std::filesystem::path data;
  std::filesystem::path worktrees;
  std::filesystem::path accounts;
};

// Each folder as the table above says. Fails with `unknown_path` when a known folder that is needed
// (because its variable is absent) cannot be found.
std::expected<std::filesystem::path, std::string> diagnostics_folder(const platform::EnvReader& env,
                                                                     const KnownFolders& known);
std::expected<std::filesystem::path, std::string> data_folder(const platform::EnvReader& env,
                                                              const KnownFolders& known);
std::expected<std::filesystem::path, std::string> worktree_folder(const platform::EnvReader& env,
                                                                  const KnownFolders& known);
std::expected<std::filesystem::path, std::string> accounts_folder(const platform::EnvReader& env,
                                                                  const KnownFolders& known);

// All four, in the order start-up needs them.
std::expected<Folders, std::string> settle_folders(const platform::EnvReader& env, const KnownFolders& known);

}  // namespace morvik::ide
