#include "ide/diagnostics/diagnostics_report.hpp"

#include <sys/utsname.h>

#include <chrono>

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_programs.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "platform/child_runner.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_note_limit = 4000;

// The text's first `limit` characters.
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text::is_utf8_continuation(text[i])) continue;
    if (chars++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

struct ReportText {
  std::string report = "morvik-diagnostics";
  std::uint64_t made = 0;
  std::string note;
  ReportFacts facts;
  std::vector<Line> lines;
  std::uint64_t left_out = 0;
  std::vector<Idea> ideas;
};
const json::Record<ReportText>& json_codec(json::Tag<ReportText>) {
  static const auto codec = json::Record<ReportText>("ReportText")
                                .field("report", &ReportText::report)
                                .field("made", &ReportText::made)
                                .field("note", &ReportText::note)
                                .field("facts", &ReportText::facts)
                                .field("lines", &ReportText::lines)
                                .field("leftOut", &ReportText::left_out)
                                .field("ideas", &ReportText::ideas);
  return codec;
}

}  // namespace

const json::Record<AiAppVersion>& json_codec(json::Tag<AiAppVersion>) {
  static const auto codec = json::Record<AiAppVersion>("AiAppVersion")
                                .field("name", &AiAppVersion::name)
                                .field("version", &AiAppVersion::version);
  return codec;
}

const json::Record<ReportFacts>& json_codec(json::Tag<ReportFacts>) {
  static const auto codec = json::Record<ReportFacts>("ReportFacts")
                                .field("morvik", &ReportFacts::morvik)
                                .field("os", &ReportFacts::os)
                                .field("osVersion", &ReportFacts::os_version)
                                .field("webviewEngine", &ReportFacts::webview_engine)
                                .field("windows", &ReportFacts::windows)
                                .field("webview2", &ReportFacts::webview2)
                                .field("aiApps", &ReportFacts::ai_apps)
                                .field("projects", &ReportFacts::projects)
                                .field("repositories", &ReportFacts::repositories);
  return codec;
}

const json::Record<DiagnosticsReport>& json_codec(json::Tag<DiagnosticsReport>) {
  static const auto codec = json::Record<DiagnosticsReport>("DiagnosticsReport")
                                .field("made", &DiagnosticsReport::made)
                                .field("facts", &DiagnosticsReport::facts)
                                .field("lines", &DiagnosticsReport::lines)
                                .field("leftOut", &DiagnosticsReport::left_out)
                                .field("ideas", &DiagnosticsReport::ideas);
  return codec;
}

DiagnosticsReport report_lines_and_ideas(std::vector<Line> log, std::uint64_t sent_upto, std::vector<Idea> ideas) {
  DiagnosticsReport report;
  report.last_line_at = sent_upto;
  for (Line& line : log) {
    if (line.at <= sent_upto) continue;
    report.last_line_at = std::max(report.last_line_at, line.at);
    report.lines.push_back(std::move(line));
  }
  const std::uint64_t ideas_size = json::write_text(ideas, json::Layout::pretty).size();
  const std::uint64_t budget = ideas_size >= k_report_budget ? 0 : k_report_budget - ideas_size;
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (const Line& line : report.lines) {
    sizes.push_back(json::write_text(line, json::Layout::pretty).size() + 8);
    total += sizes.back();
  }
  std::size_t dropped = 0;
  while (total > budget && dropped < report.lines.size()) total -= sizes[dropped++];
  report.lines.erase(report.lines.begin(), report.lines.begin() + static_cast<std::ptrdiff_t>(dropped));
  report.left_out = dropped;
  report.ideas = std::move(ideas);
  return report;
}

std::string report_text(const DiagnosticsReport& report, std::string_view note) {
  ReportText text{"morvik-diagnostics", report.made,  first_characters(text::trim_white_space(note), k_note_limit),
                  report.facts,         report.lines, report.left_out,
                  report.ideas};
  return json::write_text(text, json::Layout::pretty);
}

std::optional<std::string> os_release() {
  utsname name{};
  if (::uname(&name) != 0) return std::nullopt;
  return std::string(name.release);
}

std::optional<std::string> program_version(const std::filesystem::path& program) {
  auto run =
      platform::spawn_child_captured({.program = program.string(), .args = {"--version"}}, std::chrono::seconds(5));
  if (!run) return std::nullopt;
  std::string_view rest = run->stdout_bytes;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string decoded = text::lossy_utf8(line);
    const std::string_view trimmed = text::trim_white_space(decoded);
    if (!trimmed.empty()) return clean_diagnostic_text(trimmed, std::nullopt, 80);
  }
  return std::nullopt;
}

std::vector<AiAppVersion> ai_app_versions() {
  std::vector<AiAppVersion> out;
  for (const FoundAgent& agent : agents_detect())
    if (agent.kind != AgentKind::shell && agent.path) out.push_back({agent.label, program_version(*agent.path)});
  return out;
}

}  // namespace morvik::ide
