/*
 * Gives extension programs three file operations: reading a file, writing one and listing a
 * folder, in either the extension's data folder or a repository. Each call turns its arguments
 * into a Place, checks the grant, normalizes the path and finds the base folder, and only then
 * touches the disk. From there on, paths are opened relative to an open descriptor of the base
 * through platform::open_beneath, so that a link cannot lead out of it. Reads and writes must
 * match a grant pattern as a whole path, while a listing filters its entries instead. Refusals and
 * system errors come back through fail_with as answers for the program.
 */
#include "extensions-host/files_functions.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <vector>

#include "common/text/join.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "extensions-host/project_functions.hpp"
#include "extensions-model/spawn_rule.hpp"
#include "platform/beneath.hpp"

namespace morvik::extensions {
namespace {

using wasm::component::Value;

// The `file-place` a program names.
struct Place {
  std::optional<std::string> repository;  // none for the data folder
  std::string path;
};

// The first member is a case: index 0 carries the repository's name, any other index means the
// data folder. The second member is the path, still as the program wrote it; nothing is checked
// here.
Place place_of(const Value& v) {
  const auto& members = v.as_members();
  const auto& root = members.at(0).as_case();
  Place place;
  if (root.index == 0) place.repository = root.payload.at(0).as_text();
  place.path = members.at(1).as_text();
  return place;
}

// A place's base folder, the prefix its grant patterns carry, and its normalized path.
struct Scoped {
  // The three belong together: `rel` is relative to `base`, and only patterns that begin with
  // `prefix` may be held against it.
  std::filesystem::path base;
  std::string prefix;
  std::string rel;
};

// Expects `rel` to be normalized already and does not look at the grant. list_folder calls it
// directly for that reason, while reads and writes go through resolve_file_place.
std::expected<Scoped, HostError> base_of(const ProgramState& state, const Place& place, std::string rel) {
  if (!place.repository) return Scoped{state.folder / "data", "data:", std::move(rel)};
  auto folder = repository_folder(state.host, *place.repository);
  if (!folder) return std::unexpected(folder.error());
  return Scoped{std::move(*folder), "project:", std::move(rel)};
}

// Holds a read or a write against the grant's patterns: a pattern that is exactly the prefix takes
// the whole scope, any other must match the whole normalized path.
std::expected<Scoped, HostError> resolve_file_place(const ProgramState& state, const Place& place,
                                                    const std::vector<std::string>& patterns, std::string_view word) {
  // Normalizing comes before matching, so the patterns see the same path that is opened later;
  // otherwise "a/./b" and "a/b" could be judged differently.
  auto rel = normalize_scoped_path(place.path);
  if (!rel)
    return std::unexpected(HostError{ErrorCause::outside_scope,
                                     "\"" + place.path + "\" leaves its folder; a path is relative, with no .."});
  auto scoped = base_of(state, place, std::move(*rel));
  if (!scoped) return scoped;
  for (const auto& pattern : patterns) {
    // Patterns for the other kind of place are passed over, so "data:notes.txt" never opens
    // notes.txt in a repository.
    if (!pattern.starts_with(scoped->prefix)) continue;
    const std::string_view text = std::string_view(pattern).substr(scoped->prefix.size());
    // "data:" leaves an empty text and takes everything in the data folder; "data:notes.txt"
    // leaves "notes.txt", which has to match the whole of `rel`.
    if (text.empty() || argument_glob_match(text, scoped->rel)) return scoped;
  }
  return std::unexpected(
      HostError{ErrorCause::outside_scope, scoped->prefix + scoped->rel + " is outside the " + std::string(word) + " " +
                                               state.name + " was granted (" + text::join(patterns, ", ") + ")."});
}

HostError leads_outside(const std::string& rel) {
  return {ErrorCause::outside_scope, rel + " leads outside the folder"};
}

// Rounds down: 1,572,864 bytes give "1", and anything below 1,048,576 gives "0".
std::string whole_mib(std::uint64_t bytes) { return std::to_string(bytes / 1'048'576); }

// Bytes read into the host's own memory, when no program's call is under way.
struct HostBytes {
  Value::Bytes bytes;
  std::uint8_t* data() { return bytes.data(); }
  std::size_t capacity() const { return bytes.size(); }
  // The count of bytes already read goes unused, because resize keeps the contents itself. The
  // storage may move, so a pointer from data() is stale after this.
  std::expected<void, std::string> grow(std::size_t capacity, std::size_t) {
    bytes.resize(capacity);
    return {};
  }
  // Cuts off the unused end and moves the bytes out, so it is the last call a buffer can serve.
  Value value(std::size_t length) {
    bytes.resize(length);
    return Value::bytes(std::move(bytes));
  }
};

// Reads `fd` to its end into `buffer`, which has room for the size the file had when it was asked.
// The file may have changed since: it grows the buffer when the file did, and stops one byte past
// `limit`.
template <class Buffer>
HostAnswer read_to_end(int fd, Buffer& buffer, std::uint64_t limit, const HostError& too_large,
                       const std::function<HostAnswer(const std::error_code&)>& cannot_read) {
  std::size_t have = 0;
  while (true) {
    // A full buffer does not yet mean the end of the file. The first buffer has one spare byte, so
    // an unchanged 100-byte file fills 100 of 101 and the next read returns 0, with no growing at
    // all.
    if (have == buffer.capacity()) {
      if (have > limit) return fail_with(too_large);
      // Roughly doubles, but never beyond limit + 1: with 101 bytes read and a limit of 1,000,000
      // the next capacity is 4298. The one byte past the limit is what tells a file that is too
      // large from one that just fits.
      const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, have * 2 + 4096));
      if (auto ok = buffer.grow(more, have); !ok) return std::unexpected(ok.error());
    }
    const ssize_t n = ::read(fd, buffer.data() + have, buffer.capacity() - have);
    // A signal interrupted the read before any byte arrived, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read({errno, std::generic_category()});
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Needed besides the check in the loop: the file may have ended with the byte past the limit in
  // the buffer.
  if (have > limit) return fail_with(too_large);
  return succeed(buffer.value(have));
}

HostAnswer read_file(const ProgramState& state, const Place& place) {
  if (!state.grants.fs_read) return fail_with(not_granted(state, "fs:read"));
  auto at = resolve_file_place(state, place, state.grants.fs_read->paths, "fs:read");
  if (!at) return fail_with(at.error());
  const std::string& rel = at->rel;
  const HostError missing{ErrorCause::not_found, "There is no file " + rel + "."};
  const auto cannot_read = [&](const std::error_code& e) {
    return fail_with({ErrorCause::failed, rel + " could not be read (" + text::os_error_text(e) + ")."});
  };
  auto folder = platform::open_folder(at->base);
  if (!folder) return fail_with(missing);
  // O_PATH only locates the file and does not open it for reading, so a pipe or device of that
  // name can be told apart by fstat without waiting on it or setting it off.
  auto file = platform::open_beneath(*folder, rel, O_PATH);
  if (!file) return fail_with(platform::leads_out(file.error()) ? leads_outside(rel) : missing);
  struct stat info {};
  // Folders, pipes and devices are reported just like a file that is not there.
  if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail_with(missing);
  const std::uint64_t limit = state.limits.answer_bytes;
  const HostError too_large{ErrorCause::too_large, rel + " is larger than " + whole_mib(limit) + " MiB."};
  // Refuses by the size on disk before any memory is set aside; read_to_end applies the limit
  // again to the bytes that really arrive.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return fail_with(too_large);
  // Goes from the descriptor already checked and not from the path, so a file swapped in under the
  // same name meanwhile is not what gets read.
  auto readable = platform::reopen_regular_for_reading(*file);
  if (!readable) return cannot_read(readable.error());
  // The bytes go straight into the calling program's memory when there is one (and the most that
  // is read can be addressed in it).
  const auto room = static_cast<std::size_t>(info.st_size) + 1;
  // With the limit below 0xffffffff, `room` is at most limit + 1 and so fits 32 bits without being
  // cut. An empty optional falls through to the host's own buffer, while an error inside it ends
  // the call.
  if (auto caller = limit < 0xffffffffu ? wasm::component::abi::CallerBytes::open(static_cast<std::uint32_t>(room))
                                        : std::nullopt) {
    if (!*caller) return std::unexpected(caller->error());
    return read_to_end(readable->get(), **caller, limit, too_large, cannot_read);
  }
  HostBytes buffer{Value::Bytes(room)};
  return read_to_end(readable->get(), buffer, limit, too_large, cannot_read);
}

// The name of a temporary sibling no other writer of this process or another one uses.
std::string temporary_name(std::string_view leaf) {
  // The process id keeps processes apart and the atomic counter the threads within one: the third
  // name made by process 812 for notes.txt is ".notes.txt.812-3.part".
  static std::atomic<std::uint64_t> counter{0};
  return "." + std::string(leaf) + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
}

// Makes the folders of `parent` beneath `folder`, one part at a time, never through a link that
// leads out: the open folder of `parent`.
std::expected<platform::UniqueFd, std::error_code> make_folders_beneath(const platform::UniqueFd& folder,
                                                                        std::string_view parent) {
  std::string made;
  for (std::size_t start = 0; start < parent.size();) {
    const std::size_t end = std::min(parent.find('/', start), parent.size());
    // Opened afresh from `folder` for every part, so each step is checked to lie beneath it. For
    // "a/b" this opens the base and makes a, then opens a and makes b.
    auto above = platform::open_beneath(folder, made, O_PATH | O_DIRECTORY);
    if (!above) return std::unexpected(above.error());
    const std::string part(parent.substr(start, end - start));
    // A part that already exists is fine. If it is a file and not a folder, the next open with
    // O_DIRECTORY fails and reports it.
    if (::mkdirat(above->get(), part.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(std::error_code(errno, std::generic_category()));
    made += (made.empty() ? "" : "/") + part;
    start = end + 1;
  }
  // With an empty `parent` the loop does not run, and this opens the base folder itself.
  return platform::open_beneath(folder, made, O_PATH | O_DIRECTORY);
}

// Writes `contents` to a temporary sibling of `leaf` in the open folder `at` and renames it over
// `leaf`; a file already there keeps its permission bits.
std::expected<void, std::error_code> replace_file(const platform::UniqueFd& at, const std::string& leaf,
                                                  const Value::Bytes& contents) {
  const auto error = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  const std::string temporary = temporary_name(leaf);
  // O_EXCL makes the open fail if the name is already taken, a link included, so nothing that
  // exists is written through or cut short. 0666 is narrowed by the process's umask.
  platform::UniqueFd out(
      ::openat(at.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return error();
  // Takes the error number by value, since unlinkat may overwrite errno before the error is built.
  const auto give_up = [&](int code) {
    ::unlinkat(at.get(), temporary.c_str(), 0);
    return std::unexpected(std::error_code(code, std::generic_category()));
  };
  struct stat before {};
  // A link at `leaf` is not followed: its target's bits are not copied, and the rename below
  // replaces the link itself.
  if (::fstatat(at.get(), leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(before.st_mode))
    (void)::fchmod(out.get(), before.st_mode & 07777);
  std::size_t done = 0;
  while (done < contents.size()) {
    // write may take only part of what it is given, so the loop goes on from `done`; empty
    // contents skip it and leave an empty file.
    const ssize_t n = ::write(out.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(errno);
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that the name does not come to stand for contents that have not
  // reached the disk. Until the rename, readers see the old file whole.
  if (::fsync(out.get()) != 0) return give_up(errno);
  if (::renameat(at.get(), temporary.c_str(), at.get(), leaf.c_str()) != 0) return give_up(errno);
  return {};
}

HostAnswer write_file(const ProgramState& state, const Place& place, const Value::Bytes& contents) {
  if (!state.grants.fs_write) return fail_with(not_granted(state, "fs:write"));
  auto at = resolve_file_place(state, place, state.grants.fs_write->paths, "fs:write");
  if (!at) return fail_with(at.error());
  const std::string& rel = at->rel;
  // Paths such as "" or "." normalize to nothing and would name the base folder itself.
  if (rel.empty()) return fail_with({ErrorCause::refused, "A file needs a name."});
  const std::uint64_t limit = state.limits.answer_bytes;
  if (contents.size() > limit)
    return fail_with({ErrorCause::too_large, "What it would write is larger than " + whole_mib(limit) + " MiB."});
  // Asked before anything is created, so a refused write leaves no folders behind. The data folder
  // has no such check.
  if (place.repository) {
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    if (auto writer = (*host)->services().folder_writer(at->base))
      return fail_with(
          {ErrorCause::refused, *writer + " is writing in " + *place.repository + "; one writer at a time there."});
  }
  // Shared by three steps: making the data folder, opening the base and making the folders above
  // the file.
  const auto folder_not_made = [&](const std::error_code& e) {
    return fail_with({ErrorCause::failed, rel + "'s folder could not be made (" + text::os_error_text(e) + ")."});
  };
  // The data folder is made on the first write; a repository's folder must be there.
  if (std::error_code made; !place.repository && !std::filesystem::create_directories(at->base, made) && made)
    return folder_not_made(made);
  auto folder = platform::open_folder(at->base);
  if (!folder) return folder_not_made(folder.error());
  const std::size_t slash = rel.rfind('/');
  // "notes/a.txt" splits into "notes" and "a.txt"; a path without a slash has an empty parent and
  // goes straight into the base.
  const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
  auto parent_folder = make_folders_beneath(*folder, parent);
  if (!parent_folder)
    return platform::leads_out(parent_folder.error()) ? fail_with(leads_outside(rel))
                                                      : folder_not_made(parent_folder.error());
  if (auto written = replace_file(*parent_folder, leaf, contents); !written)
    return fail_with(
        {ErrorCause::failed, rel + " could not be written (" + text::os_error_text(written.error()) + ")."});
  return succeed();
}

// Whether an entry of a listed folder is shown: a file when a pattern reaches it, a folder also
// when a pattern points inside it or may reach any depth.
bool listed(const std::vector<std::string>& patterns, const std::string& rel, bool folder) {
  for (const auto& p : patterns) {
    if (p.empty() || argument_glob_match(p, rel)) return true;
    // Lets a program find its way down to what it may read. For the pattern "src/a.txt" the folder
    // "src" is shown because a slash follows it in the pattern; for "srcs/a.txt" it is not.
    if (folder &&
        (p.find("**") != std::string::npos || (p.size() > rel.size() && p.starts_with(rel) && p[rel.size()] == '/')))
      return true;
  }
  return false;
}

HostAnswer list_folder(const ProgramState& state, const Place& place) {
  if (!state.grants.fs_read) return fail_with(not_granted(state, "fs:read"));
  auto rel = normalize_scoped_path(place.path);
  if (!rel) return fail_with({ErrorCause::outside_scope, "\"" + place.path + "\" leaves its folder."});
  auto at = base_of(state, place, std::move(*rel));
  if (!at) return fail_with(at.error());
  // Patterns of this kind of place with the prefix cut off. An empty one, from a bare prefix, is
  // kept and shows every entry.
  std::vector<std::string> scoped;
  for (const auto& pattern : state.grants.fs_read->paths) {
    if (pattern.starts_with(at->prefix)) scoped.push_back(pattern.substr(at->prefix.size()));
  }
  // The folder itself is not matched against the patterns. With at least one pattern for this
  // place the listing goes ahead, and a folder where nothing matches gives an empty list.
  if (scoped.empty())
    return fail_with({ErrorCause::outside_scope, state.name + " was not granted fs:read in " + at->prefix + "."});
  const std::string& n = at->rel;
  const HostError missing{ErrorCause::not_found, "There is no folder " + n + "."};
  auto base = platform::open_folder(at->base);
  if (!base) return fail_with(missing);
  auto folder = platform::open_beneath(*base, n, O_RDONLY | O_DIRECTORY);
  if (!folder) {
    const auto& e = folder.error();
    if (platform::leads_out(e)) return fail_with(leads_outside(n));
    if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) return fail_with(missing);
    return fail_with({ErrorCause::failed, n + " could not be read (" + text::os_error_text(e) + ")."});
  }
  // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
  // `folder` open, and the loop still needs it to look at the entries.
  const int listing = ::dup(folder->get());
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    // Saved before close, which may change errno; it comes from dup or fdopendir, whichever
    // failed.
    const std::error_code e(errno, std::generic_category());
    if (listing >= 0) ::close(listing);
    return fail_with({ErrorCause::failed, n + " could not be read (" + text::os_error_text(e) + ")."});
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    const std::string name = text::lossy_utf8(raw);
    // In the base folder the name stands alone, since a leading slash would keep it from matching
    // any normalized pattern.
    const std::string entry_rel = n.empty() ? name : n + "/" + name;
    // Links are followed while they stay beneath the base; one that leads out counts as a file.
    bool is_folder = false;
    // Uses the raw name, because the repaired UTF-8 text may differ from the name on disk. An
    // entry that cannot be opened stays a non-folder and is still held against the patterns.
    if (auto opened = platform::open_beneath(*folder, std::string(raw), O_PATH)) {
      struct stat info {};
      is_folder = ::fstat(opened->get(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (listed(scoped, entry_rel, is_folder)) names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no particular order; sorting by bytes makes the answer the same each time.
  std::sort(names.begin(), names.end());
  Value::Members out;
  for (auto& name : names) out.push_back(Value::text(std::move(name)));
  return succeed(Value::members(std::move(out)));
}

}  // namespace

// Accepts both kinds of slash and drops empty and "." parts: "a\b//./c" becomes "a/b/c", and ""
// stays "". A ".." is refused even where it would stay inside, as in "a/../b", so nothing has to
// be resolved.
std::optional<std::string> normalize_scoped_path(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // A colon anywhere is refused, which rules out drive letters and keeps a path from looking like
  // a prefixed pattern.
  if (p.starts_with('/') || p.find(':') != std::string::npos || p.starts_with('~')) return std::nullopt;
  std::string out;
  for (std::size_t start = 0; start <= p.size();) {
    const std::size_t end = std::min(p.find('/', start), p.size());
    const std::string_view part = std::string_view(p).substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + std::string(part);
    start = end + 1;
  }
  return out;
}

// The function keeps a reference to `state`, not a copy, so the state must outlive it; the same
// holds for the two below.
wasm::component::HostFunc files_read_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer { return read_file(state, place_of(args.at(0))); };
}

wasm::component::HostFunc files_write_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    return write_file(state, place_of(args.at(0)), args.at(1).as_bytes());
  };
}

wasm::component::HostFunc files_entries_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer { return list_folder(state, place_of(args.at(0))); };
}

}  // namespace morvik::extensions
