/*
 * Serves one built site folder over HTTP on the loopback address. `serve_site_folder` starts the
 * server and gives its handler a shared `SiteState` with the root, the port and the `serving`
 * flag. For each request the handler calls `serve_site_request`, which checks the flag, method and
 * Host before `resolve_site_file` turns the path into a file inside the root. The answer is then
 * translated into the HTTP server's own form. `SiteServer` shares the same state, so stopping it
 * also changes what requests still being handled are told.
 */
#include "ide/preview/site/site_server.hpp"

#include <array>
#include <chrono>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/net/http_server.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

namespace {

// A built site's largest file a preview serves: far above any page or asset, low enough that a
// wrong file cannot fill the memory.
constexpr std::uint64_t k_site_file_limit = std::uint64_t{256} << 20;

// Keys are lower case and without the dot, as `site_content_type` looks them up. The count must
// match the entries: a larger one would add pairs with an empty key, which a file without an
// extension would match, giving it an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> k_content_types{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
}};

// Used for every refusal; the "Connection" header is what later makes the handler close the
// connection.
SiteAnswer plain_answer(int status, std::string_view text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}}, std::string(text)};
}

// Gives -1 for a character that is no hex digit, which callers must test before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding over bytes: "%" and two hex digits (or "+" and one) make one byte; anything else
// after a "%" refuses the path, and so does a result that is not UTF-8.
std::optional<std::string> percent_decoded(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // Both characters after the "%" must exist: "%4" at the end of a path is refused here, before
    // they are read.
    if (i + 2 >= path.size()) return std::nullopt;
    const char a = path[i + 1];
    const char b = path[i + 2];
    int value;
    if (a == '+') {
      value = hex_digit(b);
    } else {
      const int high = hex_digit(a);
      const int low = hex_digit(b);
      // "%2F" gives 2 * 16 + 15 = 47, which is "/".
      value = high < 0 || low < 0 ? -1 : high * 16 + low;
    }
    if (value < 0) return std::nullopt;
    out.push_back(static_cast<char>(value));
    i += 2;
  }
  // Checked on the whole result, because one character may be spread over several escapes:
  // "%C3%A9" is valid only as a pair.
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Brings a Host header into the form it is compared in: " LocalHost:8080" becomes
// "localhost:8080". A missing header, or one with a byte outside printable ASCII and tab, gives an
// empty string, which matches no accepted name.
std::string host_value(std::optional<std::string_view> host) {
  if (!host) return {};
  for (const char c : *host) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 || u > 126) && c != '\t') return {};
  }
  std::string_view v = *host;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  std::string out(v);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Only the extension decides, in any ASCII case: "LOGO.PNG" is image/png. Unknown or absent
// extensions are sent as plain bytes.
std::string_view site_content_type(const stdfs::path& file) {
  std::string ext = text::lossy_utf8(file.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [known, type] : k_content_types)
    if (known == ext) return type;
  return "application/octet-stream";
}

// `root` must already be canonical, because the resolved file is compared with it. `refused` means
// the path is not allowed, `missing` that no readable file is there; the caller answers them with
// 403 and 404.
std::expected<SiteFile, SiteFileError> resolve_site_file(const stdfs::path& root, std::string_view path) {
  // Decoded before it is split, so "%2e%2e" and "%2F" are judged as the ".." and "/" they stand
  // for.
  const auto decoded = percent_decoded(path);
  if (!decoded) return std::unexpected(SiteFileError::refused);
  stdfs::path relative;
  std::size_t start = 0;
  // Empty pieces are skipped, so "/a//b/" becomes a/b and "/" leaves `relative` empty. When no
  // slash is left, `start` becomes size + 1 and the loop ends.
  while (start <= decoded->size()) {
    auto end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    const std::string_view piece = std::string_view(*decoded).substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // The leading dot covers ".." as well as hidden files. The length 3 is needed because the set
    // contains a NUL, which would otherwise end the literal early.
    if (piece.front() == '.' || piece.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) {
      return std::unexpected(SiteFileError::refused);
    }
    relative /= stdfs::path(std::string(piece));
  }
  const stdfs::path candidate = relative.empty() ? root : root / relative;
  std::error_code ec;
  stdfs::path file;
  const auto status = stdfs::status(candidate, ec);
  if (!ec && stdfs::is_directory(status)) {
    // A folder without its own index.html ends as missing; it does not fall back to the root page.
    file = candidate / "index.html";
  } else if (ec || !stdfs::exists(status)) {
    // A path without an extension is taken for a route that the site's own script handles:
    // "/orders/42" gets the root page, while a missing "/app.js" stays missing, so a script
    // request is not answered with HTML.
    file = relative.has_extension() ? candidate : root / "index.html";
  } else {
    file = candidate;
  }
  // Follows symbolic links, so the check below sees where the file really lies; a link leading out
  // of the root is refused.
  const stdfs::path canonical = stdfs::canonical(file, ec);
  if (ec) return std::unexpected(SiteFileError::missing);
  if (!morvik::fs::is_inside(canonical.string(), root.string())) return std::unexpected(SiteFileError::refused);
  if (!stdfs::is_regular_file(canonical, ec)) return std::unexpected(SiteFileError::missing);
  auto bytes = morvik::fs::read_file(canonical, k_site_file_limit);
  if (!bytes) return std::unexpected(SiteFileError::missing);
  return SiteFile{canonical, std::move(*bytes)};
}

