#pragma once
// The program's own folders (its data folder, and its folder of this machine's data): what the
// program keeps there is opened from the folder down, one step at a time, without following a link
// at any step, so a link standing in the place of a folder or a file there cannot carry a read, a
// write, an append, a move or a removal anywhere else. The folder itself may be reached through a
// link: that is where the person put it.
//
// The file helpers of this folder (the state reads, the whole-file writes, the appends, setting
// aside, copying aside, removing) look at the marks themselves, so a store needs no more than the
// path of its file; a path outside every own folder is worked with as before.
//
// Safe from any thread.

#include <fcntl.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/fs/descriptor.hpp"

namespace morvik::fs {

// Marks `folder` as one of the program's own from now on, for the rest of the process (start-up's
// mark). A folder marked twice is marked once.
void mark_own_folder(const std::filesystem::path& folder);

// The same for as long as the mark lives (a test's folder).
class OwnFolderMark {
 public:
  explicit OwnFolderMark(std::filesystem::path folder);
  ~OwnFolderMark();
  OwnFolderMark(const OwnFolderMark&) = delete;
  OwnFolderMark& operator=(const OwnFolderMark&) = delete;

 private:
  std::filesystem::path folder_;
};

// The error of a path of an own folder that a link stands on the way to. Its message is "a link is
// on the way to it, and links inside the program's own folder are not followed", for sentences
// that hold only an error.
std::error_code link_on_the_way();

// Why a path was refused, naming the link: "{link} is a link, and links inside the program's own
// folder are not followed" (the path written with bytes that are not UTF-8 replaced).
std::string link_reason(const std::filesystem::path& link);

// A file as the *at calls take it. Below an own folder, in a folder of its own: that folder, opened
// from the own folder down, and the file's name there (one plain name, never "." or ".."). Elsewhere,
// and directly in an own folder (where no link can stand on the way but at the name itself): the
// path itself, from the working folder.
struct FileAt {
  Descriptor held{-1};  // the folder's descriptor (O_PATH: good for the *at calls, not for listing)
  int folder = AT_FDCWD;
  std::string name;
  bool own = false;  // below an own folder: the name itself must not be followed either

  // `name`'s entry of the same folder, a sibling of the file: its last component joined as `name`
  // is joined.
  FileAt beside(const std::filesystem::path& sibling) const {
    return FileAt{Descriptor(-1), folder, held.get() >= 0 ? sibling.filename().native() : sibling.native(), own};
  }
};

struct WayError {
  std::error_code error;       // the system's error, or `link_on_the_way()`
  std::filesystem::path link;  // the link met on the way, when that was the reason

  // `link_reason(link)` for a link, else the system's text ("No such file or directory (os error 2)").
  std::string reason() const;
  // Whether nothing stands where a folder on the way should (missing, or a file in its place).
  bool missing() const;
};

enum class MakeFolders : bool { no, yes };

// Where `file` is: below an own folder (the innermost, when marks nest) its folder is opened,
// without following a link on the way; elsewhere nothing is opened. With `MakeFolders::yes` the
// missing folders on the way are made first (below an own folder, the own folder itself too).
// Fails when a folder on the way is missing (and not made), is a link (below an own folder) or
// cannot be opened or made, when `file` has a ".." part below an own folder, or holds a NUL byte.
std::expected<FileAt, WayError> file_at(const std::filesystem::path& file, MakeFolders make = MakeFolders::no);

// Removes what stands at `path` as std::filesystem::remove does: a file, a link itself (never what
// it leads to) or an empty folder. Answers the system's error; nothing there is none.
std::error_code remove_entry(const std::filesystem::path& path);

// Makes `folder` and the folders missing on the way to it, as `std::filesystem::create_directories`
// does, but below an own folder without following a link. Answers the system's error (a link on the
// way gives `link_on_the_way()`).
std::error_code make_folders(const std::filesystem::path& folder);

// Opens `file` with the open(2) `flags` (and `mode` when creating), never through a link below an
// own folder nor, there, at its name; elsewhere exactly as open(2) does. Answers the descriptor, or
// the system's error.
std::expected<Descriptor, std::error_code> open_file(const std::filesystem::path& file, int flags, mode_t mode = 0);

// Moves `from` to `to`, replacing what stands at `to` as rename(2) does; below an own folder neither
// is reached through a link on the way. Answers the system's error.
std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

struct FolderEntry {
  std::string name;
  std::filesystem::file_type type;  // what the entry is itself: a link is a link
};

// The entries of `folder` ("." and ".." left out), in the order the system lists them, the folder
// reached as `open_folder_listing` reaches it. Answers the system's error when it cannot be listed.
std::expected<std::vector<FolderEntry>, std::error_code> list_folder(const std::filesystem::path& folder);

// Opens `folder` for listing its entries (O_RDONLY | O_DIRECTORY), below an own folder without
// following a link, at its name included. Answers the descriptor, or the system's error.
std::expected<Descriptor, std::error_code> open_folder_listing(const std::filesystem::path& folder);

}  // namespace morvik::fs
