#pragma once
// Opening addresses and folders with the person's default handler.

#include <expected>
#include <string>
#include <string_view>

namespace morvik::ide::shell {

// Starts `xdg-open <target>` directly (never through a shell), with standard input from
// /dev/null, and returns without waiting for it; a helper thread reaps the child. Fails with
// "could not open <target>: <system error>" when the program cannot be started.
std::expected<void, std::string> open_with_system(std::string_view target);

}  // namespace morvik::ide::shell
