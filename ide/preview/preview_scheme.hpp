#pragma once
// The `morvik-preview` scheme: serves files of the person's own folders to the program's web views.
// An address names a folder (its path in hexadecimal) and a file inside it; only a repository's
// checkout or worktree, or the folder of a file open in a viewer window, is served, and never a
// path that climbs or links out of it. Files are streamed from an open descriptor, never read whole.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

// What the handler may serve at the moment of a request. Called from whatever thread the window
// shell answers the scheme on; implementations copy what they need under their own locks.
class PreviewRoots {
 public:
  enum class Listing {
    known,  // the worktree lists already known, however old: no git for repositories seen before
    fresh,  // lists older than a moment are asked of git again (used when a folder is not found)
  };
  virtual ~PreviewRoots() = default;
  // False until start-up has built the program's state.
  virtual bool started() = 0;
  // The folder of every checkout and worktree of every project's repositories, in the project
  // list's order, or the project list's own sentence when it cannot be had.
  virtual std::expected<std::vector<std::string>, std::string> repository_roots(Listing listing) = 0;
  // The folder of the file shown in each viewer window (windows that show no file left out), or
  // none when the viewer's table is unavailable.
  virtual std::optional<std::vector<std::string>> viewer_folders() = 0;
};

// A served file's bytes: an open descriptor that the response owns and closes.
class PreviewFile {
 public:
  PreviewFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  PreviewFile(PreviewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  PreviewFile& operator=(PreviewFile&& other) noexcept;
  PreviewFile(const PreviewFile&) = delete;
  PreviewFile& operator=(const PreviewFile&) = delete;
  ~PreviewFile();

  // The file's length when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads the next bytes into `buffer`: how many were read, 0 at the end, or the system's sentence.
  std::expected<std::size_t, std::string> read(std::span<char> buffer);
  // Hands the descriptor (positioned where reading stopped) to the caller, who must close it; for a
  // shell that streams it itself (a GUnixInputStream, say). The object then holds nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  std::uint64_t size_;
};

struct PreviewHeader {
  std::string name;
  std::string value;
  bool operator==(const PreviewHeader&) const = default;
};

// Exactly one of: a served file (200, `file` set), a refusal (`text` is its sentence), or
// unavailable (503, no headers, empty body). Headers are in the order they must be sent.
struct PreviewResponse {
  int status = 503;
  std::vector<PreviewHeader> headers;
  std::string text;
  std::optional<PreviewFile> file;
};

// Answers one request of the scheme from its address (method, headers and body are not looked at).
// Never throws for a bad address; safe to call from several threads at once.
PreviewResponse preview_scheme_handler(std::string_view address, PreviewRoots& roots);

// The folder named by an address's root part: pairs of hexadecimal digits (either case) of UTF-8
// bytes; none for anything else.
std::optional<std::string> decode_preview_root(std::string_view root_part);

// The path part with each "%" and two hexadecimal digits turned into that byte (any other "%" kept)
// and each "/"-separated segment made valid UTF-8 (U+FFFD for what is not).
std::string decode_path_segments(std::string_view path_part);

// The Content-Type of a file name, by its extension in any letter case.
std::string_view preview_content_type(std::string_view file_name);

// The content security policy of a served file: only the scheme's own origin (and data addresses)
// for everything; scripts from the origin and inline only when `scripts` is set.
std::string preview_content_security_policy(bool scripts);

}  // namespace morvik::ide
