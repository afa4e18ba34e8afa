/*
 * Changes an installed extension's folder in such an order that a change cut short can be dropped
 * or finished later. A commit first writes the new files and bundle beside the ones in use, then a
 * record of the whole change; from that record on, the change only goes forward. The steps after
 * it can be repeated, so start-up recovery runs the same finishing code as the commit. Removal
 * renames the folder away first and deletes it afterwards. Commit and removal hold the folder's
 * lock throughout; recovery takes none, so it must not run beside them.
 */
#include "extensions-host/extension_change.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "extensions-model/validation/checks.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::extensions {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view k_intent = ".change.json";
constexpr std::string_view k_incoming = ".incoming";
constexpr std::string_view k_moving = ".files.moving";
constexpr std::string_view k_incoming_bundle = ".incoming.mvx";
// 64 MiB, the most recovery will read of a record, which carries the manifest, choices and kept
// texts in full.
constexpr std::size_t k_intent_limit = 64 * 1024 * 1024;

// An entry name as a path of plain parts inside its folder.
bool plain_relative(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  // Walks the parts between slashes: for `a/b` they start at 0 and 2, then `start` becomes 4, past
  // the size of 3, and the loop ends. A double slash gives an empty part and is refused.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos)
      return false;
    start = end + 1;
  }
  return true;
}

bool plain_name(std::string_view name) { return plain_relative(name) && name.find('/') == std::string_view::npos; }

// What `.change.json` records: the change as it is to be finished.
struct Intent {
  std::optional<std::string> files;  // the identity of the new files
  // The manifest and choices are whole file texts, not differences, so writing them a second time
  // gives the same result.
  std::string manifest;
  std::string choices;
  std::optional<std::string> kept;
  std::optional<std::string> kept_bundle;  // the name in `kept` of the bundle waiting as `.incoming.mvx`
  // Names in `kept` that pruning leaves; an empty list prunes nothing.
  std::vector<std::string> keep_bundles;
};

const json::Record<Intent>& json_codec(json::Tag<Intent>) {
  static const auto codec = json::record<Intent>("Intent")
                                .field("files", &Intent::files)
                                .field("manifest", &Intent::manifest)
                                .field("choices", &Intent::choices)
                                .field("kept", &Intent::kept)
                                .field("keptBundle", &Intent::kept_bundle)
                                .field("keepBundles", &Intent::keep_bundles)
                                .last_wins();
  return codec;
}

std::optional<Intent> read_intent(std::string_view text) {
  auto intent = json::read_text<Intent>(text);
  // The recorded name is joined to the `kept` path, so one with a slash or `..` makes the whole
  // record count as unreadable.
  if (!intent || (intent->kept_bundle && !plain_name(*intent->kept_bundle))) return std::nullopt;
  return std::move(*intent);
}

std::string system_text(const std::error_code& error) { return error.message(); }

std::string written_sentence(const stdfs::path& place, const std::error_code& error) {
  return place.string() + " could not be written (" + system_text(error) + ").";
}

std::string made_sentence(const stdfs::path& place, const std::error_code& error) {
  return place.string() + " could not be made (" + system_text(error) + ").";
}

