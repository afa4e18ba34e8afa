#pragma once
// Writing a file whole: readers (and a crash at any moment) see either the old file or the new
// one, never a torn one. The bytes go to a temporary sibling whose name is unique to this write,
// are flushed to the disk, and the sibling is then renamed over the target. On any failure the
// target is left as it was and the sibling is removed.
//
// Safe from any thread. Two writes of one target never corrupt each other (each renames a whole
// file; the last rename wins), but callers that need "last write wins" in their own order
// serialise their writes of one file themselves.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvik::fs {

struct AtomicWriteOptions {
  // The temporary sibling's name: the target's name with its extension replaced by a mark unique to
  // the writer and this suffix (state.json → state.<mark>.part), or, with `keep_extension`, the
  // whole name followed by the mark and the suffix (state.json → state.json.<mark>.part).
  std::string_view temp_suffix = "part";
  bool keep_extension = false;
  // When not 0, the file's permission bits, whatever an older file had (0600 for a file open to its
  // owner alone); the temporary sibling has them from its first moment. Otherwise a new file gets
  // 0666 less the umask and an older file's bits are kept.
  unsigned mode = 0;
  // Whether the bytes reach the disk before the rename. Without it a crash may leave the target
  // empty or cut short, though never a mix of old and new bytes while the system runs: only for a
  // best-effort record whose readers take any unreadable form of it as no record at all.
  bool flush = true;
};

struct AtomicWriteError {
  enum class Step {
    no_folder,        // the target names no file inside a folder (empty, or a root)
    make_folder,      // the target's folder could not be made; `path` is the folder
    write_temporary,  // the temporary sibling could not be written; `path` is the sibling
    replace,          // the sibling could not be renamed over the target; `path` is the target
  };
  Step step;
  std::filesystem::path path;
  std::error_code error;

  // The failure as one sentence naming the place: "a file needs a folder", "{folder} could not be
  // made ({error}).", or "{file} could not be written ({error})." (the sibling or the target).
  std::string sentence() const;
};

// Writes `bytes` as the whole content of `target`, making missing folders first. A target that
// already exists keeps its permission bits unless `options.mode` says otherwise. A link at the
// target's name is replaced, never followed; below an own folder, a link standing for a folder on
// the way refuses the write (`write_temporary`, naming the target, with `link_on_the_way()`).
std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                        const AtomicWriteOptions& options = {});

// The same with the content given in pieces, written one after the other as they stand (the
// caller need not join them first); the file holds their bytes in order.
std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                        std::span<const std::string_view> pieces,
                                                        const AtomicWriteOptions& options = {});

// The same for the file `name` (a plain name) in the folder open as the descriptor `folder` (O_PATH
// is enough), for a writer that has made sure where the folder lies and must not look it up again
// by its path. No folder is made. `shown` is the file's path as errors name it.
std::expected<void, AtomicWriteError> write_file_atomic_at(int folder, const std::filesystem::path& name,
                                                           const std::filesystem::path& shown, std::string_view bytes,
                                                           const AtomicWriteOptions& options = {});

// A temporary sibling of `target` named as `write_file_atomic` names its own, unique to this
// process and this call, for work that puts a whole file or folder in place by renaming it.
std::filesystem::path temporary_sibling(const std::filesystem::path& target, const AtomicWriteOptions& options = {});

// What a writer leaves as its temporary sibling.
enum class Leftover {
  file,    // a regular file
  folder,  // a folder, removed with everything in it
};

// Removes the temporary siblings that writes of `target` with `options` left when their process
// ended mid-write: those whose writer mark names a process that is gone (not this one, and not
// running). Nothing else is touched: not the sibling of a writer that still runs, not a link, not
// an entry of the other kind, not any other name. Answers what was removed. Meant for start-up, or
// for just before `target` is written.
std::vector<std::filesystem::path> remove_abandoned_siblings(const std::filesystem::path& target,
                                                             const AtomicWriteOptions& options = {},
                                                             Leftover kind = Leftover::file);

// The same for every file of `folder` written with one of `suffixes` as its temporary suffix: each
// regular file named "{name}.{pid}-{count}.{suffix}" whose writer is gone is removed, for a folder
// whose files have names of their own (one per project, per report, per record).
std::vector<std::filesystem::path> remove_abandoned_siblings_in(const std::filesystem::path& folder,
                                                                std::span<const std::string_view> suffixes);

}  // namespace morvik::fs
