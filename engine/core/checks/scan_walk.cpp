#include "engine/core/checks/scan_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "common/fs/paths.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/writes/governed_file_write.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// What an entry of the open folder `dir_fd` is once links are followed: "file", "directory", or
// "other" for a link that leads nowhere and for anything that is neither (a pipe, a device).
std::string_view entry_kind(int dir_fd, const ListedName& found) {
  if (found.type == DT_DIR) return "directory";
  if (found.type == DT_REG) return "file";
  struct stat st {};
  if (::fstatat(dir_fd, found.name.data(), &st, 0) != 0) return "other";
  return S_ISDIR(st.st_mode) ? "directory" : S_ISREG(st.st_mode) ? "file" : "other";
}

struct DeclaredExclusion {
  std::string_view name, why;
};
constexpr DeclaredExclusion k_declared_exclusions[] = {
    {".git",
     "version-control internals: machine-written object storage, not authored content, and not a surface any agent "
     "reads"},
    {".hg", "Mercurial's internals, for the same reason as `.git`"},
    {".svn", "Subversion's internals, for the same reason as `.git`"},
    {"node_modules",
     "an installed dependency tree: content this repository did not author and cannot correct, potentially enormous, "
     "and rewritten wholesale by the package manager"},
    {"runtime-evidence", "captured evidence this product itself writes: an output of a run, never an input to one"},
    {".github",
     "platform workflow configuration, checked by the platform rather than by this product's document rules"},
    {"out", "a build output directory: generated from authored sources that are themselves scanned"},
    {"dist", "a build output directory: generated from authored sources that are themselves scanned"},
    {"build", "a build output directory: generated from authored sources that are themselves scanned"},
};

struct ExclusionPurpose {
  std::string_view purpose;
  std::array<std::string_view, 6> names;
  std::size_t count;
};
constexpr ExclusionPurpose k_exclusion_purposes[] = {
    {"agent-surface-walk", {".git", ".hg", ".svn", "node_modules"}, 4},
    {"guard-document-scan", {".git", "node_modules", "runtime-evidence", ".github"}, 4},
    {"brain-structure-scan", {".git", "node_modules", "runtime-evidence"}, 3},
    {"reference-corpus-scan", {"node_modules", ".git", "out"}, 3},
    {"derivation-corpus-scan", {".git", "node_modules", "runtime-evidence", "out", "dist", "build"}, 6},
};

// A folder's identity on the file system, whatever name reached it.
using FolderId = std::pair<dev_t, ino_t>;

// The folders a walk has entered: an open-addressed table, since a walk asks about every folder it
// meets and keeps no order among them.
class FolderSet {
 public:
  bool contains(const FolderId& id) const { return slots_[find(id)].used; }
  void insert(const FolderId& id) {
    Slot& slot = slots_[find(id)];
    if (slot.used) return;
    slot = {id, true};
    if (++count_ * 2 > slots_.size()) grow();
  }

 private:
  struct Slot {
    FolderId id{};
    bool used = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::size_t count_ = 0;

  // The slot holding `id`, or the empty one where it would go.
  std::size_t find(const FolderId& id) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at =
        static_cast<std::size_t>((static_cast<std::uint64_t>(id.second) ^ static_cast<std::uint64_t>(id.first) << 40) *
                                     0x9E3779B97F4A7C15ULL >>
                                 20) &
        mask;
    while (slots_[at].used && slots_[at].id != id) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.used) slots_[find(slot.id)] = slot;
  }
};

// Whether `a` sorts before `b` as texts compare: names that differ first at an ASCII byte, as most
// do, are told apart there without decoding either.
bool name_less(const ListedName& a, const ListedName& b) {
  const std::size_t shorter = std::min(a.name.size(), b.name.size());
  std::size_t i = 0;
  while (i < shorter && a.name[i] == b.name[i]) ++i;
  if (i < shorter) {
    const auto ca = static_cast<unsigned char>(a.name[i]);
    const auto cb = static_cast<unsigned char>(b.name[i]);
    if (ca < 0x80 && cb < 0x80) return ca < cb;
  }
  return js_string_cmp(a.name, b.name) < 0;
}