// Flushes a folder's entries (new names, renames) to the disk; a failure only weakens what survives
// a power cut, never what survives a killed program, so it is not reported.
void flush_folder(const stdfs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::error_code write_flushed(const stdfs::path& place, std::string_view bytes) {
  // `O_NOFOLLOW` makes the open fail when the last part is a link, so the bytes do not go through
  // it to another place.
  const int fd = ::open(place.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code error;
  std::size_t done = 0;
  // A write may take fewer bytes than asked: with 10 to write and 4 taken, the next call starts at
  // byte 4. An interrupted call is tried again.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = {errno, std::generic_category()};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = {errno, std::generic_category()};
  // The descriptor is closed on failure too, but a close error is kept only when nothing failed
  // earlier, so the first cause is the one told.
  if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
  return error;
}

// Looks at the name itself, not through a link, so a dangling link counts as present. A status of
// `none`, which an error gives, counts as absent.
bool present(const stdfs::path& path) {
  std::error_code ignored;
  return stdfs::symlink_status(path, ignored).type() != stdfs::file_type::not_found &&
         stdfs::symlink_status(path, ignored).type() != stdfs::file_type::none;
}

bool is_plain_folder(const stdfs::path& path) {
  std::error_code ignored;
  return stdfs::symlink_status(path, ignored).type() == stdfs::file_type::directory;
}

void remove_quietly(const stdfs::path& path) {
  if (present(path)) (void)platform::remove_tree(path);
}

std::expected<void, std::string> write_incoming(const stdfs::path& incoming, const PackFiles& files,
                                                const ChangeSteps& steps) {
  std::error_code error;
  stdfs::create_directories(incoming, error);
  if (error) return std::unexpected(made_sentence(incoming, error));
  // A set, so a folder holding many files is flushed once, after they are all written.
  std::set<stdfs::path> folders{incoming};
  for (const auto& [name, content] : files) {
    if (!plain_relative(name)) return std::unexpected(name + " is not a path inside its folder.");
    const stdfs::path place = incoming / name;
    stdfs::create_directories(place.parent_path(), error);
    if (error) return std::unexpected(made_sentence(place.parent_path(), error));
    folders.insert(place.parent_path());
    if (const auto failed = write_flushed(place, content)) return std::unexpected(written_sentence(place, failed));
    if (steps) steps("file");
  }
  for (const auto& folder : folders) flush_folder(folder);
  return {};
}

// Puts `.incoming` in place of `files`: one exchange of the two names, or one rename when there is
// no `files` yet.
std::error_code swap_in(const stdfs::path& home) {
  const stdfs::path files = home / "files";
  const stdfs::path incoming = home / std::string(k_incoming);
  if (present(files)) {
    // The exchange is one step for the file system, so `files` is at no moment missing. Afterwards
    // `.incoming` holds the old files, which the end of the change removes.
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, files.c_str(), RENAME_EXCHANGE) != 0)
      return {errno, std::generic_category()};
  } else if (const auto error = fs::rename_no_replace(incoming, files)) {
    return error;
  }
  flush_folder(home);
  return {};
}

std::expected<void, std::string> write_record(const stdfs::path& place, std::string_view bytes) {
  if (auto written = fs::write_file_atomic(place, bytes); !written) return std::unexpected(written.error().sentence());
  return {};
}

void prune_kept(const stdfs::path& home, const std::vector<std::string>& keep) {
  // An empty list means keep everything, not remove everything.
  if (keep.empty()) return;
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator(home / "kept", error)) {
    std::error_code ignored;
    // `is_regular_file` follows links, so links need their own test to be left alone.
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    const std::string name = entry.path().filename().string();
    if (std::ranges::find(keep, name) == keep.end()) stdfs::remove(entry.path(), ignored);
  }
}

// The part of a change after its commit point; `swapped` says the new files are known to be in place
// or known not to be.
std::expected<void, std::string> finish_change(const stdfs::path& home, const Intent& intent,
                                               std::optional<bool> swapped, const ChangeSteps& steps) {
  const stdfs::path incoming = home / std::string(k_incoming);
  if (intent.files) {
    // A fresh commit knows the swap has not happened; recovery does not, and finds out by content.
    // `files` is looked at first: if it already has the new identity the swap is done, and
    // `.incoming` holds the old files, not the new.
    if (!swapped) {
      const auto now = folder_identity(home / "files");
      if (now && *now == *intent.files) {
        swapped = true;
      } else {
        // The waiting folder must match in full before it may replace `files`; one with a file
        // missing or cut short has another identity.
        const auto waiting = folder_identity(incoming);
        if (!waiting || *waiting != *intent.files)
          return std::unexpected("the new files are neither in place nor waiting whole");
        swapped = false;
      }
    }
    if (!*swapped) {
      if (const auto error = swap_in(home)) return std::unexpected(system_text(error));
      if (steps) steps("swapped");
    }
  }
  if (auto done = write_record(home / "manifest.json", intent.manifest); !done) return done;
  if (steps) steps("manifest");
  if (auto done = write_record(home / "choices.json", intent.choices); !done) return done;
  if (steps) steps("choices");
  if (intent.kept_bundle) {
    const stdfs::path waiting = home / std::string(k_incoming_bundle);
    // When nothing waits, the bundle is taken to have been moved by an earlier run, and the step
    // is passed over.
    if (present(waiting)) {
      std::error_code error;
      stdfs::create_directories(home / "kept", error);
      if (!error) stdfs::rename(waiting, home / "kept" / *intent.kept_bundle, error);
      if (error) return std::unexpected("The bundle could not be kept (" + system_text(error) + ").");
      flush_folder(home / "kept");
    }
    if (steps) steps("kept-bundle");
  }
  if (intent.kept) {
    if (auto done = write_record(home / "kept.json", *intent.kept); !done) return done;
    if (steps) steps("kept");
  }
  prune_kept(home, intent.keep_bundles);
  if (steps) steps("pruned");
  remove_quietly(incoming);
  std::error_code ignored;
  // The record goes last: as long as it is there, the next start runs these steps again.
  stdfs::remove(home / std::string(k_intent), ignored);
  flush_folder(home);
  if (steps) steps("done");
  return {};
}

