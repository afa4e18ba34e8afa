/*
 * Turns one preview address into a response: a descriptor open on the file, or a refusal with a
 * sentence. The address is split, its first part is decoded from hexadecimal to a folder, and that
 * folder must match a repository root or a viewer's folder before its files are looked at. Only
 * then is the file path decoded, resolved inside the folder, opened, and checked once more against
 * what was really opened. Each step can end the request with its own status, so their order
 * decides which refusal a bad address gets. Nothing is kept between requests; the descriptor moves
 * from step to step and has one owner throughout.
 */
#include "ide/preview/preview_scheme.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/room_file_url.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view k_not_an_address = "This is not a preview address.";
constexpr std::string_view k_not_a_project_folder = "Only a project's own folders are shown here.";
// Also the answer for anything in a git folder, so the reply does not tell whether such a file
// exists.
constexpr std::string_view k_no_such_file = "There is no such file here.";

PreviewResponse refusal(int status, std::string sentence) {
  PreviewResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  response.text = std::move(sentence);
  return response;
}

// Both parts are views into the address given, so they are good only as long as that text lives.
struct AddressParts {
  std::string_view path;
  std::string_view query;
};

// The path (without query or fragment) and the query of an absolute address. The host, if any, is
// not looked at: the window shell routes only this scheme's requests here.
AddressParts split_address(std::string_view address) {
  if (const auto authority = address.find("://"); authority != std::string_view::npos) {
    address.remove_prefix(authority + 3);
    address.remove_prefix(std::min(address.find_first_of("/?#"), address.size()));
  } else if (const auto colon = address.find(':');
             colon != std::string_view::npos &&
             address.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
    // A colon ends a scheme only when it stands before any "/", "?" or "#", so a colon in a file
    // name, as in "2f61/a:b.txt", is left alone.
    address.remove_prefix(colon + 1);
  }
  // The fragment goes first, so a "?" after the "#" does not start a query: "index.html#scripts=1"
  // asks for nothing.
  address = address.substr(0, address.find('#'));
  const auto question = address.find('?');
  if (question == std::string_view::npos) return {address, {}};
  return {address.substr(0, question), address.substr(question + 1)};
}

// Compares whole parameters without decoding them: "a=1&scripts=1&b=2" asks for scripts,
// "scripts=true" and "xscripts=1" do not.
bool asks_for_scripts(std::string_view query) {
  // The "<=" gives an empty last piece its turn. When no "&" is left, the end is set to the size,
  // so the next start lies one past it and the loop stops.
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t amp = std::min(query.find('&', start), query.size());
    if (query.substr(start, amp - start) == "scripts=1") return true;
    start = amp + 1;
  }
  return false;
}

// The wanted text must already be a folder key; each listed folder is brought to the same form
// here, so a trailing "/" on either side makes no difference.
bool any_same_folder(const std::vector<std::string>& folders, const std::string& wanted) {
  for (const auto& folder : folders) {
    if (folder_key(folder) == wanted) return true;
  }
  return false;
}

// A repository's git folder is never served: it can hold a credential a clone stored in its
// config, and no page has a use for it. Any path with a `.git` part counts, in any case, so that a
// case-insensitive file system gives no way around it.
bool names_git_folder(std::string_view rel) {
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t slash = std::min(rel.find('/', start), rel.size());
    // Whole parts are compared: "sub/.GIT/config" counts, "notes.git/x" and ".gitignore" do not.
    if (text::ascii_lower(rel.substr(start, slash - start)) == ".git") return true;
    start = slash + 1;
  }
  return false;
}

// Keeps apart why a folder is served, because the handler allows scripts for a repository but not
// for a viewer's folder.
enum class Accepted { no, repository, viewer };