// `folder` and `name` joined by one "/".
std::string joined(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

// A folder's listing: its names, each followed by a zero byte, in one block that stays where it is
// when the listing is moved.
struct Listing {
  std::vector<char> bytes;
  std::vector<ListedName> names;
};

// The entries of the open folder `fd`, "." and ".." left out, read with `buffer`; the error number
// when it cannot be listed.
std::expected<Listing, int> list_folder(int fd, std::vector<char>& buffer) {
  Listing out;
  struct Placed {
    std::size_t at;
    std::size_t size;
    unsigned char type;
  };
  std::vector<Placed> placed;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    // A record is at least 24 bytes long, so this is room enough for every name it holds.
    out.bytes.reserve(out.bytes.size() + static_cast<std::size_t>(n));
    placed.reserve(placed.size() + static_cast<std::size_t>(n) / 24);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") {
        placed.push_back({out.bytes.size(), name.size(), e->d_type});
        out.bytes.insert(out.bytes.end(), name.data(), name.data() + name.size() + 1);
      }
      at += e->d_reclen;
    }
  }
  out.names.reserve(placed.size());
  for (const Placed& p : placed) out.names.push_back({std::string_view(out.bytes.data() + p.at, p.size), p.type});
  return out;
}

struct Walker {
  const WalkSpec& spec;
  std::string root_real;
  std::vector<ScanBoundary> boundaries;
  // Every folder entered so far, over the whole walk: a folder reached again under another name,
  // through a link above it or in a sibling branch, is not walked twice, so a web of links between
  // folders costs one visit per folder rather than one per path through it.
  FolderSet entered;
  // The names the walk leaves out, looked up for every entry of every folder.
  std::vector<std::string_view> excluded{spec.excluded.begin(), spec.excluded.end()};
  // The listing's buffer: a folder is listed whole before any folder below it is.
  std::vector<char> buffer = std::vector<char>(std::size_t{32} << 10);

  void add(std::string_view code, const std::string& relative, json evidence,
           std::optional<std::string_view> unit = std::nullopt) {
    // A path or name is written as text, bytes that are not UTF-8 replaced.
    boundaries.push_back(new_scan_boundary(code, text::lossy_utf8(relative), std::move(evidence), unit));
    if (spec.on_boundary) spec.on_boundary(boundaries.back());
  }

  // The boundary evidence `code` for a failed operation, and its record.
  void failed(std::string_view code, const std::string& relative, int error) {
    add(code, relative, {{"code", node_error_code(error)}});
  }

  // Whether the entry `found` of the open folder `dir_fd`, reached as `folder`, is a link whose real
  // path lies outside the root.
  bool links_out(int dir_fd, const ListedName& found, const std::string& folder) const {
    if (found.type == DT_DIR || found.type == DT_REG) return false;
    struct stat st {};
    if (found.type != DT_LNK &&
        (::fstatat(dir_fd, found.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)))
      return false;
    char* resolved = ::realpath(joined(folder, found.name).c_str(), nullptr);
    if (resolved == nullptr) return false;
    const bool out = !morvik::fs::is_inside(resolved, root_real);
    std::free(resolved);  // NOLINT: realpath's own allocation
    return out;
  }

  // Hands `on_listing` what the open folder `dir_fd` holds: each entry's kind once links are
  // followed, without the excluded names, what is neither file nor folder, and (unless links out
  // are followed) what lies outside the root.
  void tell_listing(int dir_fd, const std::vector<ListedName>& entries, const std::string& folder,
                    const std::string& relative) const {
    std::vector<ListingEntry> shown;
    shown.reserve(entries.size());
    for (const ListedName& found : entries) {
      if (std::ranges::find(excluded, found.name) != excluded.end()) continue;
      const std::string_view kind = entry_kind(dir_fd, found);
      if (kind == "other" || (!spec.follow_out && links_out(dir_fd, found, folder))) continue;
      shown.push_back({found.name, kind == "directory" ? ListingEntry::Kind::directory : ListingEntry::Kind::file,
                       found.type == DT_DIR || found.type == DT_REG});
    }
    spec.on_listing(WalkListing{folder, relative, shown});
  }

