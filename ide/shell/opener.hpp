#pragma once
// Opening addresses, files and folders with the person's default handler.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide::shell {

// Starts `xdg-open <target>` directly (never through a shell), with standard input from
// /dev/null, in a session of its own, and returns without waiting for it (it is reaped when it
// ends). Fails with "could not open <target>: <system error>" when the program cannot be started.
std::expected<void, std::string> open_with_system(std::string_view target);

// The same for a local file or folder, by its full path; fails with the system's error text alone.
std::expected<void, std::string> open_item(const std::filesystem::path& item);

// Shows a local file or folder where it lies: the file manager opens the folder that holds it.
// Fails with the system's error text alone.
std::expected<void, std::string> reveal_item(const std::filesystem::path& item);

}  // namespace morvik::ide::shell
