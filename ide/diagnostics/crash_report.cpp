/*
 * Reads the diagnostics log and the marks file, and picks the crash note to offer next. Offering
 * joins the two: the log gives the candidates, crash_offered rules out those at or below it, and
 * the mark is then saved so that the next call skips them.
 */
#include "ide/diagnostics/crash_report.hpp"

#include <string_view>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<Line>& json_codec(json::Tag<Line>) {
  static const auto codec = json::Record<Line>("Line")
                                .field("at", &Line::at)
                                .field("kind", &Line::kind)
                                .field("part", &Line::part)
                                .field("message", &Line::message)
                                .field("count", &Line::count, json::defaulted);
  return codec;
}

// Both keys are optional, so a file holding only crashOffered still reads, with sentUpto at 0.
const json::Record<Marks>& json_codec(json::Tag<Marks>) {
  static const auto codec = json::Record<Marks>("Marks")
                                .field("sentUpto", &Marks::sent_upto, json::defaulted)
                                .field("crashOffered", &Marks::crash_offered, json::defaulted);
  return codec;
}

std::vector<Line> read_log_lines(const std::filesystem::path& log) {
  std::vector<Line> lines;
  const auto text = fs::read_state_bytes(log, fs::k_state_file_limit);
  if (!text) return lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may have no line feed. Without the npos case, end + 1 would wrap to 0, remove
    // nothing and loop forever.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto read = json::read_text<Line>(line)) lines.push_back(std::move(*read));
  }
  return lines;
}

Marks read_marks(const std::filesystem::path& marks_file) {
  const auto text = fs::read_state_file(marks_file, fs::k_state_file_limit);
  if (!text) return {};
  auto marks = json::read_text<Marks>(*text);
  return marks ? *marks : Marks{};
}

void write_marks(const std::filesystem::path& marks_file, const Marks& marks) {
  (void)fs::write_file_atomic(marks_file, json::write_text(marks, json::Layout::pretty));
}

std::optional<Line> offer_crash_note(const std::filesystem::path& log, const std::filesystem::path& marks_file) {
  Marks marks = read_marks(marks_file);
  std::optional<Line> chosen;
  for (Line& line : read_log_lines(log)) {
    if (line.kind != "crash" || line.at <= marks.crash_offered) continue;
    // With no mark set, times 200, 100, 200 choose the third line: 100 is older, and >= lets the
    // later of two equals win.
    if (!chosen || line.at >= chosen->at) chosen = std::move(line);
  }
  if (!chosen) return std::nullopt;
  // Only this mark changes; sent_upto was read with it and goes back as it was.
  marks.crash_offered = chosen->at;
  write_marks(marks_file, marks);
  return chosen;
}

}  // namespace morvik::ide
