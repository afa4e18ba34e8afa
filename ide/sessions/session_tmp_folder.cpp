#include "ide/sessions/session_tmp_folder.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_marker_name = ".gitignore";

bool holds_other_entries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != k_marker_name) return true;
  }
  return false;
}

bool is_listable_and_empty(const fs::path& folder, bool& listable) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  listable = !ec;
  return listable && it == fs::directory_iterator();
}

// Whether a live session of the registry works in `folder`; also true when the registry cannot
// be read, so that nothing is emptied under a session that may still use it.
bool live_session_works_in(SessionRegistry& registry, const fs::path& folder) {
  auto sessions = registry.lock();
  if (!sessions) return true;
  const std::string text = text::lossy_utf8(folder.native());
  for (const Session& s : **sessions) {
    if (s.live && morvik::fs::same_path_nocase(s.cwd, text)) return true;
  }
  return false;
}

}  // namespace

fs::path session_tmp_folder(const fs::path& working_folder) { return working_folder / ".morvik" / "tmp"; }

bool is_own_tmp_folder(const fs::path& folder) {
  const auto content = morvik::fs::read_file(folder / k_marker_name, k_tmp_folder_marker.size());
  return content && *content == k_tmp_folder_marker;
}

std::optional<fs::path> prepare_tmp_folder(const fs::path& working_folder) {
  const fs::path folder = session_tmp_folder(working_folder);
  bool listable = false;
  const bool empty = is_listable_and_empty(folder, listable);
  if (listable && !empty && !is_own_tmp_folder(folder)) return std::nullopt;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  if (!is_own_tmp_folder(folder) && !morvik::fs::write_file_atomic(folder / k_marker_name, k_tmp_folder_marker)) {
    return std::nullopt;
  }
  return folder;
}

void tidy_tmp_folder(SessionRegistry& registry, const fs::path& working_folder) {
  if (live_session_works_in(registry, working_folder)) return;
  const fs::path folder = session_tmp_folder(working_folder);
  if (!is_own_tmp_folder(folder)) return;
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != k_marker_name) entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    std::error_code removed;
    if (!fs::remove(entry, removed) || removed) fs::remove_all(entry, removed);
  }
  if (holds_other_entries(folder)) return;
  if (!fs::remove(folder / k_marker_name, ec)) return;
  fs::remove(folder, ec);
  fs::remove(folder.parent_path(), ec);  // only when `.morvik` holds nothing else
}

}  // namespace morvik::ide
