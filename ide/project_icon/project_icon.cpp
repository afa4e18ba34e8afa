/*
 * Searches a project folder for an icon by building an ordered list of candidate paths and
 * returning the first one that passes its checks as a data address. SVG favicons come first, then
 * manifest icons, PNG favicons, desktop icons and ICO favicons. Each candidate is checked for
 * type, size and time before its content is read, and the verdict is kept in a process-wide map
 * under a mutex. Only icon verdicts are kept: the candidate list is built anew, and the manifests
 * read again, on each search.
 */
#include "ide/project_icon/project_icon.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/file_view.hpp"
#include "ide/project_icon/clean_svg.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The order within these arrays is the order of preference, since candidates() walks them from
// front to back.
constexpr std::array<std::string_view, 4> k_web_folders = {"public", "static", "src", "app"};
constexpr std::array<std::string_view, 6> k_manifests = {
    "public/manifest.json", "public/site.webmanifest", "public/manifest.webmanifest",
    "static/manifest.json", "manifest.json",           "site.webmanifest"};
// Desktop-app projects keep their icons in the native shell folder's `icons`.
constexpr std::array<std::string_view, 4> k_desktop_icons = {"src-tauri/icons/128x128.png", "src-tauri/icons/icon.png",
                                                             "src-tauri/icons/32x32.png", "src-tauri/icons/icon.ico"};

// Chooses the type by extension alone, ignoring case: `icon.PNG` gives `image/png`. Other
// extensions give none, so a JPEG listed in a manifest is passed over. The cast to unsigned char
// matters because std::tolower is undefined for negative values.
std::optional<std::string_view> icon_mime(const stdfs::path& file) {
  std::string extension = file.extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".ico") return "image/x-icon";
  return std::nullopt;
}

// A candidate path inside the project; links that lead out of it, and ".." parts, give none.
std::optional<stdfs::path> inside(const stdfs::path& project, std::string_view rel) {
  auto path = resolve_inside_folder(project.string(), rel);
  if (!path) return std::nullopt;
  return *path;
}

// Appends the manifest's usable icons to `out`, widest first. A manifest that is absent, too
// large, not UTF-8 or not parseable adds nothing, and the search goes on with the next source.
void add_manifest_icons(const stdfs::path& project, std::string_view rel, std::vector<stdfs::path>& out) {
  const auto manifest = inside(project, rel);
  if (!manifest) return;
  std::error_code ec;
  if (!stdfs::is_regular_file(*manifest, ec)) return;
  const auto text = morvik::fs::read_file(*manifest, k_icon_limit);
  if (!text || !text::is_valid_utf8(*text)) return;
  const auto document = json::parse(*text, json::Keys::last_wins);
  const json::Value* listed = document ? document->root().find("icons") : nullptr;
  if (!listed || !listed->is_array()) return;
  std::vector<std::pair<std::uint32_t, stdfs::path>> icons;
  const stdfs::path folder = manifest->parent_path();
  for (const json::Value& icon : listed->elements()) {
    const json::Value* given = icon.find("src");
    if (!given || !given->is_string()) continue;
    std::string src(given->string());
    if (src.contains("://") || src.starts_with("data:")) continue;
    // Cuts off query and fragment, which are not part of a file name: `icons/512.png#x` becomes
    // `icons/512.png`. With neither present, find_first_of gives npos and the whole text stays.
    src = src.substr(0, src.find_first_of("?#"));
    // Resolved against the manifest's own folder, not the project's, so `../secret.png` in
    // `public/manifest.json` is refused although it would still lie in the project.
    auto path = resolve_inside_folder(folder.string(), src);
    if (!path) continue;
    const json::Value* sizes = icon.find("sizes");
    icons.emplace_back(icon_width(sizes && sizes->is_string() ? sizes->string() : ""), std::move(*path));
  }
  // Stable, and compared by width only, so icons of equal width keep the manifest's order. Those
  // without a readable size have width 0 and come last.
  std::ranges::stable_sort(icons, std::greater<>{}, &std::pair<std::uint32_t, stdfs::path>::first);
  for (auto& [width, path] : icons) out.push_back(std::move(path));
}

// Lists paths without asking whether the icon files exist; find_project_icon does that. The order
// of these loops decides which icon wins.
std::vector<stdfs::path> candidates(const stdfs::path& project) {
  std::vector<stdfs::path> out;
  auto add = [&](std::string_view rel) {
    if (auto path = inside(project, rel)) out.push_back(std::move(*path));
  };
  for (const auto folder : k_web_folders) add(std::string(folder) + "/favicon.svg");
  for (const auto manifest : k_manifests) add_manifest_icons(project, manifest, out);
  for (const auto folder : k_web_folders) add(std::string(folder) + "/favicon.png");
  for (const auto icon : k_desktop_icons) add(icon);
  for (const auto folder : k_web_folders) add(std::string(folder) + "/favicon.ico");
  return out;
}

