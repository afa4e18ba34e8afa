/*
 * Works out where the program keeps its diagnostics, data, worktrees and accounts. Each folder
 * function looks at its environment variable first and turns to the known folders only when that
 * variable is absent or empty, so a missing known folder matters only if it is reached. The folder
 * functions only join paths; nothing here creates a folder.
 */
#include "ide/context/folders.hpp"

#include "ide/context/config.hpp"

namespace morvik::ide {
namespace {

std::filesystem::path program_folder(const std::filesystem::path& base) {
  return base / std::string(context::k_identifier);
}

}  // namespace

KnownFolders known_folders(const platform::EnvReader& env) {
  return {platform::home_folder(env), platform::config_folder(env), platform::local_data_folder(env)};
}

// Unset and empty both come back as none, so a caller's plain `if` covers the two cases.
std::optional<std::string> folder_variable(const platform::EnvReader& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::string unknown_path(std::string_view which) {
  return "unknown path: the " + std::string(which) + " could not be found";
}

std::expected<std::filesystem::path, std::string> diagnostics_folder(const platform::EnvReader& env,
                                                                     const KnownFolders& known) {
  // The variable's folder is used without the identifier below it: `/tmp/d` gives
  // `/tmp/d/diagnostics`, while the fallback `/home/ann/.local/share` gives
  // `/home/ann/.local/share/com.morvik.ide/diagnostics`.
  if (auto config = folder_variable(env, "MORVIK_IDE_CONFIG")) return std::filesystem::path(*config) / "diagnostics";
  if (!known.local_data) return std::unexpected(unknown_path("local data folder"));
  return program_folder(*known.local_data) / "diagnostics";
}

std::expected<std::filesystem::path, std::string> data_folder(const platform::EnvReader& env,
                                                              const KnownFolders& known) {
  // With the variable set, the data folder is the parent of the diagnostics and accounts folders;
  // without it, data goes under the configuration folder and the other two under local data.
  if (auto config = folder_variable(env, "MORVIK_IDE_CONFIG")) return std::filesystem::path(*config);
  if (!known.config) return std::unexpected(unknown_path("configuration folder"));
  return program_folder(*known.config);
}

std::expected<std::filesystem::path, std::string> worktree_folder(const platform::EnvReader& env,
                                                                  const KnownFolders& known) {
  if (auto folder = folder_variable(env, "MORVIK_IDE_WORKTREES")) return std::filesystem::path(*folder);
  if (!known.home) return std::unexpected(unknown_path("home folder"));
  return *known.home / ".morvik" / "worktrees";
}

std::expected<std::filesystem::path, std::string> accounts_folder(const platform::EnvReader& env,
                                                                  const KnownFolders& known) {
  if (auto config = folder_variable(env, "MORVIK_IDE_CONFIG")) return std::filesystem::path(*config) / "accounts";
  if (!known.local_data) return std::unexpected(unknown_path("local data folder"));
  return program_folder(*known.local_data) / "accounts";
}

// Stops at the first folder that fails, so the order decides which sentence is reported: with no
// variable and no known folder at all, it is the one about the local data folder.
std::expected<Folders, std::string> settle_folders(const platform::EnvReader& env, const KnownFolders& known) {
  auto diagnostics = diagnostics_folder(env, known);
  if (!diagnostics) return std::unexpected(diagnostics.error());
  auto data = data_folder(env, known);
  if (!data) return std::unexpected(data.error());
  auto worktrees = worktree_folder(env, known);
  if (!worktrees) return std::unexpected(worktrees.error());
  auto accounts = accounts_folder(env, known);
  if (!accounts) return std::unexpected(accounts.error());
  return Folders{*diagnostics, *data, *worktrees, *accounts};
}

}  // namespace morvik::ide
