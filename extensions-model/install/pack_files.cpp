/*
 * Turns an archive into a map from relative path to bytes, and writes such a map to disk as a
 * whole folder. Reading picks the format from the file name, loads the file under a size limit,
 * inflates it if needed, then walks the tar entries and stops at the first one that breaks a rule.
 * Writing fills a hidden sibling folder and renames it into place once every file is there. Both
 * directions split paths with the same function, so a name that climbs out of its folder is
 * refused on the way in and again on the way out.
 */
#include "extensions-model/install/pack_files.hpp"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/library/bundle_archive.hpp"

namespace morvik::extensions {
namespace {

// Limits are in bytes: 256 KB for the manifest, 32 MB for a .wasm file, 512 KB for other files,
// and 40 MB for all files together.
constexpr std::uint64_t k_manifest_limit = 262'144;
constexpr std::uint64_t k_program_limit = 33'554'432;
constexpr std::uint64_t k_file_limit = 524'288;
constexpr std::size_t k_most_files = 512;
constexpr std::uint64_t k_most_bytes = 41'943'040;
// What is read of an archive file, and inflated of a gzip one: the declared bytes plus room for
// the headers of the most files, so that a larger archive fails on the sizes its headers declare.
constexpr std::uint64_t k_archive_read_limit = k_most_bytes + (k_most_files + 64) * 2048;

constexpr std::string_view k_choose = "choose the pack's folder, or a .tar or .tar.gz of it.";

// The comparison is case-sensitive, so lib/core.wasm may take 32 MB while lib/core.WASM is held to
// 512 KB.
std::uint64_t limit_of(std::string_view key) {
  if (key == "manifest.json") return k_manifest_limit;
  if (key.ends_with(".wasm")) return k_program_limit;
  return k_file_limit;
}

// "C:" and the like at the start of a part.
bool has_drive(std::string_view part) {
  const char c = part.empty() ? '\0' : part[0];
  return part.size() >= 2 && part[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

// `kept` is filled even when `outside` is set, so callers must test `outside` before they use the
// parts.
struct Parts {
  std::vector<std::string> kept;
  bool outside = false;  // a "..", a root or a drive
};

// Splits at "/" and "\"; "." and empty parts between separators are dropped (a leading "." counts
// as leaving the folder when `dot_is_outside`).
Parts split_parts(std::string_view path, bool dot_is_outside) {
  Parts parts;
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) parts.outside = true;
  std::size_t start = 0;
  // The bound is inclusive so that an empty last part still ends the loop: for "a/", the second
  // round starts at 2, finds an empty part and moves `start` to 3.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == ".") {
      if (dot_is_outside && parts.kept.empty()) parts.outside = true;
      continue;
    }
    // Every part is tested, not just the first, so "a/../b" is refused although it would resolve
    // inside the folder.
    if (part == ".." || has_drive(part)) parts.outside = true;
    parts.kept.emplace_back(part);
  }
  return parts;
}

// Rounds down, so a manifest of 262,145 bytes is reported as 256 KB, the same figure as its limit.
std::string kb(std::uint64_t bytes) { return std::to_string(bytes / 1024); }

// The pack's root made the archive's top when the pack was packed inside its folder.
PackFiles rooted(PackFiles files) {
  // A manifest at the top means the root is already right, even if there are folders beside it.
  if (files.contains("manifest.json") || files.empty()) return files;
  const auto first_part = [](const std::string& key) { return key.substr(0, key.find('/')); };
  // One differing first part is enough to keep all keys as they are: a/manifest.json and
  // b/readme.md stay unchanged, while myext/manifest.json and myext/lib/x.wasm lose "myext/".
  const std::string top = first_part(files.begin()->first);
  for (const auto& [key, bytes] : files)
    if (first_part(key) != top) return files;
  PackFiles inner;
  const std::string prefix = top + "/";
  // A lone top-level file such as x.wasm is its own first part and does not start with "x.wasm/",
  // so the result is empty.
  for (auto& [key, bytes] : files)
    if (key.starts_with(prefix)) inner.emplace(key.substr(prefix.size()), std::move(bytes));
  return inner;
}

std::string system_text(const std::error_code& error) { return text::os_error_text(error); }

}  // namespace

