#pragma once
// The one transaction through which the engine changes a file a person may own: read the raw bytes,
// refuse what cannot be given back exactly, ask the writer for the new text, write a candidate
// beside the target and read it back, make sure the target has not moved meanwhile, rename the
// candidate over it, read the result back, and put the prior bytes back when the result is wrong.
// Every ending is one state of the write-outcome table; the result is the only thing a caller may
// narrate the write from.
//
// Paths are reached from the repository's folder descriptor and never through a link
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, then renameat in the folder opened once), so
// a parent swapped for a link after planning cannot redirect the write.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "engine/core/writes/governed_write.hpp"

namespace morvik::engine {

// What the writer decides for the decoded text of the target.
struct WriteNew {
  std::string text;
  // The only bytes of the prior file the writer may change, as byte offsets into it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
};
struct WriteUnchanged {};
struct WriteRefuse {
  std::optional<std::string> detail;
};
struct WriteNoDecision {};
struct WriteNoContents {};
using WriteDecision = std::variant<WriteNoDecision, WriteNew, WriteUnchanged, WriteRefuse, WriteNoContents>;

// Called at most once with the decoded text (none when the target is absent). It must not touch the
// file system; an unexpected value is the writer's failure sentence.
using DecideWrite = std::function<std::expected<WriteDecision, std::string>(const std::optional<std::string>& text)>;

// A check over persisted bytes: a problem sentence, nothing when the claim holds, or the check's own
// failure as an unexpected value.
using Postcondition = std::function<std::expected<std::optional<std::string>, std::string>(std::string_view bytes)>;
// The check's answer over `bytes`; a check that fails itself is the problem "the postcondition
// itself could not be evaluated ({its error})".
std::optional<std::string> evaluate_postcondition(const Postcondition& check, std::string_view bytes);

// The folders of a run of writes whose flush after each rename is put off until the run is done:
// each folder is flushed once, however many files were renamed in it, so the journal commits the
// run's renames together. A kill loses nothing either way (a rename is whole the moment it
// returns); a power failure before the flush can undo only renames since the run began, each leaving
// its file whole with its old bytes.
class FolderFlushes {
 public:
  FolderFlushes() = default;
  FolderFlushes(const FolderFlushes&) = delete;
  FolderFlushes& operator=(const FolderFlushes&) = delete;
  ~FolderFlushes() { flush(); }

  // Keeps a descriptor of the open folder `folder` until the flush; one already kept is not kept twice.
  void add(int folder);
  // Flushes each folder kept, once, and lets them go.
  void flush();

 private:
  struct Kept {
    dev_t device;
    ino_t inode;
    int fd;
  };
  std::vector<Kept> folders_;
};

struct GovernedWriteOptions {
  std::string custody;
  std::string write_class;
  Postcondition postcondition;  // empty when none is declared
  bool dry_run = false;
  // Asked right before the rename: false when the caller no longer holds its lock, which ends the
  // write as a concurrent change. Empty when the caller holds none.
  std::function<bool()> still_owned;
  // Where the folder's flush after the rename is put off to; none flushes it at once.
  FolderFlushes* folder_flushes = nullptr;
};

// Writes `relative` (a relative path without "..") under the folder `root`. Never fails as a call.
GovernedWriteResult governed_write_file(const std::filesystem::path& root, const std::filesystem::path& relative,
                                        const DecideWrite& decide, const GovernedWriteOptions& options);

// What reading one file under `root` found: its bytes, absence (nothing there, or a folder on the way
// missing or a file), or a failure with its Node-style code. Opened without blocking and without
// following a link, checked regular with fstat, read to at most 16 MiB: a folder is "EISDIR", a link
// "ELOOP", a named pipe, socket or device "EINVAL", a larger file "EFBIG".
struct RegularFileRead {
  enum class State { read, absent, failed } state = State::absent;
  std::string bytes;
  std::string code;
};
RegularFileRead read_regular_file(const std::filesystem::path& root, const std::filesystem::path& relative);

// Evidence of a set of bytes (present, size, SHA-256), or of no file.
WriteEvidence evidence_of(const std::optional<std::string>& bytes);

// The current time in milliseconds since 1970, in base 36 with lower-case digits.
std::string base36_millis_now();

// The Node-style code of a failed file operation: "EISDIR" (the path is a folder), "ENOENT" (not
// found), "EPERM" (permission denied), "ENOTDIR" (a part of the path is not a folder), otherwise
// "unknown".
std::string node_error_code(int error);

// Files larger than this are not read by the governed writers and the surface readers.
inline constexpr std::uint64_t k_governed_read_limit = std::uint64_t{16} << 20;

}  // namespace morvik::engine
