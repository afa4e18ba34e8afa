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
#include "engine/core/writes/record_lock.hpp"
#include "engine/core/writes/write_seam.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view k_link_reason =
    "the destination is a symbolic link, junction, or hard link, and the scaffolder will not write through it (it "
    "could modify a file outside your repository)";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool is_plain_folder(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists_following_links(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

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

// Creates `dest` holding `contents`, whole or not at all, never replacing anything that stands there:
// 0, EEXIST when something appeared at `dest` meanwhile, or the errno of the failure. A candidate a
// killed run left beside the destination is removed first. The folder is flushed by the caller, once
// for all the files planted in it.
int create_whole(const stdfs::path& dest, std::string_view contents) {
  Descriptor dir(::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return errno;
  const std::string name = dest.filename().string();
  const std::string prefix = "." + name + ".morvik-";
  sweep_abandoned_files(dir.get(), prefix);
  const std::string temp = prefix + std::to_string(::getpid()) + "-" + unique_temp_name() + ".tmp";
  mutation_point("write");
  Descriptor file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.ok()) return errno;
  const auto discard = [&](int error) {
    mutation_point("unlink");
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return error;
  };
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(file.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return discard(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  mutation_point("fsync");
  if (::fsync(file.get()) != 0) return discard(errno);
  mutation_point("rename");
  if (::renameat2(dir.get(), temp.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE) != 0) return discard(errno);
  return 0;
}

// Flushes each folder in `folders` (so the names renamed into it last), not following a link.
void flush_folders(const std::vector<stdfs::path>& folders) {
  for (const stdfs::path& folder : folders) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) continue;
    mutation_point("fsync");
    ::fsync(dir.get());
  }
}

std::string display_path(const stdfs::path& path) { return path.string(); }

}  // namespace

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
    case EPERM:
    case EACCES:
      return "EPERM";
    default:
      return "unknown";
  }
}

std::variant<std::vector<stdfs::path>, std::string> plan_missing_directories(const stdfs::path& folder) {
  if (exists_following_links(folder)) {
    if (is_plain_folder(folder)) return std::vector<stdfs::path>{};
    return std::string("EEXIST");
  }
  std::vector<stdfs::path> missing{folder};
  for (stdfs::path at = folder.parent_path(); !at.empty(); at = at.parent_path()) {
    if (exists_following_links(at)) {
      struct stat st {};
      if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string("ENOTDIR");
      break;
    }
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  std::ranges::reverse(missing);
  return missing;
}

std::optional<std::string> make_directories(const stdfs::path& folder) {
  auto plan = plan_missing_directories(folder);
  if (const std::string* code = std::get_if<std::string>(&plan)) return *code;
  for (const stdfs::path& missing : std::get<std::vector<stdfs::path>>(plan)) {
    mutation_point("write");
    if (::mkdir(missing.c_str(), 0777) != 0) {
      const int error = errno;
      if (!is_plain_folder(missing)) return scaffold_error_code(error);
      continue;  // made meanwhile by someone else, who flushes its name
    }
    // The new folder's name lives in its parent: flushed now, it survives a crash with what is put
    // inside it, even when no file is ever renamed into the parent itself.
    const stdfs::path parent = missing.parent_path();
    flush_folders({parent.empty() ? stdfs::path(".") : parent});
  }
  return std::nullopt;
}

bool is_link_or_hard_link(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1);
}

Planting plant_kit(const stdfs::path& target, bool reinstall, bool dry_run) {
  Planting out;
  std::error_code ec;
  const std::optional<stdfs::path> root = [&]() -> std::optional<stdfs::path> {
    stdfs::path canonical = stdfs::weakly_canonical(target, ec);
    if (ec) return std::nullopt;
    return canonical;
  }();
  std::vector<stdfs::path> planted_in;  // the folders files were renamed into, each once
  for (const KitFile& file : kit_files()) {
    if (reinstall && !(file.path.size() > 11 && file.path.starts_with("tools/brain/"))) continue;
    const std::string path(file.path);
    const stdfs::path dest = join_kit_path(target, file.path);
    if (is_link_or_hard_link(dest)) {
      out.refused.push_back({path, "refused", std::string(k_link_reason)});
      continue;
    }
    if (exists_following_links(dest)) {
      out.skipped.push_back(path);
      continue;
    }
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
    if (auto code = make_directories(dest.parent_path())) {
      failed(*code);
      continue;
    }
    const int error = create_whole(dest, file.contents);
    if (error == EEXIST) {
      out.skipped.push_back(path);
    } else if (error != 0) {
      failed(scaffold_error_code(error));
    } else {
      out.created.push_back(path);
      if (std::ranges::find(planted_in, dest.parent_path()) == planted_in.end())
        planted_in.push_back(dest.parent_path());
    }
  }
  flush_folders(planted_in);
  const auto js_less = [](const std::string& a, const std::string& b) { return js_string_cmp(a, b) < 0; };
  std::ranges::stable_sort(out.created, js_less);
  std::ranges::stable_sort(out.skipped, js_less);
  std::ranges::stable_sort(out.refused, [](const RefusedKitFile& a, const RefusedKitFile& b) {
    return kit_file_order(a.path) < kit_file_order(b.path);
  });
  return out;
}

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
    const std::string name = path.substr(12);
    const std::string_view owner = classify_kit_file(name, owned);
    if (owner != "product" && owner != "retired") continue;
    const KitFile* kit = find_kit_file(path);
    if (kit == nullptr) continue;
    const auto bytes = morvik::fs::read_file(target / "tools" / "brain" / name, k_governed_read_limit);
    if (bytes && *bytes == kit->contents) continue;
    const JsValue* recorded = files && files->object() ? files->object()->find(name) : nullptr;
    if (bytes && recorded && recorded->string() &&
        (text_digest(*bytes) == *recorded->string() || crypto::sha256_hex(*bytes) == *recorded->string()))
      continue;
    collisions.push_back(name);
  }
  return collisions;
}

}  // namespace morvik::engine
