#pragma once
// The look at a repository before adoption: its files (from git, else by a walk), their sizes and
// languages, its parts, and the project facts (manifests, commands, entry points, agent
// instruction files, the brain already there). It only reads. The repository is the person's and
// is read as untrusted: only regular files are read, each under a size cap, never through a link
// that leads out of the repository; git's file list is cut as it streams.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ide/adoption/adoption_records.hpp"

namespace morvik::ide {

inline constexpr std::size_t k_scan_file_cap = 200000;

// The scan, or "{path} is not a folder on this computer.". At most `file_cap` files are measured;
// `capped` says when there were more.
std::expected<Scan, std::string> scan_repository(const std::filesystem::path& repository,
                                                 std::size_t file_cap = k_scan_file_cap);

// Appends the root-relative paths of the files under `folder` in walk order (names in byte order,
// depth first), never through a link, until `list` holds `limit` entries.
void list_files_under(const std::filesystem::path& root, const std::filesystem::path& folder,
                      std::vector<std::string>& list, std::size_t limit);

// The file at `path` (relative, '/') under the repository when it is a regular file of at most
// `limit` bytes reached without leaving the repository; none otherwise (a FIFO, a device, a link
// out, a folder, too large).
std::optional<std::string> read_repository_file(const std::filesystem::path& repository, std::string_view path,
                                                std::uint64_t limit);

// The survey's estimate from a finished scan.
Estimate make_estimate(const Scan& scan);

}  // namespace morvik::ide