// A repository's checkout or worktree comes first (only there may scripts run), then a viewer's
// folder. The kept worktree lists answer first; git is asked again only for a folder that they do
// not hold, and for a viewer's folder only when the page asks for scripts, so showing a viewed
// file and the pictures beside it never starts git.
std::expected<Accepted, PreviewResponse> accept_folder(PreviewRoots& roots, const std::string& folder,
                                                       bool wants_scripts) {
  const std::string wanted = folder_key(folder);
  const auto repository_root = [&](PreviewRoots::Listing listing) -> std::expected<bool, PreviewResponse> {
    auto folders = roots.repository_roots(listing);
    // Trouble with the project list ends the request with a 500, even for a folder that a viewer
    // window has open.
    if (!folders) return std::unexpected(refusal(500, std::move(folders.error())));
    return any_same_folder(*folders, wanted);
  };

  auto known = repository_root(PreviewRoots::Listing::known);
  if (!known) return std::unexpected(std::move(known.error()));
  if (*known) return Accepted::repository;

  const auto viewer_folders = roots.viewer_folders();
  // An unavailable viewer table counts as "not viewed" and is no error: a repository's folder was
  // accepted above without it.
  const bool viewed = viewer_folders && any_same_folder(*viewer_folders, wanted);
  if (viewed && !wants_scripts) return Accepted::viewer;

  // Reached for a folder unknown so far, which may be a new worktree, and for a viewed folder
  // whose page wants scripts, which depends on it being a repository's too.
  auto fresh = repository_root(PreviewRoots::Listing::fresh);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (*fresh) return Accepted::repository;
  // A viewed folder that asked for scripts and is no repository's is still served; the handler
  // then leaves the scripts out.
  return viewed ? Accepted::viewer : Accepted::no;
}

// Opens the resolved file and makes sure that what was opened is still the file the path check
// allowed: a link swapped in between the check and the open is caught here, because the open
// file must be the one that the canonical path (inside the folder) names after the open.
std::expected<PreviewFile, PreviewResponse> open_checked(const stdfs::path& path, std::string_view folder,
                                                         std::string_view rel) {
  // Without O_NONBLOCK, opening a named pipe that nobody writes to would hang the request.
  // O_NOCTTY keeps a terminal device from becoming the program's own, and O_CLOEXEC keeps the
  // descriptor from programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(refusal(404, std::string(k_no_such_file)));
  // Owned from here on, so each early return below closes the descriptor. The size is filled in at
  // the end, once the file has passed.
  PreviewFile file(fd, 0);
  struct stat opened {};
  // Opening a folder for reading succeeds, so this is where an address such as "/sub" gets its
  // 404, along with pipes and devices.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return std::unexpected(refusal(404, std::string(k_no_such_file)));
  }
  std::error_code error;
  const stdfs::path canonical_folder = stdfs::canonical(stdfs::path(std::string(folder)), error);
  // The second lookup is skipped after a failure of the first, because a success would clear the
  // error and hide it.
  const stdfs::path canonical_file = error ? stdfs::path() : stdfs::canonical(path, error);
  struct stat named {};
  // Device and inode number together identify a file. The path is looked up again after the open,
  // so both must match what the descriptor holds, and the path must lie inside the folder.
  if (error || ::stat(canonical_file.c_str(), &named) != 0 ||
      !morvik::fs::is_inside(canonical_file.native(), canonical_folder.native()) || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return std::unexpected(refusal(403, std::string(rel) + " leads outside the folder"));
  }
  // A link elsewhere in the folder may lead into the git folder.
  if (names_git_folder(canonical_file.lexically_relative(canonical_folder).generic_string())) {
    return std::unexpected(refusal(404, std::string(k_no_such_file)));
  }
  // The descriptor moves into a new object with its real size; the old one then holds -1 and
  // closes nothing.
  return PreviewFile(file.release(), static_cast<std::uint64_t>(opened.st_size));
}

}  // namespace

