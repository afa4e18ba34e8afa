#pragma once
// The rules a preview's start and watch go by: how a folder's application can be shown, the
// development server's command, the address a development server announces, and the last lines of
// a terminal quoted when something fails.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

enum class PreviewMode { built, live, plain };

// The first rule that holds: a `build` script (built), a `dev` or `start` script (live), an
// `index.html` that is a regular file (plain); none when nothing can show it.
std::optional<PreviewMode> preview_mode_of(const std::filesystem::path& folder);

struct DevServerCommand {
  std::string program;
  std::vector<std::string> args;
};
// npm with "run", "dev" for a `dev` script, else "start" for a `start` script.
std::optional<DevServerCommand> dev_server_command(const std::filesystem::path& folder);

// Gives a worktree the repository's installed packages when it has none of its own (a folder, a
// file or a link named node_modules): a link to the repository's node_modules folder, when it has
// one. Silent: a link that cannot be made leaves the worktree as it was.
void link_node_modules(const std::filesystem::path& repository, const std::filesystem::path& folder);

// A build's output folder in `folder`: the first of dist, build and out whose index.html is a
// regular file, when that index.html was written since the build began `elapsed` ago (less a small
// margin); none when the first such folder's page is older, or none has one.
std::optional<std::filesystem::path> fresh_build_output(const std::filesystem::path& folder,
                                                        std::chrono::steady_clock::duration elapsed);

// The first http(s) address on the loopback host (localhost, 127.0.0.1, [::1]; 0.0.0.0 and [::]
// read as localhost) with a port, trailing punctuation taken off.
std::optional<std::string> find_localhost_url(std::string_view text);

// The last six lines of `text` that are not blank (or, `kept`, the last six lines blank or not), in
// their order, joined by line feeds; a carriage return before a line feed is dropped with it.
enum class BlankLines : std::uint8_t { dropped, kept };
std::string last_lines(std::string_view text, BlankLines blank_lines = BlankLines::dropped);

}  // namespace morvik::ide