bool ends_with_part(const std::string& name) { return name.size() > 5 && name.ends_with(".part"); }

void sweep_temporaries(const stdfs::path& folder) {
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored)) continue;
    if (ends_with_part(entry.path().filename().string())) stdfs::remove(entry.path(), ignored);
  }
}

bool folder_is_empty(const stdfs::path& folder) {
  std::error_code error;
  stdfs::directory_iterator it(folder, error);
  return !error && it == stdfs::directory_iterator();
}

}  // namespace

std::string files_identity(const PackFiles& files) {
  std::string lines;
  // One line for each file: name, a zero byte, digest of the content, newline. `folder_identity`
  // must build the same lines in the same order, or a finished swap would not be recognised.
  for (const auto& [name, content] : files) lines += name + '\0' + crypto::sha256_hex(content) + '\n';
  return "sha256:" + crypto::sha256_hex(lines);
}

std::optional<std::string> folder_identity(const stdfs::path& folder) {
  if (!is_plain_folder(folder)) return std::nullopt;
  // Sorted by name, because a folder walk comes in no set order.
  std::map<std::string, std::string> digests;
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    const auto type = it->symlink_status(ignored).type();
    const std::string name = stdfs::relative(it->path(), folder, ignored).generic_string();
    if (type == stdfs::file_type::directory) continue;
    if (type == stdfs::file_type::regular) {
      auto digest = crypto::sha256_file_hex(it->path());
      // One unreadable file leaves the whole folder without an identity, rather than with one that
      // skips the file.
      if (!digest) return std::nullopt;
      digests[name] = std::move(*digest);
    } else {
      digests[name] = "not a file:" + stdfs::read_symlink(it->path(), ignored).string();
    }
  }
  if (error) return std::nullopt;
  std::string lines;
  for (const auto& [name, digest] : digests) lines += name + '\0' + digest + '\n';
  return "sha256:" + crypto::sha256_hex(lines);
}

std::expected<void, std::string> commit_extension_change(ExtensionsFolder& folder, const ExtensionChange& change,
                                                         const ChangeSteps& steps) {
  if (!is_valid_extension_id(change.id)) return std::unexpected(not_an_extension_id(change.id));
  auto held = folder.lock.lock();
  if (!held) return std::unexpected("the extensions are unavailable");
  const stdfs::path home = folder.path / change.id;
  const stdfs::path incoming = home / std::string(k_incoming);
  std::error_code error;
  stdfs::create_directories(home, error);
  if (error) return std::unexpected(made_sentence(home, error));
  // A file left from an earlier attempt would stay among the new ones and give the folder another
  // identity than the one recorded.
  remove_quietly(incoming);

  Intent intent{std::nullopt, change.manifest, change.choices, change.kept, std::nullopt, change.keep_bundles};
  if (change.files) {
    if (auto written = write_incoming(incoming, *change.files, steps); !written) {
      remove_quietly(incoming);
      return written;
    }
    intent.files = files_identity(*change.files);
    if (steps) steps("incoming");
  }
  const stdfs::path waiting_bundle = home / std::string(k_incoming_bundle);
  remove_quietly(waiting_bundle);
  if (change.kept_bundle) {
    if (!plain_name(change.kept_bundle->name)) {
      remove_quietly(incoming);
      return std::unexpected(change.kept_bundle->name + " is not a path inside its folder.");
    }
    if (const auto failed = write_flushed(waiting_bundle, change.kept_bundle->bytes)) {
      remove_quietly(incoming);
      return std::unexpected("The bundle could not be kept (" + system_text(failed) + ").");
    }
    intent.kept_bundle = change.kept_bundle->name;
  }
  // The commit point. Before this record is written, a failure throws the waiting parts away and
  // leaves the extension's own files as they were; afterwards nothing is undone.
  if (auto recorded = write_record(home / std::string(k_intent), json::write_text(intent, json::Layout::pretty));
      !recorded) {
    remove_quietly(incoming);
    remove_quietly(waiting_bundle);
    return recorded;
  }
  flush_folder(home);
  if (steps) steps("recorded");
  // `false` spares the hashing, since `.incoming` was written just now under the same lock.
  // Without new files the value is not read.
  if (auto done = finish_change(home, intent, change.files ? std::optional(false) : std::nullopt, steps); !done)
    return std::unexpected(change.id + "'s change could not be finished now (" + done.error() +
                           "); it is finished when the IDE next starts.");
  return {};
}