  // Walks `entries`, the listing of the open folder `dir_fd` reached as `folder` at `depth`, in name
  // order. `relative` is the prefix of the entries' relative paths, `folder_real` the folder with
  // every link followed. An entry that is not a link has its folder's real path and its own name, so
  // only links are resolved on the disk; the folder is asked about each entry by its descriptor,
  // never by a path walked from the top again, and a folder below is listed before it is offered to
  // `on_listed` and walked.
  void walk_listed(int dir_fd, std::vector<ListedName>& entries, const std::string& folder, const std::string& relative,
                   const std::string& folder_real, std::size_t depth, bool folder_escapes = false) {
    std::ranges::sort(entries, name_less);
    if (spec.on_listing) tell_listing(dir_fd, entries, folder, relative);
    for (const ListedName& found : entries) {
      if (std::ranges::find(excluded, found.name) != excluded.end()) {
        const std::string name = text::lossy_utf8(found.name);
        const std::string rel = relative.empty() ? name : joined(relative, name);
        const std::string_view kind = entry_kind(dir_fd, found);
        if (const auto why = declared_exclusion_reason(name))
          add("declared-exclusion", rel, {{"entryKind", kind}, {"name", name}, {"why", *why}});
        else
          add("configured-exclusion", rel, {{"entryKind", kind}, {"name", name}});
        continue;
      }
      // A plain file the caller has no use for costs no paths, unless it lies outside, which is told.
      if (found.type == DT_REG && !folder_escapes && spec.file_wanted && !spec.file_wanted(found.name)) continue;
      std::string rel = relative.empty() ? std::string(found.name) : joined(relative, found.name);
      std::string path = joined(folder, found.name);
      // The entry's type as the listing gave it, without asking the file system again where it can.
      struct stat st {};
      bool link = found.type == DT_LNK;
      bool have_stat = false;
      if (found.type == DT_UNKNOWN) {
        if (::fstatat(dir_fd, found.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          failed("unresolvable", rel, errno);
          continue;
        }
        link = S_ISLNK(st.st_mode);
        have_stat = !link;
      }
      // A link whose target cannot be examined leads nowhere the walk can name.
      if (link) {
        if (::fstatat(dir_fd, found.name.data(), &st, 0) != 0) {
          add("unrecognised-entry", rel, {{"name", text::lossy_utf8(found.name)}});
          continue;
        }
        have_stat = true;
      }
      const bool regular = have_stat ? S_ISREG(st.st_mode) : found.type == DT_REG;
      const bool directory = have_stat ? S_ISDIR(st.st_mode) : found.type == DT_DIR;
      if (!regular && !directory) {
        add("unrecognised-entry", rel, {{"name", text::lossy_utf8(found.name)}});
        continue;
      }
      // Only a link can lead out of the root: any other entry lies in its folder, whose real path
      // is known. What lies out is still handed over (a file) or entered (a folder), each with its
      // own boundary, since an agent reading the repository follows the link too. A link whose real
      // path cannot be found does not lie out as far as anyone can tell; a folder so reached is not
      // entered.
      std::string real;
      bool escapes = folder_escapes;
      int real_error = 0;
      if (link) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
          real = resolved;
          std::free(resolved);  // NOLINT: realpath's own allocation
          escapes = !morvik::fs::is_inside(real, root_real);
        } else {
          real_error = errno;
          escapes = false;
        }
      } else {
        real = joined(folder_real, found.name);
      }
      const WalkEntry entry{std::move(path), std::move(rel), std::string(found.name), std::move(real), link, escapes};
      if (regular) {
        if (escapes)
          add("escapes-root", entry.relative, {{"entered", false}, {"realPath", display_real_path(entry.real)}},
              "file");
        if (spec.on_file && (spec.follow_out || !escapes)) spec.on_file(entry);
        continue;
      }
      // A folder: the caller decides first, then whether it lies out, then the walk's own limits.
      if (spec.on_folder)
        if (auto decline = spec.on_folder(entry)) {
          add(decline->code, entry.relative, std::move(decline->evidence));
          continue;
        }
      if (escapes && !spec.follow_out) {
        add("escapes-root", entry.relative, {{"entered", false}, {"realPath", display_real_path(entry.real)}},
            "directory");
        continue;
      }
      if (escapes)
        add("escapes-root", entry.relative, {{"entered", true}, {"realPath", display_real_path(entry.real)}},
            "directory");
      if (depth + 1 > spec.max_depth) {
        add("depth-limit", entry.relative, {{"depth", depth + 1}, {"maxDepth", spec.max_depth}});
        continue;
      }
      if (real_error != 0) {
        failed("unresolvable", entry.relative, real_error);
        continue;
      }
      // The folder is opened first and asked its identity through the descriptor, which costs no
      // second look-up of its name; one that cannot be opened is asked by name.
      platform::UniqueFd child(::openat(dir_fd, found.name.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const int open_error = child ? 0 : errno;
      if (!have_stat)
        have_stat = child ? ::fstat(child.get(), &st) == 0
                          : ::fstatat(dir_fd, found.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      const std::optional<FolderId> id = have_stat ? std::optional(FolderId{st.st_dev, st.st_ino}) : std::nullopt;
      if (id && entered.contains(*id)) {
        add("cycle", entry.relative, {{"realPath", display_real_path(entry.real)}});
        continue;
      }
      if (!child) {
        if (id) entered.insert(*id);
        failed("unreadable", entry.relative, open_error);
        continue;
      }
      auto listed = list_folder(child.get(), buffer);
      if (!listed) {
        if (id) entered.insert(*id);
        failed("unreadable", entry.relative, listed.error());
        continue;
      }
      if (spec.on_listed)
        if (auto decline = spec.on_listed(entry, listed->names)) {
          add(decline->code, entry.relative, std::move(decline->evidence));
          continue;
        }
      if (id) entered.insert(*id);
      walk_listed(child.get(), listed->names, entry.path, entry.relative, entry.real, depth + 1, escapes);
    }
  }
};

}  // namespace

std::string display_real_path(std::string_view real) { return text::lossy_utf8(real); }

bool is_markdown_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.size() - dot == 3 && (name[dot + 1] | 0x20) == 'm' &&
         (name[dot + 2] | 0x20) == 'd';
}

