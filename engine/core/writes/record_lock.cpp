#include "engine/core/writes/record_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/writes/stamp_write.hpp"
#include "engine/core/writes/write_seam.hpp"
#include "platform/process.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t k_record_limit = 64 * 1024;
constexpr std::chrono::milliseconds k_claim_wait{15000};
constexpr std::chrono::milliseconds k_claim_poll{25};
constexpr std::int64_t k_claim_stale_ms = 30000;

std::error_code last_error() { return {errno, std::generic_category()}; }

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The entry `name` of `folder` (not following a link) is the file `mine` describes.
bool names_file(const HeldFolder& folder, const std::string& name, const struct stat& mine) {
  struct stat there {};
  return ::fstatat(folder.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(mine, there);
}

void write_all(int fd, std::string_view bytes, std::error_code& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = last_error();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The bytes left to read of `fd`; `expected` (its size, when known) is made room for at once, so a
// large file is not copied again each time the text outgrows its room.
std::expected<std::string, std::error_code> read_all(int fd, std::size_t expected = 0) {
  std::string out;
  out.reserve(expected);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string first_hex(std::string_view bytes, std::size_t n) { return crypto::sha256_hex(bytes).substr(0, n); }

std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string canonical_or_normal_text(const fs::path& path) {
  auto canonical = canonical_path(path);
  return text::lossy_utf8(canonical ? canonical->native() : normalize_path(path).native());
}

std::string lock_record_text(std::string_view nonce) {
  std::string out = "{\"at\":" + std::to_string(now_ms());
  if (!nonce.empty()) {
    out += ",\"nonce\":";
    push_json_string(out, nonce);
  }
  out += ",\"pid\":" + std::to_string(::getpid()) + "}";
  return out;
}

std::optional<double> number_member(const JsValue& record, std::string_view key) {
  const JsObject* object = record.object();
  const JsValue* value = object ? object->find(key) : nullptr;
  return value ? value->number() : std::nullopt;
}

const JsValue* member(const std::optional<JsValue>& record, std::string_view key) {
  if (!record) return nullptr;
  const JsObject* object = record->object();
  return object ? object->find(key) : nullptr;
}

bool same_nonce(const JsValue* a, const JsValue* b) {
  if (!a || !b) return false;
  return json_stringify(*a) == json_stringify(*b);
}

std::int64_t modified_ms(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::optional<std::int64_t> modified_ms(const HeldFolder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return modified_ms(st);
}

// The lock record of the file `name` of `folder`, read without following a link, as JSON; nothing
// when it cannot be read or parsed.
std::optional<JsValue> read_record_in(const HeldFolder& folder, const std::string& name) {
  platform::UniqueFd fd(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > k_record_limit)
    return std::nullopt;
  auto text = read_all(fd.get(), static_cast<std::size_t>(st.st_size));
  if (!text || text->size() > k_record_limit || !morvik::text::is_valid_utf8(*text)) return std::nullopt;
  return js_parse(*text);
}

std::string parent_text(const fs::path& path) { return text::lossy_utf8(path.parent_path().native()); }

LockRefusal unavailable(const fs::path& path, LockPlace place, const std::error_code& error) {
  const std::string where = parent_text(path) + " \u2014 " + std::string(io_error_code(error));
  if (place == LockPlace::temp_folder) {
    return {LockRefusalKind::unavailable,
            "Morvik could not create its short-lived write lock in the system temporary directory (" + where +
                "). Every correction takes one there for the few milliseconds of the write, so two writes cannot "
                "interleave; nothing was written and your record is untouched. Point TMPDIR (TEMP or TMP on "
                "Windows) at a directory this account can write to, or clear the one it names, and re-run."};
  }
  return {LockRefusalKind::unavailable,
          "Morvik could not create its short-lived write lock beside this repository (" + where +
              "). Every correction takes one there for the few milliseconds of the write, so two writes cannot "
              "interleave; nothing was written and your record is untouched. Make sure this account can write to "
              "the directory it names, and re-run."};
}

LockRefusal busy(const fs::path& path) {
  return {LockRefusalKind::busy, "another Morvik write is in progress in this repository (lock " +
                                     text::lossy_utf8(path.native()) +
                                     "). Nothing was written; re-run when it finishes."};
}

// ---- notes of what the engine leaves in the temporary folder ----
//
// The temporary folder may hold tens of thousands of entries, so the sweep never lists it. Before
// the engine creates a file there (a lock, a claim, or the side name one is moved to), it leaves a
// note "<pid>-<file name>" in a folder of its own beside them, and it removes the note once the
// file is gone; the folder goes with its last note. A run killed on the way leaves its notes, and
// the next sweep judges only the files they name.

std::string notes_name() { return "morvik-brain-notes-" + std::to_string(::geteuid()); }

// The notes folder of the held temporary folder `temp`, made when asked; only a real folder of this
// account that no one else may write to is used.
std::optional<HeldFolder> open_notes(const HeldFolder& temp, bool create) {
  const std::string name = notes_name();
  if (create) (void)temp.make_folder(name, 0700);  // there already, or refused: the look below decides
  auto notes = temp.below(name);
  if (!notes) return std::nullopt;
  struct stat st {};
  if (::fstat(notes->fd(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) return std::nullopt;
  return std::move(*notes);
}

// Whether notes can be kept in `temp`: the folder is absent or usable. A folder someone else placed
// under the name makes the sweep list the temporary folder instead.
bool notes_usable(const HeldFolder& temp) {
  struct stat st {};
  if (::fstatat(temp.fd(), notes_name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return open_notes(temp, false).has_value();
}

// Whether `folder` is the system temporary folder, whose files get notes (files elsewhere need none).
bool is_temp_folder(const HeldFolder& folder) { return folder.path().native() == system_temp_dir(); }

std::string note_name(pid_t pid, std::string_view file) { return std::to_string(pid) + "-" + std::string(file); }

// Leaves the note for the file `name` of `folder` before it is created there. A notes folder removed
// by another run between its creation and the note is made again.
void leave_note(const HeldFolder& folder, std::string_view name) {
  if (!is_temp_folder(folder)) return;
  const std::string note = note_name(::getpid(), name);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto notes = open_notes(folder, true);
    if (!notes) return;
    auto made = notes->create(note, 0600);
    if (made || made.error().value() == EEXIST) return;
    if (made.error().value() != ENOENT) return;
  }
}

// Removes a note, and the notes folder once it is empty.
void drop_note_named(const HeldFolder& temp, const std::string& note) {
  const auto notes = open_notes(temp, false);
  if (!notes) return;
  (void)notes->remove(note);
  (void)temp.remove_folder(notes_name());  // refused while other notes remain
}

void drop_note(const HeldFolder& folder, std::string_view name) {
  if (is_temp_folder(folder)) drop_note_named(folder, note_name(::getpid(), name));
}

// Renames `from` to `to` in `folder`, leaving a note for `to` first; the note stays only when the
// rename happened.
bool rename_noted(const HeldFolder& folder, const std::string& from, const std::string& to) {
  leave_note(folder, to);
  if (!folder.rename(from, to, Retry::no)) return true;
  drop_note(folder, to);
  return false;
}

bool lock_is_stale_in(const HeldFolder& folder, const std::string& name, const std::optional<JsValue>& first,
                      const LockTiming& timing) {
  // A lock is written whole before it takes its name, so an empty one is no run's.
  if (struct stat st{}; !first && ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(st.st_mode) && st.st_size == 0)
    return true;
  if (!first) {
    const auto modified = modified_ms(folder, name);
    return modified && now_ms() - *modified > timing.stale.count();
  }
  double at = number_member(*first, "at").value_or(0);
  if (!std::isfinite(at)) at = 0;
  const bool alive = is_owner_alive(member(first, "pid"));
  if (alive && static_cast<double>(now_ms()) - at <= static_cast<double>(timing.stale.count())) return false;
  const auto second = read_record_in(folder, name);
  return second && same_nonce(member(first, "nonce"), member(second, "nonce"));
}

// Moves the stale lock aside and deletes it; when what was moved is not the lock that was judged
// (its owner re-created it meanwhile) it is put back without overwriting anything. True when the
// stale lock is gone.
bool break_lock(const HeldFolder& folder, const std::string& name, const std::optional<JsValue>& judged) {
  const std::string side = name + ".stale-" + unique_temp_name();
  if (!rename_noted(folder, name, side)) return false;
  const auto moved = read_record_in(folder, side);
  bool same = false;
  if (!judged && !moved) {
    same = true;
  } else if (judged && moved) {
    const JsValue* a = member(judged, "nonce");
    const JsValue* b = member(moved, "nonce");
    same = (!a && !b) || same_nonce(a, b);
  }
  if (!same) (void)folder.link(side, name);
  (void)folder.remove(side);
  drop_note(folder, side);
  return same;
}

}  // namespace

bool lock_is_stale(const fs::path& path, const std::optional<JsValue>& first, const LockTiming& timing) {
  auto folder = HeldFolder::open(path.has_parent_path() ? path.parent_path() : fs::path("."));
  return folder && lock_is_stale_in(*folder, path.filename().native(), first, timing);
}

// ---- handles ----

HeldLock::HeldLock(int fd, HeldFolder folder, std::string name, std::string tag)
    : fd_(fd), folder_(std::move(folder)), name_(std::move(name)), tag_(std::move(tag)) {
  path_ = folder_.path() / name_;
}
HeldLock::~HeldLock() { release(); }
HeldLock::HeldLock(HeldLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      tag_(std::move(other.tag_)) {}
HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    tag_ = std::move(other.tag_);
  }
  return *this;
}

bool HeldLock::still_held() const {
  struct stat mine {};
  return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && names_file(folder_, name_, mine);
}

bool still_held(const RecordLocks& locks) { return locks.temp.still_held() && locks.repository.still_held(); }

void HeldLock::release() {
  if (fd_ < 0) return;
  struct stat mine {};
  const bool known = ::fstat(fd_, &mine) == 0;
  ::close(std::exchange(fd_, -1));
  // A lock broken as stale and since taken by another process is no longer ours to remove.
  if (!known || !names_file(folder_, name_, mine)) {
    drop_note(folder_, name_);
    return;
  }
  const std::string side = name_ + ".released-" + unique_temp_name();
  if (rename_noted(folder_, name_, side)) {
    if (!names_file(folder_, side, mine)) (void)folder_.link(side, name_);  // moved a successor's: put it back
    (void)folder_.remove(side);
    drop_note(folder_, side);
  } else if (names_file(folder_, name_, mine)) {
    (void)folder_.remove(name_);
  }
  drop_note(folder_, name_);
}

// ---- small functions ----

void sweep_abandoned_files_named(const HeldFolder& dir,
                                 const std::function<std::string(std::string_view name)>& writer_of) {
  const int listing = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return;
  }
  std::vector<std::string> gone;
  while (const dirent* e = ::readdir(entries)) {
    const std::string pid = writer_of(e->d_name);
    if (pid.empty()) continue;
    const JsValue writer(std::stod(pid));
    if (!is_owner_alive(&writer)) gone.emplace_back(e->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : gone) {
    mutation_point("unlink");
    (void)dir.remove(name);
  }
}

void sweep_abandoned_files(const HeldFolder& dir, std::string_view prefix) {
  sweep_abandoned_files_named(dir, [&](std::string_view name) {
    if (!name.starts_with(prefix)) return std::string();
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10) return std::string();
    if (rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) return std::string();
    return std::string(rest.substr(0, dash));
  });
}

std::string unique_temp_name() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1);
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Random bytes beside the process, clock and counter, so no other account can foresee a name.
  unsigned char random[16] = {};
  (void)::getrandom(random, sizeof random, 0);
  char address[32];
  std::snprintf(address, sizeof address, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&counter)));
  std::string seed = std::to_string(::getpid()) + ":" + std::to_string(ns < 0 ? 0 : ns) + ":" + std::to_string(n) +
                     ":" + address + ":";
  seed.append(reinterpret_cast<const char*>(random), sizeof random);
  return first_hex(seed, k_unique_temp_name_size);
}

