#include "ide/diagnostics/diagnostics_upload.hpp"

#include <curl/curl.h>

#include <memory>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

#ifndef MORVIK_UPDATE_CHECK_ADDRESS
#define MORVIK_UPDATE_CHECK_ADDRESS "https://updates.morvik.invalid/ide/updates/check"
#endif

namespace morvik::ide {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

Url parse_url(std::string_view address) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

std::string part_of(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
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
  Url url = parse_url(update_check_address);
  if (!url || curl_url_set(url.get(), CURLUPART_PATH, "/ide/diagnostics", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK)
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
      const auto value = nlohmann::ordered_json::parse(body, nullptr, false);
      std::string id;
      if (value.is_object())
        if (auto it = value.find("id"); it != value.end() && it->is_string()) id = it->get<std::string>();
      return {"sent", id, {}, {}};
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
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {"unreachable", {}, {}, std::string("the HTTP client could not be made")};
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      curl_slist_append(nullptr, "content-type: application/json"), curl_slist_free_all);
  std::string answer;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, endpoint.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return {"unreachable", {}, {}, std::string(error[0] ? error : curl_easy_strerror(code))};
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return outcome_of_answer(status, answer);
}

}  // namespace morvik::ide
