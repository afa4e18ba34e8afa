/*
 * Runs one blocking libcurl request per call and returns the whole body with its status. https_get
 * and https_post both go through perform, which sets up a fresh handle and passes libcurl a
 * Transfer, through which keep_body fills the answer as pieces arrive. with_query only builds an
 * address with libcurl's URL parser and sends nothing.
 */
#include "ide/net/https.hpp"

#include <memory>

#include "common/net/libcurl.hpp"

namespace morvik::ide {
namespace {

// Owns nothing: the pointers lead to objects that perform keeps alive until easy_perform has
// returned.
struct Transfer {
  std::string* body;
  const OnPiece* on_piece;
  CURL* curl;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  transfer->body->append(data, n);
  if (transfer->on_piece && *transfer->on_piece) {
    // libcurl leaves this at -1 when the answer announced no length, and the callback then gets
    // nullopt.
    curl_off_t length = -1;
    const net::LibCurl& lib = net::libcurl();
    lib.easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    (*transfer->on_piece)(
        n, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  // Any other count makes libcurl abort the transfer with a write error.
  return n;
}

std::expected<HttpsAnswer, std::string> perform(const std::string& address, const std::string_view* post_body,
                                                const HttpsOptions& options, const OnPiece& on_piece) {
  const net::LibCurl& lib = net::libcurl();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) return std::unexpected(std::string("the HTTP client could not be made"));
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, lib.slist_free_all);
  for (const auto& header : options.headers) {
    // A failed append returns null and leaves the old list to its owner. On success grown heads
    // the list that headers already owns, so headers lets go first; a reset alone would free the
    // nodes grown points to.
    curl_slist* grown = lib.slist_append(headers.get(), header.c_str());
    if (!grown) return std::unexpected(std::string("the HTTP client could not be made"));
    (void)headers.release();
    headers.reset(grown);
  }
  HttpsAnswer answer;
  Transfer transfer{&answer.body, &on_piece, curl.get()};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, address.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) lib.easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  if (headers) lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (post_body) {
    // libcurl keeps this pointer without copying, so the body must outlive easy_perform. The
    // explicit size means it needs no terminating zero.
    lib.easy_setopt(c, CURLOPT_POSTFIELDS, post_body->data());
    lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }
  const long limit_ms = static_cast<long>(options.timeout.count());
  if (options.stalls_only) {
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option takes whole seconds, so the limit is rounded up: 1500 ms gives 2499 / 1000 = 2.
    // At least 1 is passed because 0 would switch the stall check off.
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (limit_ms + 999) / 1000));
  } else {
    lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, limit_ms);
  }
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = lib.easy_perform(c);
  // An HTTP error status is not a failure here: a 404 comes back as an answer with its body. The
  // buffer may stay empty, and then the code's general text is used.
  if (code != CURLE_OK) return std::unexpected(std::string(error[0] ? error : lib.easy_strerror(code)));
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace

std::expected<HttpsAnswer, std::string> https_get(const std::string& address, const HttpsOptions& options,
                                                  const OnPiece& on_piece) {
  return perform(address, nullptr, options, on_piece);
}

std::expected<HttpsAnswer, std::string> https_post(const std::string& address, std::string_view body,
                                                   const HttpsOptions& options) {
  return perform(address, &body, options, {});
}

std::optional<std::string> with_query(std::string_view address,
                                      const std::vector<std::pair<std::string, std::string>>& pairs) {
  const net::LibCurl& lib = net::libcurl();
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(lib.url(), lib.url_cleanup);
  if (!url || lib.url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Each pair is appended after an "&" where a query exists, and the first "=" stays unencoded:
  // x=1 with the pair q, a&b becomes x=1&q=a%26b.
  for (const auto& [key, value] : pairs)
    if (lib.url_set(url.get(), CURLUPART_QUERY, (key + "=" + value).c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) !=
        CURLUE_OK)
      return std::nullopt;
  char* text = nullptr;
  if (lib.url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  lib.free(text);
  return out;
}

}  // namespace morvik::ide