std::string system_temp_dir() {
  std::string dir = "/tmp";
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      dir = value;
      break;
    }
  }
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string join_temp_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

std::optional<fs::path> find_git_common_dir(const fs::path& start) {
  fs::path folder = normalize_path(start);
  for (;;) {
    const fs::path dot_git = folder / ".git";
    std::error_code ec;
    const auto status = fs::status(dot_git, ec);
    if (fs::is_directory(status)) return dot_git;
    if (fs::is_regular_file(status)) {
      const auto text = morvik::fs::read_file(dot_git, k_record_limit);
      if (!text) return std::nullopt;
      std::optional<fs::path> git_dir;
      std::size_t at = 0;
      while (at <= text->size() && !git_dir) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        const std::string_view line = std::string_view(*text).substr(at, end - at);
        if (line.starts_with("gitdir:"))
          git_dir = normalize_path(folder / fs::path(std::string(js_trim(line.substr(7)))));
        at = end + 1;
      }
      if (!git_dir) return std::nullopt;
      const auto common = morvik::fs::read_file(*git_dir / "commondir", k_record_limit);
      if (!common) return git_dir;
      return normalize_path(*git_dir / fs::path(std::string(js_trim(*common))));
    }
    const fs::path parent = folder.parent_path();
    if (parent == folder || parent.empty()) return std::nullopt;
    folder = parent;
  }
}

