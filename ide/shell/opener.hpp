#pragma once
// Opening addresses and folders with the person's default handler.

#include <expected>
#include <string>
#include <string_view>

namespace morvik::ide::shell {

// Starts `xdg-open <target>` directly (never through a shell), with standard input from
// /dev/null, in a session of its own, and returns without waiting for it (it is reaped when it
// ends). Fails with "could not open <target>: <system error>" when the program cannot be started.
std::expected<void, std::string> open_with_system(std::string_view target);

}  // namespace morvik::ide::shell
