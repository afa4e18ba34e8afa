#pragma once
// The brain lock and the guarded file replace. A governed write of the ledger or of the managed
// surfaces holds two short-lived lock files (one in the system temporary folder keyed by the
// repository's canonical path, one beside the repository's git data) and installs its file with
// `write_file_guarded`, which refuses to replace content that changed since the writer read it.
// The locks exclude processes, not threads; the kit's Node engine takes files of the same names,
// records and timing, so both engines exclude each other.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/core/js/js_value.hpp"
#include "engine/core/writes/held_folder.hpp"

namespace morvik::engine {

// How a write waits for a held lock; every caller passes the defaults.
struct LockTiming {
  std::chrono::milliseconds wait{15000};
  std::chrono::milliseconds poll{25};
  std::chrono::milliseconds stale{30000};
};

// A held lock file or swap claim: open while held, released once when dropped. It is held in the
// folder it was taken in, and everything done to it later is done through that folder, whatever its
// path names meanwhile. Release renames the file to "<name>.released-<tag>" and deletes it, but only
// while the name still names the file this holder created (compared by device and inode), so a
// holder whose lock was broken as stale never removes its successor's lock. Errors are ignored.
class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(int fd, HeldFolder folder, std::string name, std::string tag);
  ~HeldLock();
  HeldLock(HeldLock&& other) noexcept;
  HeldLock& operator=(HeldLock&& other) noexcept;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Held, and its name in its folder still names the file this holder created: a lock broken as
  // stale and taken by another writer is no longer ours.
  bool still_held() const;
  // The lock's path, for messages only.
  const std::filesystem::path& path() const { return path_; }
  const std::string& tag() const { return tag_; }
  // The folder the lock is held in.
  const HeldFolder& folder() const { return folder_; }
  void release();

 private:
  int fd_ = -1;
  HeldFolder folder_;
  std::string name_;
  std::filesystem::path path_;
  std::string tag_;
};

// The pair a governed write holds: the temporary-folder lock, then the repository lock.
struct RecordLocks {
  HeldLock temp;
  HeldLock repository;
};

// Both locks still ours.
bool still_held(const RecordLocks& locks);

enum class LockRefusalKind { busy, unavailable };
struct LockRefusal {
  LockRefusalKind kind = LockRefusalKind::busy;
  std::string sentence;
};

// Takes both locks for the repository folder: waits up to `timing.wait`, polling, breaks a lock
// only when its owner is gone or it is older than `timing.stale` (and its record still carries the
// nonce it was judged by), and refuses otherwise. A refusal leaves no lock behind.
std::expected<RecordLocks, LockRefusal> acquire_record_locks(const std::filesystem::path& repository,
                                                             const LockTiming& timing);

// Removes what runs killed part-way left of the locks and claims: in the temporary folder, the brain
// locks, swap claims and their side files that this engine's runs noted before creating them, when
// the run is gone and the file's recorded process too (or, unreadable, it is older than 30 s);
// beside the repository lock, its side files of the same kind. What a living process holds stays.
// The notes live in a folder of their own in the temporary folder ("morvik-brain-notes-<uid>",
// removed with its last note), so the temporary folder itself is never listed, unless that folder
// is not this account's alone. Beside the repository lock, the folder it is held in is swept, never
// what its path names now. `acquire_record_locks` runs it once it holds the pair.
void sweep_lock_leftovers(const RecordLocks& held);

// The lock paths for the repository folder (exposed for tests and messages).
std::filesystem::path temp_lock_path(const std::filesystem::path& repository);
std::filesystem::path repository_lock_path(const std::filesystem::path& repository);

// Whether the lock at `path`, whose record read `first` (nothing when unreadable), may be broken:
// its owner is gone or it is older than `timing.stale`, and a second reading carries the same
// nonce; an empty lock is no run's (each is written whole before it takes its name) and may be
// broken at once; any other unreadable record counts by the file's age alone.
bool lock_is_stale(const std::filesystem::path& path, const std::optional<JsValue>& first, const LockTiming& timing);

// Takes one lock file; `place` chooses the refusal sentence of an unavailable lock.
enum class LockPlace { temp_folder, repository };
std::expected<HeldLock, LockRefusal> acquire_lock_file(const std::filesystem::path& path, LockPlace place,
                                                       const LockTiming& timing);

// ---- the guarded file replace ----

enum class GuardedOutcome { written, contended };

// Installs `content` as the file `name` in the held folder `dir`: written to an exclusive temporary
// sibling with an unpredictable name (never through a link), flushed, renamed over the target, and
// the folder flushed. With `expected`, the target is replaced only while it still holds exactly that
// text (read as UTF-8, invalid sequences as U+FFFD), under a swap claim in the temporary folder that
// serialises every writer planning against the same content; otherwise the answer is contended and
// nothing changed. An I/O error leaves the target untouched and the temporary file removed.
std::expected<GuardedOutcome, std::error_code> write_file_guarded(const HeldFolder& dir, std::string_view name,
                                                                  std::string_view content,
                                                                  const std::optional<std::string_view>& expected);

// The claim a guarded replace of `name` in the folder `folder` takes when it expects `expected`.
std::filesystem::path swap_claim_path(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view expected);

// ---- small functions shared by the writers ----

// How many characters `unique_temp_name` answers.
inline constexpr std::size_t k_unique_temp_name_size = 24;
// `k_unique_temp_name_size` lower-case hexadecimal characters, different on every call in every
// process.
std::string unique_temp_name();
// TMPDIR, else TEMP, else TMP (each when not empty), else "/tmp"; one trailing "/" removed.
std::string system_temp_dir();
// `folder` and `name` joined by one "/".
std::string join_temp_path(std::string_view folder, std::string_view name);
// The git common directory of the repository holding `folder` (the main git directory for a
// linked worktree), or nothing when no git data is found on the way up.
std::optional<std::filesystem::path> find_git_common_dir(const std::filesystem::path& folder);
// "ENOENT", "EACCES", "EPERM", "ENOTDIR", "EROFS", "ENOSPC", "EBUSY" or "unknown".
std::string_view io_error_code(const std::error_code& error);
// Whether the process a lock record names may still be running: not a number, not a whole number
// in 1..2^32-1, or no such process: no; this process, a live one, or any doubt: yes.
bool is_owner_alive(const JsValue* pid);
// Removes the files in the folder `dir` named `prefix`, a process id, "-" and anything, whose process
// is gone: candidates and temporary files a killed writer left behind. Errors are ignored.
void sweep_abandoned_files(const HeldFolder& dir, std::string_view prefix);
// The same for the entries from whose name `writer_of` reads a writer's process id (empty for a
// name that is not a writer's); a link is removed, never followed.
void sweep_abandoned_files_named(const HeldFolder& dir,
                                 const std::function<std::string(std::string_view name)>& writer_of);
// The lock record of a lock file or claim as JSON, or nothing when it cannot be read or parsed.
std::optional<JsValue> read_lock_record(const std::filesystem::path& path);

// Compares two version values number by number ("1.10" > "1.9", "1.2" == "1.2.0"); -1, 0 or 1.
int compare_versions(const JsValue& a, const JsValue& b);
// Every path of keys from the root of `value` to a leaf (an empty object counts as a leaf).
std::vector<std::vector<std::string>> collect_leaf_key_paths(const JsValue& value);

}  // namespace morvik::engine
