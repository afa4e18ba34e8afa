/*
 * Looks at the name itself, not through a link, and sets the file aside only when it is regular
 * with more than one name.
 */
#include "common/fs/second_name.hpp"

#include <fcntl.h>

#include <optional>

#include "common/fs/own_folder.hpp"
#include "common/fs/set_aside.hpp"

namespace morvik::fs {

bool has_second_name(const std::filesystem::path& file) {
  auto at = file_at(file);
  struct stat info {};
  return at && ::fstatat(at->folder, at->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && has_second_name(info);
}

std::expected<void, std::string> set_aside_second_name(const std::filesystem::path& file, std::string_view store) {
  // A missing file or a failed look counts as no second name.
  if (!has_second_name(file)) return {};
  return set_aside_unread(file, std::optional<std::string>(k_second_name_reason), store);
}

}  // namespace morvik::fs
