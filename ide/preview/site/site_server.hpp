#pragma once
// The static site of a preview: one folder of built files served over HTTP on 127.0.0.1, on a port
// the system picks, until its holder stops it. It answers only reads, only to its own address, and
// only with files inside the folder; the browser is told never to keep what it gets.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

struct SiteState {
  std::filesystem::path root;  // the served folder, canonical
  std::uint16_t port = 0;
  std::atomic<bool> serving{true};
};

// Owns the server; stopping (or dropping) it clears `serving`, ends the listener and closes the
// connections; a request still being answered is answered 503. Safe from any thread.
class SiteServer {
 public:
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  const std::shared_ptr<SiteState>& state() const { return state_; }
  // "http://127.0.0.1:PORT/".
  std::string address() const;
  void stop();

  struct Impl;

 private:
  friend std::expected<std::shared_ptr<SiteServer>, std::string> serve_site_folder(const std::filesystem::path&);
  explicit SiteServer(std::unique_ptr<Impl> impl);
  std::shared_ptr<SiteState> state_;
  std::unique_ptr<Impl> impl_;
};

// Serves `folder`. Fails with "{folder} cannot be served ({reason})." when it cannot be resolved,
// "{canonical folder} is not a folder." when it is no folder, or the socket's own words when no
// port can be bound.
std::expected<std::shared_ptr<SiteServer>, std::string> serve_site_folder(const std::filesystem::path& folder);

struct SiteAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The one handler: `target` is the request's target as sent (path and query, still
// percent-encoded), `host` its first Host header. Never fails.
SiteAnswer serve_site_request(const SiteState& site, std::string_view method, std::string_view target,
                              std::optional<std::string_view> host);

enum class SiteFileError { refused, missing };
struct SiteFile {
  std::filesystem::path path;  // canonical
  std::string bytes;
};
// The file a request path names inside `root`: refused when the path is malformed or leads out of
// the folder, missing when nothing readable is there. A path without an extension that names
// nothing is a route of a single-page application and gets the folder's index.html.
std::expected<SiteFile, SiteFileError> resolve_site_file(const std::filesystem::path& root, std::string_view path);

// The Content-Type of a file name by its extension, "application/octet-stream" when unknown.
std::string_view site_content_type(const std::filesystem::path& file);

}  // namespace morvik::ide
