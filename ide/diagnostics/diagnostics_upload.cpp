/*
 * Turns the update-check address into the diagnostics endpoint, posts a report there and maps what
 * comes back to an outcome. Addresses are parsed and rebuilt by libcurl's URL functions, with
 * small helpers owning the handles and strings. A failure to get any answer and an answer with an
 * unwelcome status both end as outcomes; only an address that does not parse is an error.
 */
#include "ide/diagnostics/diagnostics_upload.hpp"

#include <memory>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/net/libcurl.hpp"
#include "ide/net/https.hpp"

#ifndef MORVIK_UPDATE_CHECK_ADDRESS
#define MORVIK_UPDATE_CHECK_ADDRESS "https://updates.morvik.invalid/ide/updates/check"
#endif

namespace morvik::ide {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { net::libcurl().url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// Null means that no handle was made or the address was refused. No flag asks libcurl to guess a
// scheme, so "not an address" is refused. The view is copied because libcurl needs a terminated
// string.
Url parse_url(std::string_view address) {
  const net::LibCurl& lib = net::libcurl();
  Url url(lib.url());
  if (!url || lib.url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

std::string part_of(CURLU* url, CURLUPart part) {
  const net::LibCurl& lib = net::libcurl();
  char* text = nullptr;
  if (lib.url_get(url, part, &text, 0) != CURLUE_OK || !text) return "";
  // libcurl allocated the text, so it is copied first and then released with libcurl's own free.
  std::string out(text);
  lib.free(text);
  return out;
}

}  // namespace

std::string_view built_update_check_address() { return MORVIK_UPDATE_CHECK_ADDRESS; }

const json::Record<ReportSendOutcome>& json_codec(json::Tag<ReportSendOutcome>) {
  static const auto codec = json::Record<ReportSendOutcome>("SendOutcome")
                                .field("kind", &ReportSendOutcome::kind)
                                .field("id", &ReportSendOutcome::id, json::optional | json::omit_empty)
                                .field("status", &ReportSendOutcome::status, json::optional | json::omit_empty)
                                .field("detail", &ReportSendOutcome::detail, json::optional | json::omit_empty);
  return codec;
}

std::expected<std::string, std::string> diagnostics_endpoint(std::string_view update_check_address) {
  const net::LibCurl& lib = net::libcurl();
  Url url = parse_url(update_check_address);
  if (!url || lib.url_set(url.get(), CURLUPART_PATH, "/ide/diagnostics", 0) != CURLUE_OK ||
      lib.url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK)
    return std::unexpected(std::string("The gate's address is not a web address."));
  return part_of(url.get(), CURLUPART_URL);
}

std::string update_check_host(std::string_view update_check_address) {
  Url url = parse_url(update_check_address);
  return url ? part_of(url.get(), CURLUPART_HOST) : "";
}

ReportSendOutcome outcome_of_answer(long status, std::string_view body) {
  switch (status) {
    case 200:
    case 201: {
      // The status alone decides that the report was sent. A body that does not parse, or an id
      // that is not text, gives an empty id rather than a failure.
      const auto document = json::parse(body, json::Keys::last_wins);
      const json::Value* given = document ? document->root().find("id") : nullptr;
      return {"sent", given && given->is_string() ? std::string(given->string()) : std::string(), {}, {}};
    }
    case 401:
    case 403:
      return {"refused", {}, {}, {}};
    case 413:
      return {"tooLarge", {}, {}, {}};
    case 429:
      return {"tooMany", {}, {}, {}};
    default:
      return {"notReady", {}, status, {}};
  }
}

ReportSendOutcome post_report(const std::string& endpoint, const std::string& body, const UploadSettings& settings) {
  const auto answer = https_post(
      endpoint, body,
      {.ca_file = settings.ca_file, .timeout = settings.timeout, .headers = {"content-type: application/json"}});
  // Reached only when no HTTP answer came, such as a time-out or a refused certificate.
  if (!answer) return {"unreachable", {}, {}, answer.error()};
  return outcome_of_answer(answer->status, answer->body);
}

}  // namespace morvik::ide
