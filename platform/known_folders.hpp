#pragma once
// The person's known folders on this system: the home folder and the XDG base folders that stand
// where other systems have a roaming and a local application-data folder. Every function reads the
// environment through the reader it is given, so tests can pass their own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace morvik::platform {

// Gives the value of an environment variable, or none when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
EnvReader process_environment();

// `HOME` when it is set to an absolute path, else the home folder of the user database; none when
// neither tells.
std::optional<std::filesystem::path> home_folder(const EnvReader& env);

// Where programs keep the person's settings (the roaming application data of other systems):
// `XDG_CONFIG_HOME` when it is an absolute path, else `.config` in the home folder.
std::optional<std::filesystem::path> config_folder(const EnvReader& env);

// Where programs keep data that belongs to this machine (the local application data of other
// systems): `XDG_DATA_HOME` when it is an absolute path, else `.local/share` in the home folder.
std::optional<std::filesystem::path> local_data_folder(const EnvReader& env);

// Where programs keep what they can make again (lost only at the price of redoing the work):
// `XDG_CACHE_HOME` when it is an absolute path, else `.cache` in the home folder.
std::optional<std::filesystem::path> cache_folder(const EnvReader& env);

}  // namespace morvik::platform