std::expected<PackFiles, std::string> read_pack_archive(std::string_view bytes, bool gzip) {
  std::string inflated;
  if (gzip) {
    auto out = inflate_gzip(bytes, k_archive_read_limit);
    if (!out) return std::unexpected("The archive cannot be read (" + out.error() + ").");
    inflated = std::move(*out);
    // `bytes` now views `inflated`, which is declared outside this block because the walker reads
    // from it until the loop ends.
    bytes = inflated;
  }
  TarWalker walker(bytes);
  PackFiles files;
  std::uint64_t total = 0;
  for (;;) {
    auto next = walker.next();
    if (!next) return std::unexpected("The archive cannot be read (" + next.error() + ").");
    if (!*next) break;
    const TarEntry& entry = **next;
    const std::string name = text::lossy_utf8(entry.name);
    // Control characters are made visible for the messages only; the key is built from `name`.
    const std::string shown = text::shown_controls(name);
    const Parts parts = split_parts(name, false);
    // This comes before the type is looked at, so folders and links with such a name are refused
    // too, and a link called C:\x is reported for its path.
    if (parts.outside)
      return std::unexpected("The archive's entry \"" + shown +
                             "\" reaches outside its folder (an absolute path or ..), so nothing was read from it.");
    // Folder entries are not stored and do not count towards the file limit; folders exist only as
    // parts of the keys.
    if (entry.type == '5') continue;
    // In tar, '0' and NUL both mark a regular file, and '7' a contiguous one that is read like it.
    if (entry.type != '0' && entry.type != '\0' && entry.type != '7')
      return std::unexpected("The archive's entry \"" + shown +
                             "\" is a link or a special file; a pack holds only plain files.");
    if (parts.kept.empty()) continue;
    // Tested before the new entry is added, so the 513th file is refused for the count even if its
    // name repeats an earlier one.
    if (files.size() >= k_most_files)
      return std::unexpected("The archive holds more than " + std::to_string(k_most_files) +
                             " files; a pack is smaller than that.");
    std::string key;
    // Joining the kept parts gives one spelling per file: ./manifest.json and manifest.json become
    // the same key and meet in the duplicate check below.
    for (const auto& part : parts.kept) key += (key.empty() ? "" : "/") + part;
    const std::uint64_t limit = limit_of(key);
    if (entry.size > limit)
      return std::unexpected("The archive's " + shown + " is " + kb(entry.size) + " KB, more than the " + kb(limit) +
                             " KB a pack's file may be.");
    // The sum cannot overflow, because each size has passed its own limit and the total is tested
    // after every addition.
    total += entry.size;
    if (total > k_most_bytes)
      return std::unexpected(std::string("The archive holds more than 40 MB; a pack is smaller than that."));
    // The size limits have already been applied to the declared size, so an oversized entry is
    // reported as too large even when its data is also cut short.
    if (entry.data.size() < entry.size)
      return std::unexpected("The archive cannot be read (it ends inside " + shown + ").");
    if (!files.emplace(std::move(key), std::string(entry.data)).second)
      return std::unexpected("The archive holds " + shown + " twice.");
  }
  return rooted(std::move(files));
}

std::expected<PackFiles, std::string> read_pack_files(const std::filesystem::path& file) {
  // Lowered so that Pack.TAR.GZ is recognised; the refusals by name below also show this lowered
  // form.
  const std::string shown = text::ascii_lower(text::lossy_utf8(file.filename().string()));
  bool gzip = false;
  if ((shown.size() >= 7 && shown.ends_with(".tar.gz")) || shown.ends_with(".tgz"))
    gzip = true;
  else if (shown.ends_with(".mvx"))
    return std::unexpected(shown +
                           " is a signed bundle: install it from the library, where its publisher's key is known. Or " +
                           std::string(k_choose));
  else if (shown.ends_with(".zip"))
    return std::unexpected(shown + " is a .zip, which is not read: " + std::string(k_choose));
  else if (!shown.ends_with(".tar"))
    return std::unexpected(shown + " is not a pack: " + std::string(k_choose));
  // Names are judged before this point, so a refused kind of file is never opened. The limit
  // applies to the file as stored; `read_pack_archive` applies it once more to the inflated bytes.
  const auto bytes = fs::read_file(file, k_archive_read_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::too_large)
      return std::unexpected(std::string("The archive holds more than 40 MB; a pack is smaller than that."));
    return std::unexpected(file.string() + " cannot be read (" + bytes.error().reason + ").");
  }
  return read_pack_archive(*bytes, gzip);
}