std::string_view io_error_code(const std::error_code& error) {
  switch (error.value()) {
    case ENOENT:
      return "ENOENT";
    case EACCES:
      return "EACCES";
    case EPERM:
      return "EPERM";
    case ENOTDIR:
      return "ENOTDIR";
    case EROFS:
      return "EROFS";
    case ENOSPC:
    case EDQUOT:
      return "ENOSPC";
    case EBUSY:
    case ETXTBSY:
      return "EBUSY";
    default:
      return "unknown";
  }
}

bool is_owner_alive(const JsValue* pid) {
  const auto number = pid ? pid->number() : std::nullopt;
  if (!number) return false;
  const double value = *number;
  if (value != std::floor(value) || value <= 0 || value > 4294967295.0) return false;
  // No process of this system has an id beyond what pid_t holds.
  if (value > static_cast<double>(INT_MAX)) return false;
  const auto id = static_cast<pid_t>(value);
  if (id == ::getpid()) return true;
  return platform::process_exists(id);  // a process we may not signal is still a process
}

std::optional<JsValue> read_lock_record(const fs::path& path) {
  const auto text = morvik::fs::read_file(path, k_record_limit);
  if (!text || !morvik::text::is_valid_utf8(*text)) return std::nullopt;
  return js_parse(*text);
}

