/*
 * Each folder is looked for in the environment first and then under the home folder, with none as
 * the answer when both fail; paths are only put together, not looked up on disk or created.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace morvik::platform {
namespace {

std::optional<std::filesystem::path> absolute_value(const EnvReader& env, const char* name) {
  auto value = env(name);
  // The empty test must stand before `front()`, which is undefined on an empty string. A relative
  // value such as `data` counts as unset, so the caller goes on to its fallback.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> home_from_user_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // `sysconf` answers -1 when it has no size to suggest.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return std::nullopt;
  // `pw_dir` points into `buffer`; the path copies it before the buffer goes.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

EnvReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer.
    return std::string(value);
  };
}

std::optional<std::filesystem::path> home_folder(const EnvReader& env) {
  if (auto home = absolute_value(env, "HOME")) return home;
  return home_from_user_database();
}

std::optional<std::filesystem::path> config_folder(const EnvReader& env) {
  if (auto folder = absolute_value(env, "XDG_CONFIG_HOME")) return folder;
  if (auto home = home_folder(env)) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> local_data_folder(const EnvReader& env) {
  if (auto folder = absolute_value(env, "XDG_DATA_HOME")) return folder;
  // With `HOME=/home/u` and no `XDG_DATA_HOME`, this gives `/home/u/.local/share`.
  if (auto home = home_folder(env)) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> cache_folder(const EnvReader& env) {
  if (auto folder = absolute_value(env, "XDG_CACHE_HOME")) return folder;
  if (auto home = home_folder(env)) return *home / ".cache";
  return std::nullopt;
}

}  // namespace morvik::platform
