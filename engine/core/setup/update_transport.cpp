/*
 * Answers GETs by running curl as a child process and cutting its printed output into status,
 * headers and body. A request may be started early by anticipate_fetch; transport_readiness then
 * probes curl's version once and either lets that child go on or kills it. fetch_release_resource
 * takes the child over when address and token match, and otherwise starts a curl of its own. Both
 * ways share one argument list and one parser. The early child and the remembered readiness are
 * plain members without a lock, so calls on one transport must not overlap.
 */
#include "engine/core/setup/update_transport.hpp"

#include <signal.h>

#include <charconv>
#include <chrono>
#include <system_error>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::engine {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view k_unreadable_version = "an unreadable version";
// The version probe may take this long; a GET its --max-time and this much more.
constexpr auto k_probe_deadline = 5s;
// 4.5 s in all. curl gives up by itself at 2.5 s, so this bound ends only a curl that does not
// stop. The 2500ms has to follow the "2.5" given to --max-time in build_curl_arguments.
constexpr auto k_fetch_deadline = 2500ms + 2s;
// More output than this is no reply.
constexpr std::size_t k_output_limit = std::size_t{1} << 20;
// A token longer than this, or holding a line break, is not sent: it could not be one header line.
constexpr std::size_t k_token_limit = 4096;

// The whole text has to be the number: "76x", "-1", an empty text and 4294967296, which overflows,
// all give nothing.
std::optional<std::uint32_t> read_u32(std::string_view digits) {
  std::uint32_t value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> words;
  // Trimming here and after each word means the inner loop starts on a character that is not white
  // space, so every turn takes at least one byte and the loop ends.
  std::string_view rest = text::trim_white_space(text);
  while (!rest.empty()) {
    std::size_t at = 0;
    while (at < rest.size()) {
      // Stepping by decoded character lets a multi-byte space such as U+00A0 split words and keeps
      // a word from ending inside a character.
      const text::Utf8Char c = text::decode_utf8_at(rest, at);
      if (text::is_white_space(c.value)) break;
      at += c.length;
    }
    words.emplace_back(rest.substr(0, at));
    rest = text::trim_white_space_start(rest.substr(at));
  }
  return words;
}

std::string readiness_word(const TransportReadiness& readiness) {
  switch (readiness.kind) {
    case TransportReadiness::Kind::ready:
      return "";
    case TransportReadiness::Kind::curl_missing:
      return "curl-missing";
    case TransportReadiness::Kind::curl_unusable:
      return "curl-too-old:" + readiness.version;
  }
  return "";
}

std::optional<std::filesystem::path> system_curl_path() {
  const std::filesystem::path curl = "/usr/bin/curl";
  std::error_code ec;
  // The error_code form turns a failed lookup into false instead of an exception.
  if (std::filesystem::is_regular_file(curl, ec)) return curl;
  return std::nullopt;
}

std::vector<std::string> build_curl_arguments(std::string_view url, bool has_token) {
  // curl skips its configuration file only when --disable comes first. --include prints the
  // headers parse_curl_output reads, and --fail-with-body keeps the body of a 4xx or 5xx answer
  // while exiting with 22. "=https" allows no other scheme, for the first address or for a
  // redirect.
  std::vector<std::string> args = {"--disable",
                                   "--silent",
                                   "--include",
                                   "--fail-with-body",
                                   "--max-time",
                                   "2.5",
                                   "--proto",
                                   "=https",
                                   "--location",
                                   "--max-redirs",
                                   "20",
                                   "--proto-redir",
                                   "=https",
                                   "--header",
                                   "Accept: application/vnd.github+json",
                                   "--header",
                                   "User-Agent: brain-kit-update-check"};
  if (has_token) args.insert(args.end(), {"--header", "@-"});
  // The line feed in front of the status separates it from a body that does not end in one. A body
  // that does keeps its own, since the parser cuts at the last.
  args.insert(args.end(), {"--write-out", "\n%{http_code}", std::string(url)});
  return args;
}

