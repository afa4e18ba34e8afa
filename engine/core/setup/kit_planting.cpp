/*
 * Plants the embedded kit into a target folder and reports what became of each file, then tells
 * which of the files left alone differ from the kit. Planting checks each destination for links,
 * existing files and paths leading outside the target before it opens the folder, writes a
 * temporary candidate there and renames it into place. Folder planning is kept apart from folder
 * creation, so a dry run can reach its answer without touching the disk. The skipped paths then go
 * to the collision check, together with the install record read before planting.
 */
#include "engine/core/setup/kit_planting.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/writes/governed_file_write.hpp"
#include "engine/core/writes/held_folder.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "engine/core/writes/write_seam.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view k_link_reason =
    "the destination is a symbolic link, junction, or hard link, and the scaffolder will not write through it (it "
    "could modify a file outside your repository)";

bool is_plain_folder(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone counts as missing here, because stat follows it; callers that must
// notice the link itself use lstat.
bool exists_following_links(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Appending one segment at a time keeps the result under `folder`: a leading slash gives an empty
// first segment, where appending the whole string as an absolute path would replace `folder`. With
// "tools/brain/a.md" the segments are "tools", "brain" and "a.md".
stdfs::path join_kit_path(const stdfs::path& folder, std::string_view kit_path) {
  stdfs::path out = folder;
  std::size_t start = 0;
  while (start <= kit_path.size()) {
    const std::size_t slash = kit_path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? kit_path.size() : slash;
    out /= std::string(kit_path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Creates `name` in `dir` holding `contents`, whole or not at all, never replacing anything that
// stands there: 0, EEXIST when something appeared at the name meanwhile, or the errno of the
// failure. A candidate a killed run left beside it is removed first. The folder is flushed by the
// caller, once for all the files planted in it.
int create_whole(const HeldFolder& dir, const std::string& name, std::string_view contents) {
  // The process id in the name lets a later sweep tell whether the writer is still alive. For
  // "a.md" and process 123 the candidate is ".a.md.morvik-123-{unique}.tmp", a shape
  // `sweep_kit_leftovers` also recognises.
  const std::string prefix = "." + name + ".morvik-";
  sweep_abandoned_files(dir, prefix);
  const std::string temp = prefix + std::to_string(::getpid()) + "-" + unique_temp_name() + ".tmp";
  mutation_point("write");
  auto file = dir.create(temp, 0666);
  if (!file) return file.error().value();
  // The error is passed by value, so `errno` is read before the removal can change it.
  const auto discard = [&](int error) {
    mutation_point("unlink");
    (void)dir.remove(temp);
    return error;
  };
  std::size_t done = 0;
  // A write may take only part of the bytes: if 4096 of 10000 are taken, the next call starts at
  // offset 4096. A zero return becomes EIO, so the loop cannot spin without progress. Empty
  // contents skip the loop and still produce an empty file.
  while (done < contents.size()) {
    const ssize_t n = ::write(file->get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return discard(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  mutation_point("fsync");
  // Flushed before the rename, so that the final name does not come to stand for bytes that have
  // not reached the disk.
  if (::fsync(file->get()) != 0) return discard(errno);
  mutation_point("rename");
  if (const std::error_code error = dir.rename_no_replace(temp, name)) return discard(error.value());
  return 0;
}

// The folder `relative` of `target`, the target made first when missing and the folders of
// `relative` made where missing, reached from the target without leaving it: a link on the way is
// followed only while it stays inside.
std::expected<HeldFolder, int> planting_folder(const stdfs::path& target, std::string_view relative) {
  auto root = HeldFolder::make(target);
  if (!root) return std::unexpected(root.error().value());
  auto folder = root->beneath(relative, MakeMissing::yes);
  if (!folder) return std::unexpected(folder.error().value());
  return std::move(*folder);
}

std::string display_path(const stdfs::path& path) { return path.string(); }

}  // namespace

// A file that is unreadable, malformed or holds JSON null gives the same result as no record at
// all, so `find_collisions` then has neither owned names nor digests to go by.
std::optional<JsValue> read_install_record(const stdfs::path& folder) {
  const JsonFileRead read = read_json_file_checked(folder / "tools" / "brain" / "brain-kit.json");
  if (read.state != "parsed" || !read.document || read.document->root().is_null()) return std::nullopt;
  return js_value_of(read.document->root());
}

std::string scaffold_error_code(int error) {
  switch (error) {
    case EEXIST:
      return "EEXIST";
    case ENOTDIR:
      return "ENOTDIR";
    case EISDIR:
      return "EISDIR";
    case ENOTEMPTY:
      return "ENOTEMPTY";
    case EROFS:
      return "EROFS";
    case ENOSPC:
      return "ENOSPC";
    case ENOENT:
      return "ENOENT";
    // Both permission errors are reported under one code, so EACCES reads as "EPERM".
    case EPERM:
    case EACCES:
      return "EPERM";
    default:
      return "unknown";
  }
}

std::variant<std::vector<stdfs::path>, std::string> plan_missing_directories(const stdfs::path& folder) {
  if (exists_following_links(folder)) {
    // A link to a folder is refused at `folder` itself, since lstat sees the link, whereas an
    // existing ancestor may be a link to a folder, since it is tested with stat.
    if (is_plain_folder(folder)) return std::vector<stdfs::path>{};
    return std::string("EEXIST");
  }
  // Collected from the innermost outwards and reversed at the end. With only /r existing, /r/a/b
  // gives {/r/a/b, /r/a}, returned as /r/a, /r/a/b.
  std::vector<stdfs::path> missing{folder};
  for (stdfs::path at = folder.parent_path(); !at.empty(); at = at.parent_path()) {
    if (exists_following_links(at)) {
      struct stat st {};
      if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string("ENOTDIR");
      break;
    }
    missing.push_back(at);
    // The parent of a root path is itself, so without this stop the walk would not end; a relative
    // path ends when its parent becomes empty.
    if (at == at.parent_path()) break;
  }
  std::ranges::reverse(missing);
  return missing;
}

std::optional<std::string> make_directories(const stdfs::path& target, std::string_view relative) {
  // Only the plan's error code is used; the list is dropped, and `planting_folder` finds out again
  // what is missing as it creates it.
  auto plan = plan_missing_directories(join_kit_path(target, relative));
  if (const std::string* code = std::get_if<std::string>(&plan)) return *code;
  auto folder = planting_folder(target, relative);
  if (!folder) return scaffold_error_code(folder.error());
  return std::nullopt;
}

bool is_link_or_hard_link(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Folders are exempt from the link count because many filesystems count each subfolder's ".."
  // entry as a further link to its parent.
  return S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1);
}

Planting plant_kit(const stdfs::path& target, bool reinstall, bool dry_run) {
  Planting out;
  std::error_code ec;
  // The target may not exist yet, so it is resolved weakly. If even that fails, `root` is empty
  // and the outside check in the loop is passed over, leaving `planting_folder` to keep the writes
  // beneath the target.
  const std::optional<stdfs::path> root = [&]() -> std::optional<stdfs::path> {
    stdfs::path canonical = stdfs::weakly_canonical(target, ec);
    if (ec) return std::nullopt;
    return canonical;
  }();
  FolderFlushes planted_in;  // the folders files were renamed into, each flushed once
  for (const KitFile& file : kit_files()) {
    if (reinstall && !(file.path.size() > 11 && file.path.starts_with("tools/brain/"))) continue;
    const std::string path(file.path);
    const stdfs::path dest = join_kit_path(target, file.path);
    // Must come before the existence test, which follows links: a link to an existing file would
    // otherwise be listed as skipped, and a dangling one taken for a missing file.
    if (is_link_or_hard_link(dest)) {
      out.refused.push_back({path, "refused", std::string(k_link_reason)});
      continue;
    }
    if (exists_following_links(dest)) {
      out.skipped.push_back(path);
      continue;
    }
    // The file's own folder may not exist yet, so the nearest existing ancestor is resolved and
    // compared with the root. This also gives a dry run its answer about links, as it opens no
    // folder.
    if (const auto ancestor = canonical_existing_ancestor(dest.parent_path()); ancestor && root) {
      if (leads_outside_root(*root, *ancestor)) {
        out.refused.push_back({path, "refused",
                               "it would be written outside the target repository (a link on the path resolves to " +
                                   display_path(*ancestor) + ")"});
        continue;
      }
    }
    const auto failed = [&](const std::string& code) {
      out.refused.push_back({path, "failed",
                             "it could not be written (" + code +
                                 ") — check for a broken link, a read-only path, or a permission problem at that "
                                 "location"});
    };
    if (dry_run) {
      auto plan = plan_missing_directories(dest.parent_path());
      if (const std::string* code = std::get_if<std::string>(&plan)) {
        failed(*code);
      } else {
        out.created.push_back(path);
      }
      continue;
    }
    // "tools/brain/a.md" gives "tools/brain"; a path without a slash gives an empty string, which
    // stands for the target itself.
    const std::string_view relative =
        file.path.substr(0, file.path.rfind('/') == std::string_view::npos ? 0 : file.path.rfind('/'));
    // The same planning step as in the dry run, so both report the same code for a blocked folder.
    if (auto code = plan_missing_directories(dest.parent_path()); std::holds_alternative<std::string>(code)) {
      failed(std::get<std::string>(code));
      continue;
    }
    auto folder = planting_folder(target, relative);
    if (!folder) {
      failed(scaffold_error_code(folder.error()));
      continue;
    }
    const int error = create_whole(*folder, dest.filename().native(), file.contents);
    // Something took the name after the existence test above; it is left as it stands and counted
    // as skipped, like a file that was there from the start.
    if (error == EEXIST) {
      out.skipped.push_back(path);
    } else if (error != 0) {
      failed(scaffold_error_code(error));
    } else {
      out.created.push_back(path);
      planted_in.add(folder->fd());
    }
  }
  planted_in.flush();
  const auto js_less = [](const std::string& a, const std::string& b) { return js_string_cmp(a, b) < 0; };
  std::ranges::stable_sort(out.created, js_less);
  std::ranges::stable_sort(out.skipped, js_less);
  std::ranges::stable_sort(out.refused, [](const RefusedKitFile& a, const RefusedKitFile& b) {
    return kit_file_order(a.path) < kit_file_order(b.path);
  });
  return out;
}

// Elements that are not strings are dropped, and a missing record or list gives an empty result.
std::vector<std::string> customer_owned_paths(const std::optional<JsValue>& record) {
  std::vector<std::string> names;
  const JsValue* owned = record && record->object() ? record->object()->find("customerOwned") : nullptr;
  if (owned == nullptr || owned->array() == nullptr) return names;
  for (const JsValue& element : *owned->array())
    if (const std::string* text = element.string()) names.push_back(*text);
  return names;
}

std::vector<std::string> find_collisions(const stdfs::path& target, const std::vector<std::string>& skipped,
                                         const std::optional<JsValue>& record) {
  const std::vector<std::string> owned = customer_owned_paths(record);
  const JsValue* files = record && record->object() ? record->object()->find("files") : nullptr;
  std::vector<std::string> collisions;
  for (const std::string& path : skipped) {
    if (!path.starts_with("tools/brain/")) continue;
    // The prefix "tools/brain/" is 12 characters long, so "tools/brain/x/a.md" becomes "x/a.md",
    // the form in which the record's `files` keys are looked up.
    const std::string name = path.substr(12);
    const std::string_view owner = classify_kit_file(name, owned);
    if (owner != "product" && owner != "retired") continue;
    const KitFile* kit = find_kit_file(path);
    if (kit == nullptr) continue;
    // A file that cannot be read leaves `bytes` empty, fails both comparisons below and is
    // therefore reported as a collision.
    const auto bytes = morvik::fs::read_file(target / "tools" / "brain" / name, k_governed_read_limit);
    if (bytes && *bytes == kit->contents) continue;
    const JsValue* recorded = files && files->object() ? files->object()->find(name) : nullptr;
    // Bytes that differ from this kit but match the recorded digest are the ones the record
    // describes, so they are no collision. Either digest form is accepted, `text_digest` or the
    // plain SHA-256 of the bytes.
    if (bytes && recorded && recorded->string() &&
        (text_digest(*bytes) == *recorded->string() || crypto::sha256_hex(*bytes) == *recorded->string()))
      continue;
    collisions.push_back(name);
  }
  return collisions;
}

}  // namespace morvik::engine
