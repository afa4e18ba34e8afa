/*
 * Finds the transcript of a session by name, folder and modification time. current_transcript_file
 * chooses the way: a remembered conversation id leads to a file by its name, and without one the
 * newest fitting file is searched for in the Claude project folder or the Codex day folders. Both
 * searches drop files last modified before a threshold just ahead of the session's start, and the
 * Codex search also reads a file's first line to compare working folders. Folders that cannot be
 * listed are passed over, so a failure looks like finding nothing.
 */
#include "ide/transcripts/transcript_files.hpp"

#include <chrono>

#include "common/fs/paths.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/transcripts/line_reader.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

namespace {

// The values are unsigned, so a start below 5 gives 0 instead of wrapping to a huge threshold that
// would shut the files out. A start of 1000 gives 995.
std::uint64_t threshold_of(const TranscriptSubject& session) {
  return session.started_at < 5 ? 0 : session.started_at - 5;
}

std::uint64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// A time before 1970 becomes 0; cast as it is, it would turn into a huge number and win as the
// newest file.
std::uint64_t seconds_of(stdfs::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The longest first line of a Codex transcript read for its folder.
constexpr std::size_t k_first_line_limit = std::size_t{16} << 20;

// Each step that fails, from the read to a cwd that is not a string, gives none, and the Codex
// search then passes the file over.
std::optional<std::string> codex_first_cwd(const stdfs::path& file) {
  const auto line = read_first_line(file, k_first_line_limit);
  if (!line) return std::nullopt;
  const std::string decoded = text::lossy_utf8(*line);
  auto doc = json::parse(text::trim_white_space(decoded));
  if (!doc) return std::nullopt;
  const json::Value& root = doc->root();
  const json::Value* payload = root.is_object() ? root.find("payload") : nullptr;
  const json::Value* cwd = payload && payload->is_object() ? payload->find("cwd") : nullptr;
  if (!cwd || !cwd->is_string()) return std::nullopt;
  return std::string(cwd->string());
}

// Cut to the UTC day and padded with zeros: 1709251800 gives "2024/03/01".
std::string day_folder_name(std::uint64_t t) {
  const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(
      std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(t))));
  const std::chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

// The first name that fits wins, in day order; neither the modification time nor the recorded
// working folder is looked at.
std::optional<stdfs::path> codex_by_conversation(const stdfs::path& home, const TranscriptSubject& session,
                                                 const std::string& conversation) {
  const std::string ending = conversation + ".jsonl";
  for (const stdfs::path& folder : codex_day_folders(home, session, now_seconds())) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) continue;
    // An error partway through ends this folder's listing, and the next day's folder is still
    // tried.
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (text::lossy_utf8(it->path().filename().native()).ends_with(ending)) return it->path();
    }
  }
  return std::nullopt;
}

}  // namespace

bool has_transcript_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "jsonl";
}

std::uint64_t file_seconds(const stdfs::path& file) {
  std::error_code ec;
  const auto t = stdfs::last_write_time(file, ec);
  return ec ? 0 : seconds_of(t);
}

bool same_transcript_path(const stdfs::path& a, const stdfs::path& b) { return a.compare(b) == 0; }

// Walks whole characters rather than bytes, so "é" gives one hyphen, not two. "/home/ann/repo" and
// "/home/ann-repo" both give "-home-ann-repo", so a key cannot be turned back into its folder.
std::optional<stdfs::path> claude_project_folder(const AgentHomes& homes, std::string_view cwd) {
  if (!homes.claude) return std::nullopt;
  std::string key;
  key.reserve(cwd.size());
  for (std::size_t i = 0; i < cwd.size();) {
    const auto c = text::decode_utf8_at(cwd, i);
    const bool keep = (c.value >= U'a' && c.value <= U'z') || (c.value >= U'A' && c.value <= U'Z') ||
                      (c.value >= U'0' && c.value <= U'9');
    key.push_back(keep ? static_cast<char>(c.value) : '-');
    i += c.length;
  }
  return *homes.claude / "projects" / key;
}

std::optional<stdfs::path> session_transcript_file(const AgentHomes& homes, const TranscriptSubject& session) {
  const auto folder = claude_project_folder(homes, session.cwd);
  if (!folder) return std::nullopt;
  const std::uint64_t threshold = threshold_of(session);
  std::error_code ec;
  stdfs::directory_iterator it(*folder, ec);
  if (ec) return std::nullopt;
  std::optional<stdfs::path> best;
  std::uint64_t best_time = 0;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path& path = it->path();
    const std::string name = path.filename().string();
    if (!has_transcript_extension(name) || name.starts_with("agent-")) continue;
    // status follows symbolic links, so a link to a regular file counts as one.
    std::error_code status_error;
    const auto status = stdfs::status(path, status_error);
    if (status_error || !stdfs::is_regular_file(status)) continue;
    const std::uint64_t t = file_seconds(path);
    if (t < threshold) continue;
    if (!best || t >= best_time) best = path, best_time = t;
  }
  return best;
}

std::vector<stdfs::path> codex_day_folders(const stdfs::path& codex_home, const TranscriptSubject& session,
                                           std::uint64_t now) {
  const std::int64_t base = static_cast<std::int64_t>(session.started_at != 0 ? session.started_at : now);
  std::vector<stdfs::path> folders;
  for (std::int64_t offset : {-1, 0, 1, 2}) {
    std::int64_t t = base + offset * 86'400;
    // Days before 1970 fall back to its first day. A session started at second 5 gets 1970/01/01
    // twice, for the day before and its own.
    if (t < 1) t = 0;
    folders.push_back(codex_home / "sessions" / day_folder_name(static_cast<std::uint64_t>(t)));
  }
  return folders;
}

std::optional<stdfs::path> find_codex_transcript(const AgentHomes& homes, const TranscriptSubject& session) {
  if (!homes.codex) return std::nullopt;
  const std::uint64_t threshold = threshold_of(session);
  const std::string wanted = fs::path_key(session.cwd);
  std::optional<stdfs::path> best;
  std::uint64_t best_time = 0;
  for (const stdfs::path& folder : codex_day_folders(*homes.codex, session, now_seconds())) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const stdfs::path& path = it->path();
      if (!has_transcript_extension(path.filename().string())) continue;
      const std::uint64_t t = file_seconds(path);
      // Times are compared before the file is opened, since its first line may be as long as 16
      // MiB. An equal time does not replace the best, and testing best first lets a file with time
      // 0 be taken.
      if (t < threshold || (best && t <= best_time)) continue;
      const auto cwd = codex_first_cwd(path);
      if (cwd && fs::path_key(*cwd) == wanted) best = path, best_time = t;
    }
  }
  return best;
}

std::optional<stdfs::path> current_transcript_file(const AgentHomes& homes, const TranscriptSubject& session,
                                                   const std::optional<std::string>& conversation) {
  switch (session.agent) {
    case AgentKind::claude:
      if (!conversation) return session_transcript_file(homes, session);
      if (auto folder = claude_project_folder(homes, session.cwd)) return *folder / (*conversation + ".jsonl");
      return std::nullopt;
    case AgentKind::codex:
      if (!homes.codex) return std::nullopt;
      if (conversation)
        if (auto found = codex_by_conversation(*homes.codex, session, *conversation)) return found;
      return find_codex_transcript(homes, session);
    default:
      return std::nullopt;
  }
}

}  // namespace morvik::ide
