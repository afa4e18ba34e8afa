#pragma once
// Opening a path beneath a folder so that nothing on the way leads out of it: a ".." part, an
// absolute link or a relative link climbing above the folder, a dangling link whose target lies
// outside. Finding the file and opening it are one step, so a link swapped in between cannot
// redirect the open. The kernel resolves the path itself where it can (links that stay inside the
// folder are followed); on a kernel without that, each part is opened in turn without following any
// link, so every link is refused. Safe from any thread.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace morvik::platform {

enum class BeneathWay : std::uint8_t {
  best,      // the kernel's resolution where it has it, else `by_parts`
  by_parts,  // each part opened in turn with O_NOFOLLOW
};

// Opens the folder itself (links followed: it is the caller's trusted starting point), but below one
// of the program's own folders (common/fs/own_folder.hpp), where no link on the way is followed.
std::expected<UniqueFd, std::error_code> open_folder(const std::filesystem::path& folder);

// Opens `rel` ("/"-separated, relative; empty names the folder itself) beneath the open `folder`
// with the open(2) `flags` (and `mode` when creating). A path that would lead out fails with
// EXDEV; a ".." part or an absolute `rel` with EXDEV too; by parts, a link fails with ELOOP or
// ENOTDIR.
std::expected<UniqueFd, std::error_code> open_beneath(const UniqueFd& folder, std::string_view rel, int flags,
                                                      mode_t mode = 0, BeneathWay way = BeneathWay::best);

// The path an open descriptor names now, as the system reports it.
std::expected<std::filesystem::path, std::error_code> descriptor_path(const UniqueFd& fd);

// A readable descriptor of the regular file that the O_PATH descriptor `file` names, opened without
// blocking and checked to be the same file. Anything but a regular file is refused with EINVAL
// before it is opened, so no pipe or device is ever opened for reading.
std::expected<UniqueFd, std::error_code> reopen_regular_for_reading(const UniqueFd& file);

// True when the error means the path leads out of the folder (or through a refused link).
bool leads_out(const std::error_code& error);

}  // namespace morvik::platform
