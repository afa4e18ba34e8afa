#pragma once
// Sending a diagnostics report: one HTTPS POST to the diagnostics endpoint next to the program's
// update-check address, with the server's certificate checked, answered as an outcome the person
// reads. Nothing here sends on its own: only the send command, on the person's act, calls it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// Where reports go: the update-check address the build names, and the certificate authorities to
// trust (none: the system's).
struct UploadSettings {
  std::string update_check_address;
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

// The update-check address the build names.
std::string_view built_update_check_address();

// The address with its path made /ide/diagnostics and its query removed; fails with "The gate's
// address is not a web address." when it does not parse.
std::expected<std::string, std::string> diagnostics_endpoint(std::string_view update_check_address);

// The address's host without port; "" when it does not parse or has none.
std::string update_check_host(std::string_view update_check_address);

// What sending a report came to (named apart from the typist's SendOutcome, which shares this
// namespace): {"kind": "sent", "id"} | "refused" | "tooLarge" | "tooMany" | {"kind": "notReady", "status"} |
// {"kind": "unreachable", "detail"}.
struct ReportSendOutcome {
  std::string kind;
  std::optional<std::string> id;
  std::optional<std::int64_t> status;
  std::optional<std::string> detail;
};
const json::Record<ReportSendOutcome>& json_codec(json::Tag<ReportSendOutcome>);

// The outcome of an answer with this status and body.
ReportSendOutcome outcome_of_answer(long status, std::string_view body);

// POSTs `body` as application/json to `endpoint` within the settings' time-out.
ReportSendOutcome post_report(const std::string& endpoint, const std::string& body, const UploadSettings& settings);

}  // namespace morvik::ide
