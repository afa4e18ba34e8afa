#pragma once
// The program's one HTTPS client: a GET or a POST to an https address with the server's
// certificate and host name checked, within a time limit, never following redirects.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

struct HttpsOptions {
  std::optional<std::filesystem::path> ca_file;  // the authorities to trust; none: the system's
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
  // When set, `timeout` bounds the connection and each stall of the transfer rather than the whole
  // request, so a long download that keeps moving is not cut off.
  bool stalls_only = false;
  std::vector<std::string> headers;  // "name: value"
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
};

// Called with the length of each piece of the body as it arrives, and the length the answer
// announced (nothing when it gave none).
using OnPiece = std::function<void(std::size_t piece, std::optional<std::uint64_t> total)>;

// Fails with the client's own sentence when no answer came (no connection, an untrusted
// certificate, a time-out, an address that is not https).
std::expected<HttpsAnswer, std::string> https_get(const std::string& address, const HttpsOptions& options,
                                                  const OnPiece& on_piece = {});
std::expected<HttpsAnswer, std::string> https_post(const std::string& address, std::string_view body,
                                                   const HttpsOptions& options);

// The address with these query pairs (encoded) added to its query; nothing when it does not parse.
std::optional<std::string> with_query(std::string_view address,
                                      const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace morvik::ide