std::optional<std::string_view> declared_exclusion_reason(std::string_view name) {
  for (const DeclaredExclusion& row : k_declared_exclusions)
    if (row.name == name) return row.why;
  return std::nullopt;
}

std::span<const std::string_view> exclusion_purpose(std::string_view purpose) {
  for (const ExclusionPurpose& row : k_exclusion_purposes)
    if (row.purpose == purpose) return std::span(row.names.data(), row.count);
  return {};
}

std::set<std::string> purpose_exclusions(std::string_view purpose) {
  std::set<std::string> out;
  for (std::string_view name : exclusion_purpose(purpose)) out.emplace(name);
  return out;
}

std::expected<std::vector<ScanBoundary>, std::string> walk_scan_tree(const fs::path& root, const WalkSpec& spec) {
  std::error_code ec;
  const fs::path real = fs::canonical(root, ec);
  if (ec) return std::unexpected("cannot resolve scan root " + root.string() + ": " + text::os_error_text(ec));
  platform::UniqueFd fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    const std::error_code error(errno, std::generic_category());
    return std::unexpected("cannot read scan root " + root.string() + ": " + text::os_error_text(error));
  }
  Walker walker{.spec = spec, .root_real = real.string()};
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) walker.entered.insert(FolderId{st.st_dev, st.st_ino});
  // The entries' relative paths: the names below the root, after the root's own path from the base;
  // a root that does not lie under the base keeps its whole path.
  const fs::path from_base = root.lexically_relative(spec.base);
  const bool under_base = !from_base.empty() && *from_base.begin() != "..";
  const std::string shown = text::lossy_utf8((under_base ? from_base : root).generic_string());
  const std::string prefix = under_base && from_base == "." ? "" : shown;
  auto listed = list_folder(fd.get(), walker.buffer);
  if (!listed) {
    const std::error_code error(listed.error(), std::generic_category());
    return std::unexpected("cannot read scan root " + root.string() + ": " + text::os_error_text(error));
  }
  walker.walk_listed(fd.get(), listed->names, root.string(), prefix, real.string(), 0);
  return std::move(walker.boundaries);
}

ScanFiles scan_files_for(const fs::path& root, std::string_view purpose) {
  ScanFiles out;
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec) return out;
  if (!fs::is_directory(status)) {
    if (fs::is_regular_file(status) && is_markdown_name(root.filename().native()))
      out.files.push_back({root.native(), false, fs::is_symlink(fs::symlink_status(root, ec))});
    return out;
  }
  const WalkSpec spec{.base = root,
                      .excluded = purpose_exclusions(purpose),
                      .max_depth = 64,
                      .on_file =
                          [&](const WalkEntry& e) {
                            if (is_markdown_name(e.name)) out.files.push_back({e.relative, e.escapes_root, e.link});
                          },
                      .file_wanted = is_markdown_name};
  auto walked = walk_scan_tree(root, spec);
  if (!walked) return {};
  out.boundaries = std::move(*walked);
  return out;
}

}  // namespace morvik::engine
