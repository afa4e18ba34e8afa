#pragma once
// The update check's one way to the network: a transport that says whether requests can be made,
// answers one GET of a release address, and says whether it honours the proxy variables. The engine
// carries one, which runs the system's own curl (/usr/bin/curl, never one found on PATH) for each
// request; the check holds no HTTP or TLS code of its own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::engine {

struct TransportReadiness {
  enum class Kind { ready, curl_missing, curl_unusable };
  Kind kind = Kind::ready;
  std::string version;  // curl_unusable: the version word curl printed, or "an unreadable version"
};
// The word a verdict names a transport that is not ready by: "curl-missing" or "curl-too-old:"
// followed by the version; empty for a ready one.
std::string readiness_word(const TransportReadiness& readiness);

struct HttpReply {
  std::vector<std::pair<std::string, std::string>> headers;  // the final response's, in arrival order
  std::string body;                                          // bytes as received
  std::int64_t status = 0;                                   // at least 1
};

class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  virtual TransportReadiness transport_readiness() = 0;
  // The request a Ready answer will be followed by, told before readiness is asked, so that a
  // transport may start it beside its readiness probe. Whatever it starts must give its answer
  // only after readiness came back Ready, and be stopped unheard otherwise. Doing nothing is right.
  virtual void anticipate_fetch(std::string_view url, const std::optional<std::string>& token) {
    (void)url;
    (void)token;
  }
  // Nothing when nothing usable answered.
  virtual std::optional<HttpReply> fetch_release_resource(std::string_view url,
                                                          const std::optional<std::string>& token) = 0;
  // 0: never through the proxy variables; 1: only when the opt-in variable is set; 2: always.
  virtual int proxy_support() const = 0;
};

// The words of a text split at White_Space.
std::vector<std::string> white_space_words(std::string_view text);

// The system's curl: /usr/bin/curl, when it is a file (links followed).
std::optional<std::filesystem::path> system_curl_path();

// curl's arguments for one GET; the authorization header is read from standard input when there
// is a token, never from the command line.
std::vector<std::string> build_curl_arguments(std::string_view url, bool has_token);

// What curl printed under --include and the status --write-out put after the last line feed;
// nothing when it does not have that shape.
std::optional<HttpReply> parse_curl_output(std::string_view output);

// The readiness a version probe's output gives: 7.76 or newer is ready.
TransportReadiness readiness_of_version_output(std::string_view output);

// Readiness is probed once per transport, by running curl --disable --version. A request
// anticipated before that probe is started together with it, so that curl's start-up (loading its
// libraries) is paid once in the time of the check rather than twice: its answer is taken only
// when the probe found curl ready, and it is killed unheard otherwise. With a token, the started
// curl waits for its authorization header on standard input before it sends anything, and that
// header is written only once curl was found ready.
class CurlTransport final : public UpdateTransport {
 public:
  // `api_base`: the https address (no trailing "/") every fetched address must lie under "/repos/" of.
  CurlTransport(std::optional<std::filesystem::path> curl_path, std::string api_base);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;
  TransportReadiness transport_readiness() override;
  void anticipate_fetch(std::string_view url, const std::optional<std::string>& token) override;
  std::optional<HttpReply> fetch_release_resource(std::string_view url,
                                                  const std::optional<std::string>& token) override;
  int proxy_support() const override { return 2; }  // curl reads the proxy variables itself

 private:
  struct Pending;
  void stop_pending();
  bool may_fetch(std::string_view url, const std::optional<std::string>& token) const;
  std::optional<std::filesystem::path> curl_path_;
  std::string api_base_;
  std::optional<TransportReadiness> readiness_;
  std::unique_ptr<Pending> pending_;  // the anticipated request, started and not yet heard
};

}  // namespace morvik::engine
