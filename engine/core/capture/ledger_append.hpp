#pragma once
// The append-only writes of the decisions ledger and what they share: the answer record, the
// ledger's place and containment, reading it as text, and the return of a commitment. Every check
// and every write goes through one descriptor of the ledger's folder, opened from the repository
// without following links, so what was checked is what is written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/core/capture/admission.hpp"
#include "engine/core/ledger/native_capture.hpp"
#include "engine/core/writes/record_lock.hpp"

namespace morvik::engine {

// The answer of a capture or a return.
struct CaptureOutcome {
  bool ok = false;
  std::string outcome;  // "recorded", "return-recorded", "refused", "failed", "absent" or "unresolved"
  std::string code;
  std::string reason;
  std::optional<std::string> id;
  std::optional<std::string> file;
  std::optional<CorrectionRecord> record;
  // Only on "commitment-limit-reached".
  std::optional<std::uint64_t> active, limit, would;
  // On "recorded": why the record's capture witness could not be written into the install stamp,
  // when a stamp stands and could not take it.
  std::optional<std::string> witness_problem;
};

CaptureOutcome outcome_result(std::string outcome, std::string code, std::string reason);
CaptureOutcome failed_result(std::string code, std::string reason);
CaptureOutcome refused_result(std::string code, std::string reason);

// "{brain root}/DECISIONS-LEDGER.md", as shown to the person.
std::string ledger_display_path(const std::filesystem::path& repository);

// The ledger's folder, open, and the ledger's file name in it.
struct LedgerPlace {
  HeldFolder folder;
  std::string name;
};

// Opens the ledger's folder for `ledger` (the display path) from the repository. A folder link on
// the way is followed only when it resolves inside the repository, and then the folder is opened
// again by its resolved path without following links. Fails with the containment sentence (the
// ledger is a link, a hard link, or its folder lies outside the repository) or, when the folder is
// missing or cannot be opened, with nothing: the ledger is then absent.
struct ContainmentRefusal {
  std::string sentence;
};
std::expected<std::optional<LedgerPlace>, ContainmentRefusal> open_ledger_place(const std::filesystem::path& repository,
                                                                                std::string_view ledger);

// The ledger's text (invalid UTF-8 as U+FFFD), or the I/O error. Never follows a link. The text
// has room for `room` more bytes, so what is appended to it up to that size is not copied.
std::expected<std::string, std::error_code> read_file_text(const LedgerPlace& place, std::size_t room = 0);
// Whether the ledger holds exactly the bytes `text`, compared as they are read, without a copy of
// the file. Never follows a link.
bool holds_exactly(const LedgerPlace& place, std::string_view text);
// "ENOENT", "EPERM", "ENOTDIR" or "unknown", ": " and the system's description.
std::string io_error_word(const std::error_code& error);
// "\r\n" when `text` holds one anywhere, else "\n".
std::string_view line_ending_of(std::string_view text);
// `block` (lines joined by "\n") with every line feed made `ending`.
std::string with_line_ending(std::string_view block, std::string_view ending);

// A return observation: `returned` came back in later work.
struct ReturnRequest {
  std::string returned;
  std::string at;
  std::string accepted;
  std::string by;
};

// Appends one return observation under the brain lock and proves it by reading the file back.
CaptureOutcome append_return_record(const std::filesystem::path& repository, const ReturnRequest& request,
                                    const LockTiming& timing);

}  // namespace morvik::engine
