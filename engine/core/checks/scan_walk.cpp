#include "engine/core/checks/scan_walk.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "common/fs/paths.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string error_code_word(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ? "EPERM" : "unknown";
}

// A folder's identity on the file system, whatever name reached it.
using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FolderId{st.st_dev, st.st_ino};
}

struct Walker {
  const WalkSpec& spec;
  std::string root_real;
  std::vector<ScanBoundary> boundaries;
  // Every folder entered so far, over the whole walk: a folder reached again under another name,
  // through a link above it or in a sibling branch, is not walked twice, so a web of links between
  // folders costs one visit per folder rather than one per path through it.
  std::set<FolderId> entered;

  std::string relative(const fs::path& path) const {
    const fs::path r = path.lexically_relative(spec.base);
    return text::lossy_utf8((r.empty() || *r.begin() == ".." ? path : r).generic_string());
  }

  void add(std::string_view code, const fs::path& path, json evidence) {
    boundaries.push_back(new_scan_boundary(code, relative(path), std::move(evidence)));
    if (spec.on_boundary) spec.on_boundary(boundaries.back());
  }

  // `folder_real` is `folder` with every link followed. An entry that is not a link has its
  // folder's real path and its own name, so only links are resolved through the file system.
  void walk(const fs::path& folder, const fs::path& folder_real, std::size_t depth) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      entries.push_back(*it);
    if (ec) {
      add("unreadable", folder, {{"code", error_code_word(ec)}});
      return;
    }
    std::ranges::sort(entries, [](const fs::directory_entry& a, const fs::directory_entry& b) {
      return js_name_less(a.path(), b.path());
    });
    for (const fs::directory_entry& found : entries) {
      const fs::path& path = found.path();
      const std::string name = path.filename().string();
      if (spec.excluded.contains(name)) {
        add(spec.declared.contains(name) ? "declared-exclusion" : "configured-exclusion", path, {{"name", name}});
        continue;
      }
      // The entry's type as the listing gave it, without asking the file system again where it can.
      std::error_code st_ec;
      const bool link = found.is_symlink(st_ec);
      fs::file_status status;
      if (st_ec || link)
        status = fs::status(path, st_ec);
      else if (found.is_directory(st_ec))
        status = fs::file_status(fs::file_type::directory);
      else if (!st_ec && found.is_regular_file(st_ec))
        status = fs::file_status(fs::file_type::regular);
      else
        status = fs::status(path, st_ec);
      if (st_ec || !fs::exists(status)) {
        add("unresolvable", path, {{"code", st_ec ? error_code_word(st_ec) : "ENOENT"}});
        continue;
      }
      std::error_code real_ec;
      const fs::path real = link ? fs::canonical(path, real_ec) : folder_real / path.filename();
      if (real_ec) {
        add("unresolvable", path, {{"code", error_code_word(real_ec)}});
        continue;
      }
      const WalkEntry entry{path, relative(path), name, real};
      const bool inside = morvik::fs::is_inside(real.string(), root_real);
      if (fs::is_regular_file(status)) {
        if (!inside) {
          add("escapes-root", path, {{"realPath", text::lossy_utf8(real.string())}});
          continue;
        }
        if (spec.on_file) spec.on_file(entry);
      } else if (fs::is_directory(status)) {
        if (!inside) {
          add("escapes-root", path, {{"realPath", text::lossy_utf8(real.string())}});
          continue;
        }
        const std::optional<FolderId> id = folder_id(path);
        if (id && entered.contains(*id)) {
          add("cycle", path, {{"realPath", text::lossy_utf8(real.string())}});
          continue;
        }
        if (depth + 1 > spec.max_depth) {
          add("depth-limit", path, {{"depth", depth + 1}});
          continue;
        }
        if (spec.on_folder)
          if (auto decline = spec.on_folder(entry)) {
            add(decline->code, path, std::move(decline->evidence));
            continue;
          }
        if (id) entered.insert(*id);
        walk(path, real, depth + 1);
      } else {
        add("unrecognised-entry", path, json::object());
      }
    }
  }
};

}  // namespace

std::expected<std::vector<ScanBoundary>, std::string> walk_scan_tree(const fs::path& root, const WalkSpec& spec) {
  std::error_code ec;
  const fs::path real = fs::canonical(root, ec);
  if (ec) return std::unexpected("cannot resolve scan root " + root.string() + ": " + text::os_error_text(ec));
  fs::directory_iterator probe(real, ec);
  if (ec) return std::unexpected("cannot read scan root " + root.string() + ": " + text::os_error_text(ec));
  Walker walker{spec, real.string(), {}, {}};
  if (const auto id = folder_id(real)) walker.entered.insert(*id);
  walker.walk(root, real, 0);
  return std::move(walker.boundaries);
}

}  // namespace morvik::engine