std::expected<void, std::string> remove_extension_folder(ExtensionsFolder& folder, std::string_view id,
                                                         const ChangeSteps& steps) {
  if (!is_valid_extension_id(id)) return std::unexpected(not_an_extension_id(id));
  auto held = folder.lock.lock();
  if (!held) return std::unexpected("the extensions are unavailable");
  const stdfs::path home = folder.path / std::string(id);
  if (!present(home)) return std::unexpected(not_installed(id));
  // Recovery knows the folder by its leading dot and its ending, and reads the id back from
  // between them. The rename takes the extension away in one step, while deleting the tree takes
  // many and can be cut short.
  const stdfs::path away = folder.path / ("." + std::string(id) + ".removing");
  remove_quietly(away);
  std::error_code error;
  stdfs::rename(home, away, error);
  if (error) return std::unexpected(std::string(id) + " could not be taken away (" + system_text(error) + ").");
  flush_folder(folder.path);
  if (steps) steps("moved");
  if (auto removed = platform::remove_tree(away); !removed)
    return std::unexpected(removed.error().path.string() + " could not be removed (" +
                           system_text(removed.error().error) + "); it is removed when the IDE next starts.");
  if (steps) steps("removed");
  return {};
}

ChangesFinished finish_interrupted_changes(const stdfs::path& extensions_folder) {
  ChangesFinished found;
  std::error_code error;
  std::vector<stdfs::path> entries;
  // Names are gathered first because the loop below removes entries from this same folder; sorting
  // gives the results a fixed order.
  for (const auto& entry : stdfs::directory_iterator(extensions_folder, error)) entries.push_back(entry.path());
  std::ranges::sort(entries);
  for (const auto& path : entries) {
    const std::string name = path.filename().string();
    if (name.size() > 10 && name.front() == '.' && name.ends_with(".removing")) {
      // The dot and `.removing` make 10 characters: `.pub.tool.removing` has 18, so the 8 from
      // position 1 give `pub.tool`.
      const std::string id = name.substr(1, name.size() - 10);
      if (!is_valid_extension_id(id)) continue;
      if (platform::remove_tree(path)) found.removed.push_back(id);
      continue;
    }
    if (!is_valid_extension_id(name) || !is_plain_folder(path)) continue;
    const stdfs::path files = path / "files";
    const stdfs::path moving = path / std::string(k_moving);
    // Put back only when `files` is absent, so a folder in use is not replaced.
    if (is_plain_folder(moving) && !present(files) && !fs::rename_no_replace(moving, files))
      found.put_back.push_back(name);

    const stdfs::path intent_path = path / std::string(k_intent);
    const stdfs::path incoming = path / std::string(k_incoming);
    if (present(intent_path)) {
      const auto text = fs::read_state_bytes(intent_path, k_intent_limit);
      const auto intent = text ? read_intent(*text) : std::nullopt;
      if (intent && finish_change(path, *intent, std::nullopt, {})) {
        found.rolled_forward.push_back(name);
      } else {
        remove_quietly(incoming);
        remove_quietly(path / std::string(k_incoming_bundle));
        std::error_code ignored;
        stdfs::remove(intent_path, ignored);
        found.dropped.push_back(name);
      }
    } else if (present(incoming) || present(path / std::string(k_incoming_bundle))) {
      // Parts waiting without a record belong to a change cut short before its commit point, so
      // nothing in use depends on them.
      remove_quietly(incoming);
      remove_quietly(path / std::string(k_incoming_bundle));
      found.dropped.push_back(name);
    }
    // Only these two levels are swept, not `files`, where a `.part` file may be the extension's
    // own content.
    sweep_temporaries(path);
    sweep_temporaries(path / "kept");
    std::error_code ignored;
    // A first install stopped early can leave just the folder it made.
    if (folder_is_empty(path)) stdfs::remove(path, ignored);
  }
  return found;
}

}  // namespace morvik::extensions
