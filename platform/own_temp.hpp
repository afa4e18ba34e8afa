#pragma once
// The program's own temporary folders carry its mark in their names: "morvik-ide-{purpose}-{pid}-
// {started}-XXXXXX", made private (0700) in the system's temporary folder by the process with that
// id and start time (clock ticks since boot). Machine care takes an entry as the program's own by
// the "morvik-ide-" prefix, and leaves one alone while the process its name names still runs: the
// program itself, a test run, a check or the updater.
//
//   auto folder = platform::make_own_temp_folder(std::filesystem::temp_directory_path(), "test");
//   if (auto holder = platform::own_temp_holder(folder->filename().string())) ...  // still in use

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::platform {

inline constexpr std::string_view k_own_temp_prefix = "morvik-ide-";

// A new private folder in `parent` named with this process's mark; `purpose` is lower-case letters
// (anything else is left out). Fails with a sentence naming the folder and the system's reason.
std::expected<std::filesystem::path, std::string> make_own_temp_folder(const std::filesystem::path& parent,
                                                                       std::string_view purpose);

// The process whose mark the entry's name carries, while that very process still runs; none for a
// name without a mark (or with a mark of a process that has ended, or whose id another program now
// has).
std::optional<std::uint32_t> own_temp_holder(std::string_view name);

}  // namespace morvik::platform
