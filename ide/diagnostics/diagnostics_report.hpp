#pragma once
// The diagnostics report: what may leave the machine when the person sends diagnostics, gathered
// in one record the person sees first. Preparing reads the log lines not sent yet, the waiting
// ideas and a few facts about the machine and the program, trims the lines to a size budget and
// keeps a copy as the held report; reading, saving and sending all use that held copy with the
// person's note, so what is saved or sent is byte for byte what was shown.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/diagnostics/crash_report.hpp"
#include "ide/diagnostics/ideas.hpp"

namespace morvik::ide {

struct AiAppVersion {
  std::string name;
  std::optional<std::string> version;  // the first line of its answer to --version
};
const json::Record<AiAppVersion>& json_codec(json::Tag<AiAppVersion>);

// The machine's and the program's facts under the keys the report always had: `os` "linux",
// `osVersion` and `windows` both the kernel's release, `webviewEngine` "WebKitGTK", `webview2` the
// WebKitGTK version.
struct ReportFacts {
  std::string morvik;
  std::string os = "linux";
  std::optional<std::string> os_version;
  std::string webview_engine = "WebKitGTK";
  std::optional<std::string> windows;
  std::optional<std::string> webview2;
  std::vector<AiAppVersion> ai_apps;
  std::uint64_t projects = 0;
  std::uint64_t repositories = 0;
};
const json::Record<ReportFacts>& json_codec(json::Tag<ReportFacts>);

struct DiagnosticsReport {
  std::uint64_t made = 0;  // milliseconds since 1970
  ReportFacts facts;
  std::vector<Line> lines;  // newer than the sent mark, oldest first
  std::uint64_t left_out = 0;
  std::vector<Idea> ideas;         // the waiting ideas
  std::uint64_t last_line_at = 0;  // never written: the sent mark a successful send moves to
};
// Compact, without `lastLineAt`: made, facts, lines, leftOut, ideas.
const json::Record<DiagnosticsReport>& json_codec(json::Tag<DiagnosticsReport>);

inline constexpr std::uint64_t k_report_budget = 921'600;

// The log lines after `sent_upto` with the waiting ideas, the oldest lines dropped while the lines'
// indented size (8 bytes more each) passes what the ideas leave of the budget. `last_line_at` is
// the newest line's time taken before any was dropped, or `sent_upto` when none was taken.
DiagnosticsReport report_lines_and_ideas(std::vector<Line> log, std::uint64_t sent_upto, std::vector<Idea> ideas);

// The report and the note as the person reads, saves and sends it: two-space indented, keys report,
// made, note (trimmed, cut to 4000 characters, not cleaned), facts, lines, leftOut, ideas; no line
// feed at the end.
std::string report_text(const DiagnosticsReport& report, std::string_view note);

// The kernel's release ("6.1.0-18-amd64"), none when it cannot be read.
std::optional<std::string> os_release();

// The first non-empty line `program --version` prints within 5 s, cleaned and clipped to 80
// characters; none when it cannot run, does not answer in time or prints nothing.
std::optional<std::string> program_version(const std::filesystem::path& program);

// The agent programs found on the machine (the shell excluded) with their versions, in the order
// Claude Code, Codex, Gemini CLI.
std::vector<AiAppVersion> ai_app_versions();

}  // namespace morvik::ide