// The checks run in order and the first that fails gives the answer, so the disk is touched only
// for a GET or HEAD with the right Host while the site is serving.
SiteAnswer serve_site_request(const SiteState& site, std::string_view method, std::string_view target,
                              std::optional<std::string_view> host) {
  if (!site.serving.load()) return plain_answer(503, "This preview has stopped.");
  if (method != "GET" && method != "HEAD") return plain_answer(405, "A preview is only read.");
  const std::string port = std::to_string(site.port);
  const std::string named = host_value(host);
  // The port must be named too. A request that reaches this port under another host name gets 421,
  // even if that name resolves to this machine.
  if (named != "127.0.0.1:" + port && named != "localhost:" + port) {
    return plain_answer(421, "This preview answers only to its own address.");
  }
  // The query and fragment play no part in finding the file: "/app.js?v=2" looks up "/app.js", and
  // "?v=2" alone becomes "/".
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path.empty()) path = "/";
  auto file = resolve_site_file(site.root, path);
  if (!file) {
    return file.error() == SiteFileError::refused ? plain_answer(403, "Only the app's own files are served here.")
                                                  : plain_answer(404, "There is no such file here.");
  }
  // "no-store" makes a reload fetch the files as they are now, and "nosniff" holds the browser to
  // the type from the table.
  SiteAnswer answer{200,
                    {{"Content-Type", std::string(site_content_type(file->path))},
                     {"Content-Length", std::to_string(file->bytes.size())},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"}},
                    {}};
  // A HEAD reads the file as well, since its length is the size of the bytes read, but leaves the
  // body empty.
  if (method == "GET") answer.body = std::move(file->bytes);
  return answer;
}

struct SiteServer::Impl {
  std::unique_ptr<net::HttpServer> server;
};

SiteServer::SiteServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A server stopped by hand is stopped once more here, so `stop` has to bear being repeated.
SiteServer::~SiteServer() { stop(); }

std::string SiteServer::address() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/"; }

// The flag turns first, so a request that arrives while the server is shutting down gets 503
// instead of a file.
void SiteServer::stop() {
  state_->serving.exchange(false);
  impl_->server->stop();
}

std::expected<std::shared_ptr<SiteServer>, std::string> serve_site_folder(const stdfs::path& folder) {
  std::error_code ec;
  // Makes the root canonical, as `resolve_site_file` needs, and fails when the folder does not
  // exist.
  const stdfs::path root = stdfs::canonical(folder, ec);
  if (ec) return std::unexpected(folder.string() + " cannot be served (" + ec.message() + ").");
  if (!stdfs::is_directory(root, ec)) return std::unexpected(root.string() + " is not a folder.");
  auto state = std::make_shared<SiteState>();
  state->root = root;
  // A page and its assets: a browser opens a few connections at once and keeps them a while.
  const net::HttpServerLimits limits{.request = {.head_bytes = 64 << 10, .header_count = 200, .body_bytes = 1 << 20},
                                     .connections = 64,
                                     .waiting_connections = 32,
                                     .head_time = std::chrono::seconds(5),
                                     .body_time = std::chrono::seconds(30),
                                     .write_time = std::chrono::seconds(30),
                                     .linger_time = std::chrono::seconds(1),
                                     .backlog = 128};
  // Every request, whatever its method and path, reaches the one handler.
  net::HttpRoutes routes{
      .admit = [](const net::HttpRequest&) -> std::expected<std::string, net::HttpAnswer> { return std::string(); },
      .answer =
          [state](const net::HttpRequest& request) {
            // A request without a Host header is passed on as nullopt and ends in the 421 answer.
            const std::string* host = request.head.field("Host");
            SiteAnswer answer = serve_site_request(*state, request.head.method, request.head.target,
                                                   host ? std::optional<std::string_view>(*host) : std::nullopt);
            net::HttpAnswer out{.status = answer.status, .body = std::move(answer.body)};
            // The server writes Content-Length from the body, and "Connection: close" for an answer
            // that ends its connection (every refusal); a HEAD answer keeps its file's length.
            for (auto& [name, value] : answer.headers) {
              if (name == "Connection") {
                out.close = value == "close";
                continue;
              }
              if (name == "Content-Length" && request.head.method != "HEAD") continue;
              if (name == "Content-Type")
                out.content_type = std::move(value);
              else
                out.fields.emplace_back(std::move(name), std::move(value));
            }
            return out;
          }};
  // Bound to the loopback address, so other machines cannot connect.
  auto server = net::HttpServer::start("127.0.0.1", limits, std::move(routes));
  if (!server) return std::unexpected(std::move(server.error()));
  // The port is known only after the start; `address` and the Host check both read it from the
  // shared state.
  state->port = (*server)->port();
  auto impl = std::make_unique<SiteServer::Impl>();
  impl->server = std::move(*server);
  std::shared_ptr<SiteServer> site(new SiteServer(std::move(impl)));
  // `stop`, and with it the destructor, uses both the state and the server, so a `SiteServer` is
  // only built once the HTTP server has started.
  site->state_ = std::move(state);
  return site;
}

}  // namespace morvik::ide
