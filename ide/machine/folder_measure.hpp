#pragma once
// Measuring folders under one shared budget, never following a link, and listing the program's own
// temporary folders. Everything runs on the caller's thread and reads the file system directly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace morvik::ide {

// One measuring budget shared by every measurement of a look or an act: no measurement reads further
// once `entries_read` has reached `entry_limit` or the clock is past `deadline`.
struct LookBudget {
  std::uint64_t entries_read = 0;
  std::uint64_t entry_limit = 300000;
  std::uint64_t depth_limit = 48;
  std::chrono::steady_clock::time_point deadline;
};

struct Measurement {
  std::uint64_t bytes = 0;
  bool complete = true;  // false when the budget left something unread
};

// The size of the files under `path` (a file: its own size; a link or a missing path: 0), walking
// depth first and spending `budget`. Folders below the depth limit make it incomplete; an unreadable
// folder is passed over without doing so. Never fails.
Measurement measure_folder(LookBudget& budget, const std::filesystem::path& path);

struct OwnTempFolders {
  std::vector<std::filesystem::path> old;  // untouched for an hour, sorted by path
  std::uint64_t recent = 0;                // touched within the hour (or stamped in the future)
};

// The entries of `folder` whose lower-cased name begins "morvik-ide-", split against `now` by the
// newest last change of anything in them: the entry itself and, for a folder, everything below it,
// read without following a link (a link counts by its own time). A folder that `budget` leaves
// partly unread, or whose parts cannot be read, counts as recent: nothing unseen is called
// untouched. Never fails: an unreadable folder gives nothing.
OwnTempFolders own_temp_folders(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                LookBudget& budget);

}  // namespace morvik::ide
