#pragma once
// Opening addresses, files and folders with the person's default handler.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide::shell {

// Starts `xdg-open <target>` directly (never through a shell), with standard input from
// /dev/null, in a session of its own, and waits up to two seconds for its verdict: one still
// running then is left to run (it is reaped when it ends, never stopped). Blocks the caller for as
// long. Fails with "could not open <target>: <error>", the error being the system's when the
// program cannot be started, or the last line xdg-open said that is not blank (trimmed, and cut
// short past a few hundred bytes) when it ended with a failure. However much it says, only its last
// 64 KiB are kept meanwhile.
std::expected<void, std::string> open_with_system(std::string_view target);

// The same for a local file or folder, by its full path; fails with the error alone.
std::expected<void, std::string> open_item(const std::filesystem::path& item);

// Shows a local file or folder where it lies: the file manager opens the folder that holds it.
// Fails with the error alone.
std::expected<void, std::string> reveal_item(const std::filesystem::path& item);

}  // namespace morvik::ide::shell
