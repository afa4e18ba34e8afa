#pragma once
// Reading a file whole, the one way the programs do it. A missing file is told apart from one that
// is there but cannot be used, and nothing here throws or waits: the file is opened without
// blocking, only a regular file is read (a folder, a named pipe, a socket or a device is refused
// before anything is read from it), and reading stops at the caller's size limit, so a file that
// grows while it is read, or a link to an endless device, cannot exhaust memory. Links are followed,
// but for a store's own file (read_state_file and its kin): that is never read through a link, and
// below one of the program's own folders (own_folder.hpp) not through a link on the way either.
//
// Safe from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/fs/descriptor.hpp"

namespace morvik::fs {

struct ReadError {
  enum class Kind {
    missing,     // nothing is there (nor, when a folder on the way is missing or is a file, can be)
    not_a_file,  // a folder, a named pipe, a socket or a device stands there (or a link, or a file
                 // with a second name, where refused)
    unreadable,  // a regular file that could not be opened or read (no permission, an I/O error…)
    too_large,   // a regular file larger than the caller's limit
  };
  Kind kind;
  std::filesystem::path file;
  // Why, as a fragment a caller can put in parentheses in its own sentence: the system's text
  // ("Permission denied (os error 13)"; "Is a directory (os error 21)" for a folder),
  // "not a regular file", "a link", or "larger than 16 MiB".
  std::string reason;
  std::error_code error;  // the system's error where there is one

  // "{file} does not exist." when missing, else "{file} could not be read ({reason})."; the path
  // written with bytes that are not UTF-8 replaced.
  std::string sentence() const;
};

// The whole content of `file` when it is a regular file of at most `limit` bytes.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& file, std::uint64_t limit);

// The same for a file its folder's listing has just shown to be a regular file, not a link: it is
// opened at once, without the look at its name that `read_file` takes first. Should anything else
// have taken the name since, the read fails as for that: a link at the name is not a file (for the
// reason "a link"), and nothing but a regular file is read.
std::expected<std::string, ReadError> read_listed_file(const std::filesystem::path& file, std::uint64_t limit);
// `read_listed_file` when the listing showed `file` as a regular file (`listed_regular`), else `read_file`.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& file, std::uint64_t limit,
                                                bool listed_regular);

// `read_file(file, limit, listed_regular)` into a buffer this thread keeps for its next such read:
// what it gives is valid until then. For a caller that reads many files in turn and keeps nothing
// of them, so that each read uses the same memory again instead of fresh pages.
std::expected<std::string_view, ReadError> read_file_transient(const std::filesystem::path& file, std::uint64_t limit,
                                                               bool listed_regular);

// The same for a file the caller has opened already (without blocking); `file` names it in errors.
// The descriptor is read from its present offset and stays open.
std::expected<std::string, ReadError> read_descriptor(int fd, const std::filesystem::path& file, std::uint64_t limit);
// The same into `bytes`, whose memory is used again; it is left empty when the read fails.
std::expected<void, ReadError> read_descriptor_into(int fd, const std::filesystem::path& file, std::uint64_t limit,
                                                    std::string& bytes);

// Reads `file` through as `read_file` does, keeping nothing of it: it fails exactly when `read_file`
// with the same limit would, with the same error, and needs a small buffer whatever the file's size.
// For a caller that asks only whether the file can be read whole.
std::expected<void, ReadError> read_through(const std::filesystem::path& file, std::uint64_t limit);

// The same, each piece read handed to `take` as it comes, until `take` answers false (the read then
// stops, and succeeds). For a caller that looks at a file's bytes without keeping them.
std::expected<void, ReadError> read_pieces(const std::filesystem::path& file, std::uint64_t limit,
                                           const std::function<bool(std::string_view)>& take);

// The reason given for bytes read as text that are not valid UTF-8 (they are never guessed at).
inline constexpr std::string_view k_not_utf8_reason = "stream did not contain valid UTF-8";

// The same for a text file, which must also be valid UTF-8: text that is not is unreadable, for
// the reason `k_not_utf8_reason`.
std::expected<std::string, ReadError> read_text_file(const std::filesystem::path& file, std::uint64_t limit);

// The same for a store's own file in the data folder, which is never read through a link: a link
// standing at the name is not a file here (for the reason "a link"), whatever it leads to; below an
// own folder, a link standing for a folder on the way is not one either (for the reason
// `link_reason`, naming the link).
std::expected<std::string, ReadError> read_state_file(const std::filesystem::path& file, std::uint64_t limit);

// The same without the test of UTF-8, for a store's own file of bytes: a picture, or a log whose
// lines are read one by one.
std::expected<std::string, ReadError> read_state_bytes(const std::filesystem::path& file, std::uint64_t limit);

// The same for a log of the program's own, which is read back under one name only: a file with a
// second name (second_name.hpp) is not a file here either (for the reason `k_second_name_reason`).
std::expected<std::string, ReadError> read_log_bytes(const std::filesystem::path& file, std::uint64_t limit);

// A store's own file opened for reading in pieces, as `read_state_file` opens it: never through a
// link, only a regular file, without blocking (the descriptor is then made blocking again).
std::expected<Descriptor, ReadError> open_state_file(const std::filesystem::path& file);

// Hands `line` each line of a store's own file (opened by `open_state_file`) without its line feed,
// the last one too when no line feed ends it, read in pieces, until `line` answers false. A line
// longer than `k_longest_state_line` is passed over, so that a file without line feeds cannot fill
// the memory. Fails with the opening's error, or with a read's (the lines before it were handed over).
std::expected<void, ReadError> for_each_state_line(const std::filesystem::path& file,
                                                   const std::function<bool(std::string_view)>& line);

// A limit for the program's own state files (records, item stores, settings): far above what they
// hold, low enough that a wrong file cannot fill the memory.
inline constexpr std::uint64_t k_state_file_limit = std::uint64_t{256} << 20;

// The longest line `for_each_state_line` hands over.
inline constexpr std::size_t k_longest_state_line = std::size_t{64} << 20;

}  // namespace morvik::fs
