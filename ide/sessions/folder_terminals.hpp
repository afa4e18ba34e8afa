#pragma once
// What still works in a folder: the sessions whose programs still run there. Clearing a helper
// and landing its work both ask before they take a worktree away. Safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

class SessionRegistry;
struct TerminalRegistry;

// The labels of the sessions, in registry order, whose terminals still run with `folder` as their
// working folder. None when `terminals` is null, or when a list cannot be read.
std::vector<std::string> terminals_working_in(SessionRegistry& sessions, TerminalRegistry* terminals,
                                              std::string_view folder);

}  // namespace morvik::ide