std::optional<HttpReply> parse_curl_output(std::string_view output) {
  const std::size_t last = output.rfind('\n');
  if (last == std::string_view::npos) return std::nullopt;
  const std::string tail = text::lossy_utf8(output.substr(last + 1));
  std::string_view code = text::trim_white_space(tail);
  // from_chars takes no plus sign, so "+200" is read as 200 only once the sign is gone.
  if (code.starts_with('+')) code.remove_prefix(1);
  std::int64_t status = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
  // curl writes 000 when no response came, which fails the test for at least 1. "2x" fails on the
  // leftover character, and twenty nines on overflow.
  if (code.empty() || ec != std::errc() || end != code.data() + code.size() || status < 1) return std::nullopt;

  HttpReply reply{.status = status};
  std::string_view rest = output.substr(0, last);
  // Each turn peels off one response's header block. With a 302 followed by a 200 the second turn
  // clears the first one's headers, so the last response's remain and what follows is the body.
  while (rest.size() >= 5 && rest.starts_with("HTTP/")) {
    const std::size_t blank = rest.find("\r\n\r\n");
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string block = text::lossy_utf8(rest.substr(0, blank));
    reply.headers.clear();
    std::string_view lines = block;
    bool status_line = true;
    while (!lines.empty()) {
      const std::size_t nl = lines.find('\n');
      std::string_view line = lines.substr(0, nl);
      lines = nl == std::string_view::npos ? std::string_view() : lines.substr(nl + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // True for the first line of a block only, which skips the status line.
      if (std::exchange(status_line, false)) continue;
      // The first colon divides name from value, so an address in a value keeps its own colons.
      // "X-Empty:" gives an empty value.
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      reply.headers.emplace_back(text::trim_white_space(line.substr(0, colon)),
                                 text::trim_white_space(line.substr(colon + 1)));
    }
    rest = rest.substr(blank + 4);
  }
  reply.body = std::string(rest);
  return reply;
}

TransportReadiness readiness_of_version_output(std::string_view output) {
  const std::vector<std::string> words = white_space_words(text::lossy_utf8(output));
  if (words.size() < 2) return {TransportReadiness::Kind::curl_unusable, std::string(k_unreadable_version)};
  const std::string& version = words[1];
  const TransportReadiness unusable{TransportReadiness::Kind::curl_unusable, version};
  const std::size_t dot = version.find('.');
  if (dot == std::string::npos) return unusable;
  const auto major = read_u32(std::string_view(version).substr(0, dot));
  std::string_view minor_text = std::string_view(version).substr(dot + 1);
  minor_text = minor_text.substr(0, minor_text.find('.'));
  // Only the leading digits count: "7.76-DEV" gives major 7 and minor text "76-DEV", read as 76,
  // which is ready. "7.x" leaves no digits and is unusable.
  std::size_t digits = 0;
  while (digits < minor_text.size() && minor_text[digits] >= '0' && minor_text[digits] <= '9') ++digits;
  const auto minor = read_u32(minor_text.substr(0, digits));
  if (!major || !minor) return unusable;
  if (*major > 7 || (*major == 7 && *minor >= 76)) return {};
  return unusable;
}

struct CurlTransport::Pending {
  platform::Child child;
  std::string url;
  std::optional<std::string> token;
  platform::UniqueFd input;                          // curl's standard input while its authorization header waits
  std::chrono::steady_clock::time_point heard_from;  // when readiness let it go on
};

CurlTransport::CurlTransport(std::optional<std::filesystem::path> curl_path, std::string api_base)
    : curl_path_(std::move(curl_path)), api_base_(std::move(api_base)) {}

CurlTransport::~CurlTransport() { stop_pending(); }

// Does nothing when no request is pending, so callers need not ask first. The wait sees the killed
// child end before its record is dropped.
void CurlTransport::stop_pending() {
  if (!pending_) return;
  // Killed before its standard input closes, so a waiting curl never goes on without its header.
  (void)pending_->child.signal(SIGKILL);
  (void)pending_->child.wait();
  pending_.reset();
}

bool CurlTransport::may_fetch(std::string_view url, const std::optional<std::string>& token) const {
  if (!curl_path_ || !url.starts_with(api_base_ + "/repos/")) return false;
  return !token || (token->size() <= k_token_limit && token->find_first_of("\r\n") == std::string::npos);
}

TransportReadiness CurlTransport::transport_readiness() {
  // The first answer holds for the transport's life.
  if (readiness_) return *readiness_;
  if (!curl_path_) {
    readiness_ = TransportReadiness{TransportReadiness::Kind::curl_missing, ""};
    return *readiness_;
  }
  platform::Command probe{.program = curl_path_->string(), .args = {"--disable", "--version"}};
  const auto run = platform::run_captured(std::move(probe), {.limit = k_probe_deadline});
  readiness_ = run ? readiness_of_version_output(run->out)
                   : TransportReadiness{TransportReadiness::Kind::curl_unusable, std::string(k_unreadable_version)};
  if (pending_ && readiness_->kind == TransportReadiness::Kind::ready) {
    if (pending_->token)
      (void)platform::write_all_fd(pending_->input.get(), "Authorization: Bearer " + *pending_->token + "\n");
    // Closing the pipe gives curl the end of file it reads its header input up to. A child without
    // a token had nothing to wait for; only the hearing of its answer was held back.
    pending_->input.reset();
    pending_->heard_from = std::chrono::steady_clock::now();
  } else {
    stop_pending();
  }
  return *readiness_;
}

void CurlTransport::anticipate_fetch(std::string_view url, const std::optional<std::string>& token) {
  // Once readiness is known there is no probe left to run beside, and one request at most is
  // pending.
  if (readiness_ || pending_ || !may_fetch(url, token)) return;
  platform::Command command{.program = curl_path_->string(),
                            .args = build_curl_arguments(url, token.has_value()),
                            .in = token ? platform::Stdio::pipe() : platform::Stdio::null(),
                            .out = platform::Stdio::pipe(),
                            .err = platform::Stdio::null()};
  auto started = platform::spawn(command);
  if (!started) return;  // the fetch itself starts it again, and says so
  // Taken out before the child is moved into Pending, where the open write end keeps curl waiting.
  platform::UniqueFd input = std::move(started->stdin_pipe());
  pending_ = std::make_unique<Pending>(Pending{.child = std::move(*started),
                                               .url = std::string(url),
                                               .token = token,
                                               .input = std::move(input),
                                               .heard_from = {}});
}

std::optional<HttpReply> CurlTransport::fetch_release_resource(std::string_view url,
                                                               const std::optional<std::string>& token) {
  // A pending request for another address or token, or one whose readiness was never asked, falls
  // through and is stopped.
  if (pending_ && readiness_ && readiness_->kind == TransportReadiness::Kind::ready && pending_->url == url &&
      pending_->token == token) {
    // Emptying pending_ means an early answer is used once; a second fetch of the same address
    // starts a new curl.
    const std::unique_ptr<Pending> taken = std::move(pending_);
    const auto run = platform::capture_child(taken->child, taken->heard_from, {.limit = k_fetch_deadline});
    // Exit 22 is an HTTP error whose body was kept, so a 404 still reaches the caller as a reply.
    if (!run || (run->status != 0 && run->status != 22) || run->out.size() > k_output_limit) return std::nullopt;
    return parse_curl_output(run->out);
  }
  stop_pending();
  if (!may_fetch(url, token)) return std::nullopt;
  platform::Command command{.program = curl_path_->string(), .args = build_curl_arguments(url, token.has_value())};
  // Declared outside the branch because curl's standard input is given by descriptor number; it
  // has to stay open until the run has started.
  platform::UniqueFd input;
  if (token) {
    auto pipe = platform::make_pipe();
    if (!pipe) return std::nullopt;
    // The header fits the pipe's buffer, so it is written before curl starts.
    (void)platform::write_all_fd(pipe->write.get(), "Authorization: Bearer " + *token + "\n");
    pipe->write.reset();
    input = std::move(pipe->read);
    command.in = platform::Stdio::from_fd(input.get());
  }
  const auto run = platform::run_captured(std::move(command), {.limit = k_fetch_deadline});
  if (!run || (run->status != 0 && run->status != 22) || run->out.size() > k_output_limit) return std::nullopt;
  return parse_curl_output(run->out);
}

}  // namespace morvik::engine
