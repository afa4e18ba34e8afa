/*
 * Keeps a small line-based file of reads by loading it whole, adding to it and writing it whole
 * again. Appending treats old lines as plain text and never parses them, so a line this code can't
 * decode survives a rewrite, while reading back decodes each line and drops those that fail. The
 * lock spans the load and the write of an append; readers don't take it and rely on the atomic
 * replacement of the file.
 */
#include "ide/events/history_reads.hpp"

#include <mutex>
#include <string_view>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log_files.hpp"

namespace morvik::ide {
namespace {

// One append at a time, so two never lose each other's lines.
std::mutex g_reads_lock;

// The views point into `text`, so its owner must outlive them. A final newline adds no empty line,
// but a blank line between others is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

const json::Record<HistoryRead>& json_codec(json::Tag<HistoryRead>) {
  static const auto codec = json::Record<HistoryRead>("HistoryRead")
                                .field("at", &HistoryRead::at)
                                .field("who", &HistoryRead::who)
                                .field("how", &HistoryRead::how)
                                .field("files", &HistoryRead::files)
                                .field("call", &HistoryRead::call, json::optional | json::omit_empty);
  return codec;
}

std::filesystem::path history_reads_path(const std::filesystem::path& log_file) {
  return log_file.parent_path() / (event_log_stem(log_file) + "-reads.jsonl");
}

void append_history_reads(const std::filesystem::path& log_file, const std::vector<HistoryRead>& reads) {
  if (reads.empty()) return;
  const std::filesystem::path file = history_reads_path(log_file);
  std::lock_guard lock(g_reads_lock);
  std::string old;
  if (auto read = fs::read_state_file(file, fs::k_state_file_limit)) {
    old = std::move(*read);
  } else if (read.error().kind != fs::ReadError::Kind::missing) {
    // Never write over what could not be read.
    if (!fs::set_aside(file)) return;
  }
  std::vector<std::string> lines;
  for (std::string_view line : lines_of(old)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  for (const HistoryRead& r : reads) lines.push_back(json::write_text(r));
  // Old lines come first, so the cut falls on the oldest. With 998 old lines and 5 new ones, 1003
  // in all, `from` is 3. Blank or undecodable lines count towards the limit too.
  const std::size_t from = lines.size() > k_history_reads_kept ? lines.size() - k_history_reads_kept : 0;
  std::string text;
  for (std::size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
  (void)fs::write_file_atomic(file, text);
}

std::vector<HistoryRead> read_history_reads(const std::filesystem::path& log_file) {
  std::vector<HistoryRead> out;
  auto read = fs::read_state_file(history_reads_path(log_file), fs::k_state_file_limit);
  if (!read) return out;
  for (std::string_view line : lines_of(*read)) {
    line = text::trim_white_space(line);
    if (line.empty()) continue;
    if (auto r = json::read_text<HistoryRead>(line)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace morvik::ide
