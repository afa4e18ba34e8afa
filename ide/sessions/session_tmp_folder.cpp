/*
 * Prepares and clears a scratch folder inside a session's working folder, using a marker file as
 * proof of ownership. prepare_tmp_folder writes the marker, and tidy_tmp_folder deletes nothing
 * unless it finds that marker again. Tidying also waits until no live session works in the folder,
 * and removes the marker after the other contents so that ownership can still be recognised if it
 * stops halfway.
 */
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

namespace stdfs = std::filesystem;

constexpr std::string_view k_marker_name = ".gitignore";

bool holds_other_entries(const stdfs::path& folder) {
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != k_marker_name) return true;
  }
  return false;
}

// The out parameter tells a folder that has entries from one that could not be opened, such as a
// missing one; both return false.
bool is_listable_and_empty(const stdfs::path& folder, bool& listable) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  listable = !ec;
  return listable && it == stdfs::directory_iterator();
}

// Whether a live session of the registry works in `folder`; also true when the registry cannot
// be read, so that nothing is emptied under a session that may still use it.
bool live_session_works_in(SessionRegistry& registry, const stdfs::path& folder) {
  auto sessions = registry.lock();
  if (!sessions) return true;
  const std::string text = text::lossy_utf8(folder.native());
  for (const Session& s : **sessions) {
    if (s.live && morvik::fs::same_path_nocase(s.cwd, text)) return true;
  }
  return false;
}

}  // namespace

stdfs::path session_tmp_folder(const stdfs::path& working_folder) { return working_folder / ".morvik" / "tmp"; }

bool is_own_tmp_folder(const stdfs::path& folder) {
  const auto content = morvik::fs::read_state_bytes(folder / k_marker_name, k_tmp_folder_marker.size());
  return content && *content == k_tmp_folder_marker;
}

std::optional<stdfs::path> prepare_tmp_folder(const stdfs::path& working_folder) {
  const stdfs::path folder = session_tmp_folder(working_folder);
  bool listable = false;
  const bool empty = is_listable_and_empty(folder, listable);
  // A missing folder is not listable and goes on to be created; an empty one goes on to get its
  // marker. One holding just a foreign .gitignore is not empty, and is refused.
  if (listable && !empty && !is_own_tmp_folder(folder)) return std::nullopt;
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  // The error code is tested because create_directories also returns false, without an error, for
  // a folder that already exists.
  if (ec) return std::nullopt;
  if (!is_own_tmp_folder(folder) && !morvik::fs::write_file_atomic(folder / k_marker_name, k_tmp_folder_marker)) {
    return std::nullopt;
  }
  return folder;
}

void tidy_tmp_folder(SessionRegistry& registry, const stdfs::path& working_folder) {
  if (live_session_works_in(registry, working_folder)) return;
  const stdfs::path folder = session_tmp_folder(working_folder);
  if (!is_own_tmp_folder(folder)) return;
  // Names are gathered before anything is removed, since a directory iterator need not give
  // reliable results while its folder changes.
  std::vector<stdfs::path> entries;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != k_marker_name) entries.push_back(it->path());
  }
  for (const stdfs::path& entry : entries) {
    std::error_code removed;
    // A plain remove handles files, links and empty folders; a folder with contents makes it fail
    // and is then removed recursively.
    if (!stdfs::remove(entry, removed) || removed) stdfs::remove_all(entry, removed);
  }
  if (holds_other_entries(folder)) return;
  // The marker must go before the folder, because remove does not delete a folder that still holds
  // something.
  if (!stdfs::remove(folder / k_marker_name, ec)) return;
  stdfs::remove(folder, ec);
  stdfs::remove(folder.parent_path(), ec);  // only when `.morvik` holds nothing else
}

}  // namespace morvik::ide
