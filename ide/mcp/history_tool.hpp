#pragma once
// Reading a repository's history for an agent: git's log, a diff or the status, with every git
// option chosen here. What the agent gives (a revision, a path, a count) is checked before git runs,
// so it can never make git write, run another program or read outside the repository.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

enum class HistoryKind { log, diff, status };

// "log", "diff" or "status", letter case counting; any other text is refused naming it.
std::expected<HistoryKind, std::string> history_kind_argument(std::string_view what);

// The refusal of a revision this does not read, or none. A revision is one name or two joined by
// ".." or "..."; each 1 to 200 bytes of ASCII letters, digits and . _ / ~ ^ @ { } -, beginning with
// a letter or a digit, without "..".
std::optional<std::string> revision_refusal(std::string_view revision);

// The path with backslashes as slashes, or the refusal of one that is not inside the repository:
// absolute, beginning with "-", holding a ".." component or a NUL.
std::expected<std::string, std::string> history_path(std::string_view path);

// git's arguments for the kind: fixed read-only options, then "--end-of-options" and the revision
// (log and diff), then "--" and the path.
std::vector<std::string> history_git_arguments(HistoryKind kind, const std::optional<std::string>& revision,
                                               const std::optional<std::string>& path, std::uint64_t count);

// Checks the revision and the path, runs git in `folder` and words its answer. Blocks while git runs.
std::expected<std::string, std::string> read_git_history(const std::filesystem::path& folder, HistoryKind kind,
                                                         const std::optional<std::string>& revision,
                                                         const std::optional<std::string>& path, std::uint64_t count);

}  // namespace morvik::ide
