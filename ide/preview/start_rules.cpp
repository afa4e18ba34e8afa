/*
 * Decides how a project folder can be previewed and reads what its tools print. The script names
 * in package.json choose between a built, a live and a plain preview, and the same names give the
 * development server's command. Separate helpers link installed packages into a worktree, find a
 * build's output by its age, pick a loopback address out of terminal text and cut that text to its
 * last lines. The functions share no state, and the folder rules read the disk again on each call.
 */
#include "ide/preview/start_rules.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace {

// The names of the package's scripts; none when package.json cannot be read or holds no object of
// scripts. A key written twice counts once, its later value read.
std::optional<std::vector<std::string>> package_scripts(const std::filesystem::path& folder) {
  const auto text = morvik::fs::read_file(folder / "package.json", morvik::fs::k_state_file_limit);
  if (!text) return std::nullopt;
  const auto package = json::parse(*text, json::Keys::last_wins);
  if (!package || !package->root().is_object()) return std::nullopt;
  const json::Value* scripts = package->root().find("scripts");
  if (!scripts || !scripts->is_object()) return std::nullopt;
  std::vector<std::string> names;
  // Copies each key into a string of its own, since the parsed document is gone once this returns.
  for (const json::Member& member : scripts->object_members()) names.emplace_back(member.key);
  return names;
}

bool has_script(const std::vector<std::string>& scripts, std::string_view name) {
  return std::find(scripts.begin(), scripts.end(), name) != scripts.end();
}

// An empty line is blank too, as the search then finds nothing.
bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos; }

}  // namespace

std::optional<DevServerCommand> dev_server_command(const std::filesystem::path& folder) {
  const auto scripts = package_scripts(folder);
  if (!scripts) return std::nullopt;
  if (has_script(*scripts, "dev")) return DevServerCommand{"npm", {"run", "dev"}};
  if (has_script(*scripts, "start")) return DevServerCommand{"npm", {"start"}};
  return std::nullopt;
}

std::optional<PreviewMode> preview_mode_of(const std::filesystem::path& folder) {
  // Build is checked first, so a folder with both "build" and "dev" is shown built.
  if (const auto scripts = package_scripts(folder); scripts && has_script(*scripts, "build")) return PreviewMode::built;
  if (dev_server_command(folder)) return PreviewMode::live;
  std::error_code ec;
  // symlink_status does not follow links, so a link named index.html does not count, nor does a
  // folder of that name.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / "index.html", ec))) {
    return PreviewMode::plain;
  }
  return std::nullopt;
}

void link_node_modules(const std::filesystem::path& repository, const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(repository / "node_modules", ec)) return;
  // Looks at the entry itself, so even a link that leads nowhere counts as present and is left
  // alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(folder / "node_modules", ec))) return;
  std::filesystem::create_directory_symlink(repository / "node_modules", folder / "node_modules", ec);
}

std::optional<std::filesystem::path> fresh_build_output(const std::filesystem::path& folder,
                                                        std::chrono::steady_clock::duration elapsed) {
  // Slack for the age comparison: for a build that began 30 seconds ago, a page up to 35 seconds
  // old is accepted.
  constexpr std::chrono::seconds k_fresh_margin{5};
  for (const char* name : {"dist", "build", "out"}) {
    const auto index = folder / name / "index.html";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(index, ec))) continue;
    const auto written = std::filesystem::last_write_time(index, ec);
    if (ec) return std::nullopt;
    const auto now = std::filesystem::file_time_type::clock::now();
    // `elapsed` comes from the steady clock and file times from another, so ages are compared, not
    // moments. A time later than now counts as fresh.
    if (written > now || now - written <= elapsed + k_fresh_margin) return folder / name;
    // The first folder with a page decides: an old dist gives none even when build holds a newer
    // page.
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Where an address that begins at `start` ends: at the first white space (any of Unicode's), quote
// or angle bracket, or the end of the text.
std::size_t address_end(std::string_view text, std::size_t start) {
  // Goes by whole characters, so a multi-byte space such as U+3000 is recognised and the address
  // ends before its first byte.
  for (std::size_t at = start; at < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, at);
    if (text::is_white_space(c.value) || c.value == U'"' || c.value == U'\'' || c.value == U'<' || c.value == U'>')
      return at;
    at += c.length;
  }
  return text.size();
}

}  // namespace

std::optional<std::string> find_localhost_url(std::string_view text) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t http = text.find("http://", from);
    const std::size_t https = text.find("https://", from);
    // npos is the largest value, so min gives the earlier match, or the only one.
    const std::size_t start = std::min(http, https);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = address_end(text, start);
    from = start + 1;
    std::string_view candidate = text.substr(start, end - start);
    while (!candidate.empty() && std::string_view(")),.;").find(candidate.back()) != std::string_view::npos)
      candidate.remove_suffix(1);
    // Always found: the candidate starts with its scheme, and the trimming above stops at a slash.
    const std::size_t scheme_end = candidate.find("://") + 3;
    const std::string_view scheme = candidate.substr(0, scheme_end);
    std::string_view rest = candidate.substr(scheme_end);
    const std::size_t authority_end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authority_end);
    const std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:5173"
    // splits into "[::1]" and "5173". A bare "[::1]" gives "1]" as port and is rejected below.
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) continue;
    std::string host(authority.substr(0, colon));
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // These mean every interface to a listening server and are no address to open, so localhost
    // takes their place.
    if (host == "0.0.0.0" || host == "[::]") host = "localhost";
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") continue;
    return std::string(scheme) + host + ":" + std::string(port) + (tail.empty() ? std::string("/") : std::string(tail));
  }
}

std::string last_lines(std::string_view text, BlankLines blank_lines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The last line, when no line feed ends it, keeps its carriage return.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // After the last line this is past the end of the text and stops the loop. A final line feed
    // leaves it exactly at the end, so no extra empty line is added.
    start = end + 1;
  }
  std::vector<std::string_view> kept;
  // Walks backwards and stops at six, so `kept` holds the lines in reverse and the loop below
  // turns them round again.
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < 6; ++it)
    if (blank_lines == BlankLines::kept || !blank(*it)) kept.push_back(*it);
  std::string out;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out += (out.empty() ? "" : "\n") + std::string(*it);
  return out;
}

}  // namespace morvik::ide