// The judged icon files of the whole process: one entry per path, with the time and size it was
// judged at; none when the file was unusable.
struct Judged {
  stdfs::file_time_type at;
  std::uintmax_t size = 0;
  std::optional<std::string> data_url;
};
// Guards g_icons. It is held for lookups and inserts only, not while a file is read.
std::mutex g_icons_mutex;
std::map<std::string, Judged, std::less<>> g_icons;
// Atomic because judge() runs outside the mutex, possibly on several threads at once.
std::atomic<std::size_t> g_judged{0};

// Reads the file and checks that its content fits the type its extension promised. The count goes
// up before the read, so a file that cannot be read counts as well. `mime` must come from
// icon_mime: whatever is neither PNG nor ICO is handled as SVG.
std::optional<std::string> judge(const stdfs::path& file, std::string_view mime) {
  ++g_judged;
  const auto bytes = morvik::fs::read_file(file, k_icon_limit);
  if (!bytes) return std::nullopt;
  const auto data_url = [&](std::string_view content) {
    return "data:" + std::string(mime) + ";base64," + base64_encode(content);
  };
  if (mime == "image/png") {
    if (bytes->size() < 8 || !bytes->starts_with("\x89PNG\r\n\x1a\n")) return std::nullopt;
    return data_url(*bytes);
  }
  if (mime == "image/x-icon") {
    // The explicit length 4 is needed because the literal starts with a NUL: taken as a C string
    // it would be empty, and each file would match.
    if (bytes->size() < 4 || !bytes->starts_with(std::string_view("\0\0\1\0", 4))) return std::nullopt;
    return data_url(*bytes);
  }
  if (bytes->empty() || !text::is_valid_utf8(*bytes)) return std::nullopt;
  // The lowered copy serves only to find `<svg` in any letter case; the cleaning gets the original
  // bytes, since case matters in SVG.
  std::string lowered = *bytes;
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!lowered.contains("<svg")) return std::nullopt;
  return data_url(clean_svg(*bytes));
}

}  // namespace

// Splits at white space and takes the number before the first lower-case `x` of each piece; what
// follows the `x` is not looked at. `16x16 32x32` gives 32, and `any` gives 0.
std::uint32_t icon_width(std::string_view sizes) {
  std::uint32_t widest = 0;
  std::size_t i = 0;
  while (i < sizes.size()) {
    while (i < sizes.size() && std::isspace(static_cast<unsigned char>(sizes[i]))) ++i;
    const std::size_t from = i;
    while (i < sizes.size() && !std::isspace(static_cast<unsigned char>(sizes[i]))) ++i;
    std::string_view piece = sizes.substr(from, i - from);
    const std::size_t x = piece.find('x');
    if (x == std::string_view::npos) continue;
    piece = piece.substr(0, x);
    // std::from_chars accepts no leading plus sign, so `+48x48` needs it removed to give 48.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint32_t width = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), width);
    // The digits must fill the whole part before the `x`. An empty part, a minus sign, trailing
    // characters or a number too large for 32 bits skips this piece only, not the ones after it.
    if (piece.empty() || error != std::errc{} || end != piece.data() + piece.size()) continue;
    widest = std::max(widest, width);
  }
  return widest;
}

std::optional<std::string> find_project_icon(const stdfs::path& project) {
  for (const auto& candidate : candidates(project)) {
    std::error_code ec;
    const auto status = stdfs::status(candidate, ec);
    if (ec || !stdfs::is_regular_file(status)) continue;
    const auto size = stdfs::file_size(candidate, ec);
    if (ec || size > k_icon_limit) continue;
    // Time and size are taken before the content is read. If the file changes in between, the
    // entry carries the old stamp, so the next search finds a mismatch and judges again.
    const auto at = stdfs::last_write_time(candidate, ec);
    if (ec) continue;
    const auto mime = icon_mime(candidate);
    if (!mime) continue;
    const std::string key = candidate.lexically_normal().string();
    {
      std::lock_guard lock(g_icons_mutex);
      if (const auto found = g_icons.find(key);
          found != g_icons.end() && found->second.at == at && found->second.size == size) {
        // An entry without an address records a file already found unusable, so the search moves
        // on without reading it again.
        if (found->second.data_url) return found->second.data_url;
        continue;
      }
    }
    // Judged without the lock, so a slow read does not hold up other searches. Two threads may
    // judge the same file at once; the later insert then replaces the earlier one.
    auto data_url = judge(candidate, *mime);
    {
      std::lock_guard lock(g_icons_mutex);
      g_icons.insert_or_assign(key, Judged{at, size, data_url});
    }
    if (data_url) return data_url;
  }
  return std::nullopt;
}

std::size_t icon_files_judged() { return g_judged.load(); }

}  // namespace morvik::ide