// ---- taking the locks ----

namespace {

// Takes `name` in `folder` exclusively with `record` in it from the first instant: the record is
// written whole to a side name of this run's own ("{name}.taking-{tag}") and given the name by a hard
// link, so no other run ever finds the file empty or cut short (and one found empty is no run's).
// The descriptor, or the error (EEXIST while another holds the name). Where the file system keeps no
// second names, the file is created at the name and written there.
std::expected<platform::UniqueFd, std::error_code> take_written(const HeldFolder& folder, const std::string& name,
                                                                std::string_view record) {
  const std::string side = name + ".taking-" + unique_temp_name();
  const auto drop_side = [&] {
    (void)folder.remove(side);
    drop_note(folder, side);
  };
  leave_note(folder, side);
  auto fd = folder.create(side, 0644);
  if (!fd) {
    drop_note(folder, side);
    return std::unexpected(fd.error());
  }
  std::error_code error;
  write_all(fd->get(), record, error);
  if (error) {
    drop_side();
    return std::unexpected(error);
  }
  const std::error_code linked = folder.link(side, name);
  drop_side();
  if (!linked) return fd;
  const int refused = linked.value();
  if (refused != EPERM && refused != EOPNOTSUPP && refused != ENOSYS) return std::unexpected(linked);
  auto in_place = folder.create(name, 0644);
  if (in_place) write_all(in_place->get(), record, error);
  return in_place;
}

// Whether this account may move the entry `st` of `folder` aside: it may write in the folder, and
// when the folder is sticky it owns the entry or the folder (or may act on any file).
bool may_move(const HeldFolder& folder, const struct stat& st) {
  if (::geteuid() == 0) return true;
  if (::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat here {};
  if (::fstat(folder.fd(), &here) != 0) return false;
  return (here.st_mode & S_ISVTX) == 0 || st.st_uid == ::geteuid() || here.st_uid == ::geteuid();
}

// The account owning the lock `name` of `folder` when it is another account's file this account
// may not break: no waiting changes it, so it is told at once.
std::optional<uid_t> held_by_another_account(const HeldFolder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (st.st_uid == ::geteuid() || may_move(folder, st)) return std::nullopt;
  return st.st_uid;
}

LockRefusal another_account(const fs::path& path, uid_t owner) {
  return {LockRefusalKind::unavailable,
          "Morvik's write lock " + text::lossy_utf8(path.native()) + " belongs to another account (user id " +
              std::to_string(owner) +
              "), and this account may not break it, so no brain write can be made in this repository while it "
              "stands. Nothing was written. Ask that account to remove it, or have it removed, and re-run."};
}

// Takes the lock `path` in its folder, `folder` as opened, held from here on.
std::expected<HeldLock, LockRefusal> take_lock_in(std::expected<HeldFolder, std::error_code> folder,
                                                  const fs::path& path, LockPlace place, const LockTiming& timing) {
  if (!folder) return std::unexpected(unavailable(path, place, folder.error()));
  const std::string name = path.filename().native();
  const std::string tag = unique_temp_name();
  const auto deadline = std::chrono::steady_clock::now() + timing.wait;
  leave_note(*folder, name);
  for (;;) {
    auto fd = take_written(*folder, name, lock_record_text(tag));
    if (fd) return HeldLock(fd->release(), std::move(*folder), name, tag);
    if (fd.error().value() != EEXIST) {
      drop_note(*folder, name);
      return std::unexpected(unavailable(path, place, fd.error()));
    }
    if (const auto owner = held_by_another_account(*folder, name)) {
      drop_note(*folder, name);
      return std::unexpected(another_account(path, *owner));
    }
    const auto record = read_record_in(*folder, name);
    if (lock_is_stale_in(*folder, name, record, timing) && break_lock(*folder, name, record)) continue;
    if (std::chrono::steady_clock::now() > deadline) {
      drop_note(*folder, name);
      return std::unexpected(busy(path));
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

// The folder the repository lock `lock` is taken in: reached from the repository's own folder when
// it lies inside it, a link on the way followed only while it stays inside, so a .git swapped for a
// link that leads out is never written in; else (the git folder a worktree's .git file names, or the
// temporary folder) opened by the path found.
std::expected<HeldFolder, std::error_code> lock_folder(const fs::path& repository, const fs::path& lock) {
  const fs::path folder = normalize_path(lock.parent_path());
  const fs::path relative = folder.lexically_relative(normalize_path(repository));
  if (relative.empty() || *relative.begin() == "..") return HeldFolder::open(folder);
  auto top = HeldFolder::open(repository);
  if (!top) return std::unexpected(top.error());
  return top->beneath(relative.native());
}

}  // namespace

std::expected<HeldLock, LockRefusal> acquire_lock_file(const fs::path& path, LockPlace place,
                                                       const LockTiming& timing) {
  return take_lock_in(HeldFolder::open(path.has_parent_path() ? path.parent_path() : fs::path(".")), path, place,
                      timing);
}

fs::path temp_lock_path(const fs::path& repository) {
  return join_temp_path(system_temp_dir(), "morvik-brain-lock-" + first_hex(canonical_or_normal_text(repository), 16));
}

fs::path repository_lock_path(const fs::path& repository) {
  if (const auto common = find_git_common_dir(repository)) return *common / "morvik-brain.lock";
  std::string identity;
  struct stat st {};
  if (::stat(repository.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    char text[64];
    std::snprintf(text, sizeof text, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    identity = text;
  } else {
    identity = text::lossy_utf8(normalize_path(repository).native());
  }
  return join_temp_path(system_temp_dir(), "morvik-brain-lock-id-" + first_hex(identity, 16));
}

namespace {

// Whether the lock file, claim or side file `name` in the folder `dir` is what a killed run left:
// the process its record names is gone, or, with no record to read, it is older than a claim may
// live. The record's text comes back in `judged` (empty when unreadable).
bool is_leftover(const HeldFolder& dir, const std::string& name, std::string& judged) {
  struct stat st {};
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  judged.clear();
  if (platform::UniqueFd fd(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)); fd) {
    if (auto bytes = read_all(fd.get()); bytes && bytes->size() <= k_record_limit) judged = std::move(*bytes);
  }
  const std::optional<JsValue> record =
      !judged.empty() && text::is_valid_utf8(judged) ? js_parse(judged) : std::optional<JsValue>();
  if (record && record->object()) return !is_owner_alive(member(record, "pid"));
  return now_ms() - modified_ms(st) > k_claim_stale_ms;
}

// Removes the lock or claim `name` from `folder` when it is still the file judged by `judged`: it is
// moved aside first, and when what was moved is not that file (its name was taken again meanwhile)
// it is put back without overwriting anything.
void remove_judged(const HeldFolder& folder, const std::string& name, const std::string& judged) {
  const std::string side = name + ".stale-" + unique_temp_name();
  if (!rename_noted(folder, name, side)) return;
  std::string moved;
  if (platform::UniqueFd fd(::openat(folder.fd(), side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)); fd)
    moved = read_all(fd.get()).value_or("");
  if (moved != judged) (void)folder.link(side, name);
  (void)folder.remove(side);
  drop_note(folder, side);
}

bool is_side_name(std::string_view name) {
  return name.find(".released-") != std::string_view::npos || name.find(".stale-") != std::string_view::npos ||
         name.find(".taking-") != std::string_view::npos;
}

// Removes the leftover `name` from `folder`: a side file outright, since only its own process ever
// reads it again; a lock or claim only while it is still the one judged.
void remove_leftover(const HeldFolder& folder, const std::string& name, const std::string& judged) {
  mutation_point("unlink");
  if (is_side_name(name))
    (void)folder.remove(name);
  else
    remove_judged(folder, name, judged);
}

constexpr std::string_view k_temp_lock_prefixes[] = {"morvik-brain-lock-", "morvik-swap-"};

bool is_temp_lock_name(std::string_view name) {
  return std::ranges::any_of(k_temp_lock_prefixes, [&](std::string_view p) { return name.starts_with(p); });
}

// In the temporary folder, the files that the notes of runs now gone name: each still a leftover
// goes with its note; a note whose file another process holds now goes alone; a note whose file
// cannot be judged yet (its record unreadable and young) stays for a later run.
void sweep_noted(const HeldFolder& temp) {
  const auto notes = open_notes(temp, false);
  if (!notes) return;
  std::vector<std::pair<std::string, std::string>> gone;  // note, file
  if (const int listing = ::openat(notes->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listing >= 0) {
    if (DIR* entries = ::fdopendir(listing)) {
      while (const dirent* e = ::readdir(entries)) {
        const std::string_view note = e->d_name;
        const std::size_t dash = note.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 10) continue;
        if (note.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) continue;
        const JsValue pid(std::stod(std::string(note.substr(0, dash))));
        if (!is_owner_alive(&pid)) gone.emplace_back(note, note.substr(dash + 1));
      }
      ::closedir(entries);
    } else {
      ::close(listing);
    }
  }
  std::string judged;
  for (const auto& [note, file] : gone) {
    struct stat st {};
    // Only a name of a lock, a claim or their side files is touched, whatever a note says.
    const bool present = is_temp_lock_name(file) && ::fstatat(temp.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(st.st_mode);
    if (present && is_leftover(temp, file, judged)) {
      remove_leftover(temp, file, judged);
    } else if (present && judged.empty()) {
      continue;
    }
    drop_note_named(temp, note);
  }
}

// In `dir`, listed, what killed runs left of the files named `lock_prefixes` (locks and claims) and
// of the side files a release or a takeover moves them to ("{name}.released-{tag}",
// "{name}.stale-{tag}"): each whose process is gone goes. For the folder beside the repository
// lock, and for the temporary folder when no notes can be kept there.
void sweep_lock_folder(const HeldFolder& dir, const std::vector<std::string>& lock_prefixes) {
  std::vector<std::string> names;
  if (const int listing = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listing >= 0) {
    if (DIR* entries = ::fdopendir(listing)) {
      while (const dirent* e = ::readdir(entries)) {
        const std::string_view name = e->d_name;
        if (std::ranges::any_of(lock_prefixes, [&](std::string_view p) { return name.starts_with(p); }))
          names.emplace_back(name);
      }
      ::closedir(entries);
    } else {
      ::close(listing);
    }
  }
  std::string judged;
  for (const std::string& name : names)
    if (is_leftover(dir, name, judged)) remove_leftover(dir, name, judged);
}

}  // namespace

void sweep_lock_leftovers(const RecordLocks& held) {
  const HeldFolder& temp = held.temp.folder();
  if (notes_usable(temp))
    sweep_noted(temp);
  else
    sweep_lock_folder(temp, {std::begin(k_temp_lock_prefixes), std::end(k_temp_lock_prefixes)});
  const HeldFolder& beside = held.repository.folder();
  if (!is_temp_folder(beside)) {
    const std::string name = held.repository.path().filename().native();
    sweep_lock_folder(beside, {name + ".released-", name + ".stale-", name + ".taking-"});
  }
}

std::expected<RecordLocks, LockRefusal> acquire_record_locks(const fs::path& repository, const LockTiming& timing) {
  auto temp = acquire_lock_file(temp_lock_path(repository), LockPlace::temp_folder, timing);
  if (!temp) return std::unexpected(std::move(temp.error()));
  const fs::path beside = repository_lock_path(repository);
  auto repo = take_lock_in(lock_folder(repository, beside), beside, LockPlace::repository, timing);
  if (!repo) return std::unexpected(std::move(repo.error()));  // `temp` is released on the way out
  RecordLocks held{std::move(*temp), std::move(*repo)};
  // Holding the pair, the run clears what killed runs left of the locks and claims.
  sweep_lock_leftovers(held);
  return held;
}

// ---- the guarded replace ----

fs::path swap_claim_path(const fs::path& folder, std::string_view name, std::string_view expected) {
  std::string seed = canonical_or_normal_text(folder);
  seed.push_back('\0');
  seed += name;
  seed.push_back('\0');
  seed += hex_to_bytes(crypto::sha256_hex(expected));
  return join_temp_path(system_temp_dir(), "morvik-swap-" + first_hex(seed, 32));
}

namespace {

// Whether the claim `name` of the temporary folder, which another writer holds, may be taken over:
// older than 30 s, or its owner (another process) is gone. A claim is written whole before it takes
// its name, so an empty one is no writer's and is taken over at once; any other unreadable claim
// counts by its file's age alone.
std::optional<bool> claim_abandoned(const HeldFolder& temp, const std::string& name) {
  const auto record = read_record_in(temp, name);
  double at = 0;
  double pid = 0;
  if (record) {
    at = number_member(*record, "at").value_or(0);
    pid = number_member(*record, "pid").value_or(0);
  } else {
    struct stat st {};
    if (::fstatat(temp.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode) && st.st_size == 0) return true;
    at = static_cast<double>(modified_ms(st));
  }
  if (!std::isfinite(at)) at = 0;
  if (static_cast<double>(now_ms()) - at > static_cast<double>(k_claim_stale_ms)) return true;
  if (pid > 0 && pid != static_cast<double>(::getpid())) {
    const JsValue owner(pid);
    return !is_owner_alive(&owner);
  }
  return false;
}

std::optional<std::string> read_target_text(const HeldFolder& dir, std::string_view name) {
  const int fd = ::openat(dir.fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  auto bytes = read_all(fd, static_cast<std::size_t>(st.st_size));
  ::close(fd);
  if (!bytes) return std::nullopt;
  // Text that is UTF-8 already is its own lossy form: kept as read instead of copied.
  if (text::is_valid_utf8(*bytes)) return std::move(*bytes);
  return text::lossy_utf8(*bytes);
}

// What a guarded replace works out from the text it expects before it may swap: the claim it takes
// and whether that text is UTF-8 (bytes read back can equal it only then).
struct Expectation {
  fs::path claim;
  bool utf8 = false;
};

Expectation expectation_of(const HeldFolder& dir, std::string_view name, std::string_view expected) {
  return {swap_claim_path(dir.path(), name, expected), text::is_valid_utf8(expected)};
}

// From this size on, the expectation is worked out on a thread of its own while the temporary file
// is written and flushed: the digest of a large text costs about as long as that write.
constexpr std::size_t k_expectation_beside = std::size_t{256} << 10;

// Whether the target holds exactly `expected` (`utf8` telling whether it is UTF-8), read as UTF-8
// with invalid sequences as U+FFFD. Its bytes are compared with `expected` as they are read, in
// pieces, without a copy of the file; only a target whose bytes differ is read whole, for bytes that
// are not UTF-8 may still read as that text.
bool target_holds(const HeldFolder& dir, std::string_view name, std::string_view expected, bool utf8) {
  const int fd = ::openat(dir.fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  bool same = static_cast<std::uint64_t>(st.st_size) == expected.size();
  std::size_t at = 0;
  char buffer[65536];
  while (same) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(n));
    same = piece.size() <= expected.size() - at && expected.substr(at, piece.size()) == piece;
    at += piece.size();
  }
  ::close(fd);
  // Bytes that are `expected` read as it only when it is UTF-8 itself.
  if (same && at == expected.size()) return utf8;
  const auto now = read_target_text(dir, name);
  return now && *now == expected;
}

}  // namespace

std::expected<GuardedOutcome, std::error_code> write_file_guarded(const HeldFolder& dir, std::string_view name,
                                                                  std::string_view content,
                                                                  const std::optional<std::string_view>& expected) {
  const std::string target(name);
  sweep_abandoned_files(dir, target + ".tmp-");
  const std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + unique_temp_name();
  const auto discard_temp = [&] {
    mutation_point("unlink");
    (void)dir.remove(temp);
  };
  SideWork<Expectation> worked_out;
  if (expected && expected->size() >= k_expectation_beside)
    worked_out = side_work(expectation_of, std::cref(dir), name, *expected);

  mode_t mode = 0644;
  struct stat existing {};
  if (::fstatat(dir.fd(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
  }
  mutation_point("write");
  auto created = dir.create(temp, 0600);
  if (!created) return std::unexpected(created.error());
  const int fd = created->release();
  std::error_code error;
  write_all(fd, content, error);
  if (!error && ::fchmod(fd, mode) != 0) error = last_error();
  if (!error) mutation_point("fsync");
  if (!error && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) {
    discard_temp();
    return std::unexpected(error);
  }

  const auto install = [&]() -> std::expected<GuardedOutcome, std::error_code> {
    mutation_point("rename");
    if (const std::error_code e = dir.rename(temp, target)) {
      discard_temp();
      return std::unexpected(e);
    }
    mutation_point("fsync");
    dir.flush();  // the rename itself survives a crash only once the folder is flushed
    return GuardedOutcome::written;
  };
  if (!expected) return install();

  const Expectation expectation = worked_out.valid() ? worked_out.get() : expectation_of(dir, name, *expected);
  auto claims = HeldFolder::open(expectation.claim.parent_path());
  if (!claims) {
    discard_temp();
    return std::unexpected(claims.error());
  }
  const std::string claim_name = expectation.claim.filename().native();
  const auto deadline = std::chrono::steady_clock::now() + k_claim_wait;
  leave_note(*claims, claim_name);
  for (;;) {
    auto claim_fd = take_written(*claims, claim_name, lock_record_text({}));
    if (claim_fd) {
      auto folder = claims->again();
      HeldLock claim(claim_fd->release(), folder ? std::move(*folder) : HeldFolder(), claim_name, {});
      if (!target_holds(dir, name, *expected, expectation.utf8)) {
        discard_temp();
        return GuardedOutcome::contended;
      }
      return install();
    }
    if (claim_fd.error().value() != EEXIST) {
      drop_note(*claims, claim_name);
      discard_temp();
      return std::unexpected(claim_fd.error());
    }
    if (const auto abandoned = claim_abandoned(*claims, claim_name); abandoned && *abandoned) {
      const std::string side = claim_name + ".stale-" + unique_temp_name();
      if (rename_noted(*claims, claim_name, side)) {
        (void)claims->remove(side);
        drop_note(*claims, side);
        continue;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      drop_note(*claims, claim_name);
      discard_temp();
      return GuardedOutcome::contended;
    }
    std::this_thread::sleep_for(k_claim_poll);
  }
}

// ---- versions and key paths ----

namespace {

// The fields of a version's core: "release", "v" and a "-" or "+" suffix are not part of it, so
// "v1.0.0" is 1.0.0 and not 0.0.0.
std::vector<double> version_numbers(const JsValue& value) {
  const std::string text = stamp_value_text(value);
  std::vector<double> numbers;
  std::size_t at = 0;
  for (;;) {
    const std::size_t dot = text.find('.', at);
    std::string_view piece = std::string_view(text).substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    piece = js_trim_start(piece);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
      negative = piece.front() == '-';
      piece.remove_prefix(1);
    }
    double number = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') break;
      number = number * 10 + (c - '0');
    }
    numbers.push_back(negative ? -number : number);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return numbers;
}

void walk_leaves(const JsValue& value, std::vector<std::string>& keys, std::vector<std::vector<std::string>>& out) {
  const JsObject* object = value.object();
  if (object && !object->empty()) {
    for (const JsEntry& entry : object->entries()) {
      keys.push_back(entry.key);
      walk_leaves(entry.value, keys, out);
      keys.pop_back();
    }
    return;
  }
  if (!keys.empty()) out.push_back(keys);
}

}  // namespace

int compare_versions(const JsValue& a, const JsValue& b) {
  const auto x = version_numbers(a);
  const auto y = version_numbers(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const double p = i < x.size() ? x[i] : 0;
    const double q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

std::vector<std::vector<std::string>> collect_leaf_key_paths(const JsValue& value) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> keys;
  walk_leaves(value, keys, out);
  return out;
}

}  // namespace morvik::engine