PreviewFile& PreviewFile::operator=(PreviewFile&& other) noexcept {
  // Without this check, assigning an object to itself would close the descriptor and then keep its
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

PreviewFile::~PreviewFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> PreviewFile::read(std::span<char> buffer) {
  // After a release or a move this looks like the end of the file, so a reading loop simply stops.
  if (fd_ < 0) return 0;
  for (;;) {
    // A read may return fewer bytes than asked, and 0 means the end. The buffer must not be empty,
    // since that gives 0 as well.
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that interrupts the read is no failure; the read is tried again.
    if (errno != EINTR) return std::unexpected(text::last_os_error_text());
  }
}

std::optional<std::string> decode_preview_root(std::string_view root_part) {
  // An odd length cannot be pairs. Refusing it first also keeps the second digit's index within
  // the text in the loop below.
  if (root_part.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(root_part.size() / 2);
  for (std::size_t i = 0; i < root_part.size(); i += 2) {
    const int high = text::hex_digit_value(root_part[i]);
    const int low = text::hex_digit_value(root_part[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "2f" this is 2 * 16 + 15 = 47, the "/" character.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  // Checked over the whole text, as one character may take several pairs: "c582" is one letter,
  // "c5" alone is half of it and gives none.
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

// Splits before decoding, so an encoded "%2F" puts a slash into the result without ending its
// segment, and bytes are not joined across a real "/": "%C3/%A9" becomes two replacement
// characters, not one letter.
std::string decode_path_segments(std::string_view path_part) {
  std::string out;
  out.reserve(path_part.size());
  for (std::size_t start = 0; start <= path_part.size();) {
    const std::size_t slash = std::min(path_part.find('/', start), path_part.size());
    const std::string_view segment = path_part.substr(start, slash - start);
    std::string bytes;
    bytes.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
      // Both digits must exist: in "a%2" the index is 1 and 1 + 2 is not below the size 3, so the
      // "%" stays. Decoded bytes are not looked at again, so "%2525" gives "%25".
      const bool escape = segment[i] == '%' && i + 2 < segment.size();
      const int high = escape ? text::hex_digit_value(segment[i + 1]) : -1;
      const int low = escape ? text::hex_digit_value(segment[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
      } else {
        bytes.push_back(segment[i]);
      }
    }
    out += text::lossy_utf8(bytes);
    // The slash goes back only where one was found, so "a//b/" keeps its empty segments and its
    // ending.
    if (slash < path_part.size()) out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::string_view preview_content_type(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> k_types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
  }};
  // Only the last extension counts: "a.tar.gz" is looked up as ".gz" and gets the fallback type. A
  // name such as ".md" has no extension by the filesystem library's rules and gets it too.
  const std::string extension = text::ascii_lower(stdfs::path(std::string(file_name)).extension().native());
  for (const auto& [suffix, type] : k_types) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

// Only the script part depends on the argument. Connections and form targets stay forbidden even
// for a page that may run scripts.
std::string preview_content_security_policy(bool scripts) {
  const std::string origin(k_preview_origin);
  const std::string script = scripts ? "script-src " + origin + " 'unsafe-inline'" : "script-src 'none'";
  return "default-src " + origin + " data:; style-src " + origin + " 'unsafe-inline'; img-src " + origin +
         " data:; font-src " + origin + " data:; " + script + "; connect-src 'none'; form-action 'none'";
}

PreviewResponse preview_scheme_handler(std::string_view address, PreviewRoots& roots) {
  // The default response is already the 503 without headers or text.
  if (!roots.started()) return PreviewResponse{};

  const auto [path, query] = split_address(address);
  // Any number of leading slashes is skipped, so the folder part may follow the host after "/" or
  // "///".
  std::string_view rest = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  const std::size_t slash = rest.find('/');
  const std::string_view root_part = rest.substr(0, slash);
  const std::string_view path_part = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

  const auto folder = decode_preview_root(root_part);
  if (!folder) return refusal(400, std::string(k_not_an_address));

  const bool wants_scripts = asks_for_scripts(query);
  // Comes before any look at the file path, so an address for a folder that is not served learns
  // nothing about files in it.
  auto accepted = accept_folder(roots, *folder, wants_scripts);
  if (!accepted) return std::move(accepted.error());
  if (*accepted == Accepted::no) return refusal(403, std::string(k_not_a_project_folder));

  const std::string rel = decode_path_segments(path_part);
  // Must come before the resolving step, whose refusal for a missing parent folder names that
  // folder; this way ".git/gone/x" gets the same 404 as ".git/config".
  if (names_git_folder(rel)) return refusal(404, std::string(k_no_such_file));
  const auto resolved = resolve_inside_folder(*folder, rel);
  if (!resolved) return refusal(403, resolved.error());

  // The leading slashes are cut only for the refusal's sentence; the path to open is already
  // resolved.
  auto file = open_checked(*resolved, *folder, rel.substr(std::min(rel.find_first_not_of('/'), rel.size())));
  if (!file) return std::move(file.error());

  const bool scripts = *accepted == Accepted::repository && wants_scripts;
  PreviewResponse response;
  response.status = 200;
  response.headers = {
      {"Content-Type", std::string(preview_content_type(resolved->filename().native()))},
      {"Content-Security-Policy", preview_content_security_policy(scripts)},
      {"Cache-Control", "no-store"},
  };
  response.file.emplace(std::move(*file));
  return response;
}

}  // namespace morvik::ide
