#pragma once
// The report a person reads after `brain adopt`: which agent tool files will be or were wired,
// which were left alone and why, whether the install record remembers the opt-outs, whether the
// optional Claude Code skills hook is installed, and what to do next.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/surface_examination.hpp"
#include "engine/core/surfaces/surface_refresh.hpp"

namespace morvik::engine {

struct AdoptReportContext {
  bool apply = false;
  std::string repo_root;           // as printed
  std::filesystem::path root;      // the folder adopted
  std::string brain_root = ".ai";  // its brain root's name
  const std::vector<SurfacePlanEntry>* entries = nullptr;
  const governed::Ledger* ledger = nullptr;
  const governed::OperationOutcome* outcome = nullptr;
  std::vector<std::string> will_write;
  std::optional<bool> stamp_writable;
};

// `text` followed by spaces up to `width` UTF-16 code units; a longer text is returned whole.
std::string pad_end_utf16(std::string_view text, std::size_t width);

std::string adopt_total_sentence(const governed::OperationOutcome& outcome);

// The report of sections A to J, appended to `out`.
void adopt_text_report(const AdoptReportContext& context, std::string& out);
// What the apply left undone, appended to `err` (the not-complete section).
void adopt_not_complete(const AdoptReportContext& context, std::string& err);
// The records in force that no surface could safely project, appended to `err`.
void adopt_not_fully_present(const std::vector<SurfaceReaderFinding>& records, std::string& err);
// The report of a refused selector request, appended to `err`.
void adopt_request_refusal_report(const std::vector<nlohmann::json>& refusals, std::string& err);

}  // namespace morvik::engine