std::expected<std::filesystem::path, std::string> join_inside_folder(const std::filesystem::path& folder,
                                                                     std::string_view relative) {
  // A leading "." is refused here, though archive reading accepts it: "./a.txt" fails, while
  // "a/./b.txt" gives a/b.txt.
  const Parts parts = split_parts(relative, true);
  if (parts.outside || parts.kept.empty())
    return std::unexpected(std::string(relative) + " is not a path inside its folder.");
  std::filesystem::path out = folder;
  for (const auto& part : parts.kept) out /= part;
  return out;
}

namespace {

// `write_pack_files`, with `manifest` (when given) written last as `manifest.json` in place of the
// one the files may hold.
std::expected<void, std::string> write_folder_whole(const std::filesystem::path& folder, const PackFiles& files,
                                                    const std::optional<std::string_view>& manifest) {
  // Both renamed folders share this parent, which keeps the final rename within one directory.
  const std::filesystem::path parent = folder.parent_path();
  std::error_code linked;
  // A parent that does not exist yet is not a link, so it passes and is made below along with
  // `incoming`.
  if (std::filesystem::is_symlink(parent, linked))
    return std::unexpected(parent.string() + " could not be made (a link stands there).");
  const std::filesystem::path incoming =
      parent / ("." + folder.filename().string() + "." + std::to_string(::getpid()) + ".incoming");
  std::error_code error;
  // Clears what an earlier attempt by a process with the same id may have left, so that no stale
  // file ends up in the result.
  std::filesystem::remove_all(incoming, error);
  std::filesystem::create_directories(incoming, error);
  if (error) return std::unexpected(incoming.string() + " could not be made (" + system_text(error) + ").");
  const auto fail = [&](std::string why) -> std::expected<void, std::string> {
    std::error_code ignored;
    std::filesystem::remove_all(incoming, ignored);
    return std::unexpected(std::move(why));
  };
  for (const auto& [key, bytes] : files) {
    // Only this exact key is skipped. A key such as manifest.json/a.txt is written and makes a
    // folder of that name, so the manifest write then fails.
    if (manifest && key == "manifest.json") continue;
    auto path = join_inside_folder(incoming, key);
    // Up to the removal of `folder`, a failure discards only `incoming` and leaves the old folder
    // as it was.
    if (!path) return fail(path.error());
    if (auto written = fs::write_file_atomic(*path, bytes); !written) return fail(written.error().sentence());
  }
  if (manifest)
    if (auto written = fs::write_file_atomic(incoming / "manifest.json", *manifest); !written)
      return fail("The pack could not be kept aside (" + system_text(written.error().error) + ").");
  // The old folder has to go first, because a rename cannot replace a folder that has files in it.
  std::filesystem::remove_all(folder, error);
  if (error) return fail(folder.string() + " could not be made (" + system_text(error) + ").");
  std::filesystem::rename(incoming, folder, error);
  if (error) return fail(folder.string() + " could not be made (" + system_text(error) + ").");
  return {};
}

}  // namespace

std::expected<void, std::string> write_pack_files(const std::filesystem::path& folder, const PackFiles& files) {
  return write_folder_whole(folder, files, std::nullopt);
}

std::expected<void, std::string> keep_pack_aside(const std::filesystem::path& staging, const CheckedPack& pack) {
  // The pack's own manifest text is used even if `files` holds another, so the staged manifest is
  // the text that was checked.
  return write_folder_whole(staging, pack.files, pack.manifest_text);
}

}  // namespace morvik::extensions
