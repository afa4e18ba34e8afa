#pragma once
// Appending to a log file, the one way the programs do it. The file is opened for appending and
// never through a link, and only a regular file of one name is written to (a link, a folder, a
// named pipe, a socket or a device standing at the name, or a file with a second name, is refused
// before anything is written), so a log can never carry its lines elsewhere; below an own folder, a
// link standing for a folder on the way is refused too (`unopenable`, the reason naming the link).
// The bytes of one append are written whole, at the end of the file as it stands at that moment;
// writers of one file in this process serialise themselves.
//
// Safe from any thread.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace morvik::fs {

struct AppendError {
  enum class Kind {
    not_a_file,  // a link, a folder, a named pipe, a socket, a device or a file with a second name
    unopenable,  // the file (or a missing folder, when asked to make them) could not be made or opened
    unwritable,  // it was opened, but the bytes could not all be written (or flushed, when asked)
  };
  Kind kind;
  std::filesystem::path file;
  // Why, as a fragment a caller can put in parentheses: the system's text ("Permission denied
  // (os error 13)"; "Is a directory (os error 21)" for a folder), "not a regular file", or
  // `k_second_name_reason` (second_name.hpp).
  std::string reason;
  std::error_code error;  // the system's error where there is one

  // "{file} could not be opened ({reason})." or "{file} could not be written ({reason}).", the path
  // written with bytes that are not UTF-8 replaced.
  std::string sentence() const;
};

struct AppendOptions {
  bool make_folders = false;  // make the missing folders of the file's path first
  // When the file ends with a line left without its line feed (a write cut short), one is written
  // first, so the new bytes never continue that line.
  bool own_line = false;
  bool sync = false;   // flush the data to the disk before answering
  mode_t mode = 0644;  // for a file made now, less the process's umask
};

// Appends `bytes` whole to `file`, making it when missing. Answers the offset at which the bytes
// begin.
std::expected<std::uint64_t, AppendError> append_to_file(const std::filesystem::path& file, std::string_view bytes,
                                                         const AppendOptions& options = {});

}  // namespace morvik::fs
