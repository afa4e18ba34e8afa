#include "ide/diagnostics/diagnostics_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/fs/append.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/second_name.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/sync/once_slot.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/diagnostics/crash_report.hpp"

namespace morvik::ide {
namespace {

constexpr std::uint64_t k_repeat_window_ms = 60'000;
constexpr std::uint32_t k_most_shown = 999'999;

sync::OnceSlot<std::shared_ptr<DiagnosticsLog>>& slot() {
  static sync::OnceSlot<std::shared_ptr<DiagnosticsLog>> s;
  return s;
}

// The code point that starts at `i` (a lead byte), or U+FFFD for a broken sequence.
char32_t code_point_at(std::string_view text, std::size_t i) {
  const auto decoded = text::utf8_to_utf32(text.substr(i, std::min<std::size_t>(4, text.size() - i)));
  return decoded.empty() ? U'\uFFFD' : decoded.front();
}

// `text` with each match of `form` (`lower_text` and `lower_form` their ASCII lower-cased copies)
// that ends a name written "~".
std::string replace_home_form(std::string_view text, std::string_view lower_text, std::string_view form,
                              std::string_view lower_form) {
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = lower_text.find(lower_form, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + form.size();
    bool longer_name = false;
    if (end < text.size()) {
      const char32_t next = code_point_at(text, end);
      longer_name = text::is_alphanumeric(next) || next == U'-' || next == U'_';
    }
    if (!longer_name) {
      out.append(text.substr(copied, at - copied));
      out += '~';
      copied = end;
    }
    from = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string hide_home(std::string text, const std::optional<std::string>& home) {
  if (!home) return text;
  std::string_view trimmed = *home;
  while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
  if (trimmed.size() < 3) return text;
  std::string backslashes(trimmed), slashes(trimmed), doubled;
  for (char& c : backslashes)
    if (c == '/') c = '\\';
  for (char& c : slashes)
    if (c == '\\') c = '/';
  for (char c : trimmed) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  // Most texts hold no form at all: one lower-cased copy serves every search until one matches.
  std::string lower_text = text::ascii_lower(text);
  for (const std::string& form : {backslashes, slashes, doubled}) {
    const std::string lower_form = text::ascii_lower(form);
    if (lower_text.find(lower_form) == std::string::npos) continue;
    text = replace_home_form(text, lower_text, form, lower_form);
    lower_text = text::ascii_lower(text);
  }
  return text;
}

// Byte classes of the secret-word stage: word characters (ASCII letters, digits and + - . / _) and
// ASCII letters and digits.
constexpr std::uint8_t k_alnum = 1, k_word = 2;
constexpr std::array<std::uint8_t, 256> k_classes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool word = alnum || c == '+' || c == '-' || c == '.' || c == '/' || c == '_';
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((alnum ? k_alnum : 0) | (word ? k_word : 0));
  }
  return t;
}();
bool is_word_char(char c) { return k_classes[static_cast<unsigned char>(c)] & k_word; }
bool is_ascii_alnum(char c) { return k_classes[static_cast<unsigned char>(c)] & k_alnum; }

constexpr std::array<std::string_view, 16> k_key_names = {
    "key",     "pwd",      "sig",      "token",     "apikey",       "secret",        "passwd",        "api_key",
    "api-key", "id_token", "password", "signature", "access_token", "refresh_token", "client_secret", "authorization"};
constexpr std::array<std::string_view, 13> k_token_prefixes = {
    "sk-", "sk_", "pk_", "rk_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_", "glpat-", "xox", "eyJ"};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_key_name(std::string_view word) {
  for (auto name : k_key_names)
    if (equal_ignoring_ascii_case(word, name)) return true;
  return false;
}
bool is_scheme_word(std::string_view word) {
  return equal_ignoring_ascii_case(word, "basic") || equal_ignoring_ascii_case(word, "bearer");
}
bool white_space_only(std::string_view separator) {
  if (separator.empty()) return false;
  for (char32_t c : text::utf8_to_utf32(separator))
    if (!text::is_white_space(c)) return false;
  return true;
}

bool has_secret_shape(std::string_view word) {
  std::string_view core = word;
  while (!core.empty() && core.front() == '.') core.remove_prefix(1);
  while (!core.empty() && core.back() == '.') core.remove_suffix(1);
  if (core.size() >= 16) {
    for (auto prefix : k_token_prefixes)
      if (core.starts_with(prefix)) return true;
    if (core.starts_with("AKIA")) {
      bool plain = true;
      for (char c : core) plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
      if (plain) return true;
    }
  }
  if (core.size() >= 30 && core.starts_with("AIza")) return true;
  std::size_t i = 0;
  while (i < core.size()) {
    if (!is_ascii_alnum(core[i])) {
      ++i;
      continue;
    }
    std::size_t digits = 0, letters = 0, start = i;
    for (; i < core.size() && is_ascii_alnum(core[i]); ++i) (core[i] >= '0' && core[i] <= '9' ? digits : letters)++;
    if (i - start >= 24 && digits >= 4 && letters >= 1) return true;
  }
  return false;
}

std::string hide_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string_view previous;
  bool has_previous = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t separator_start = i;
    while (i < text.size() && !is_word_char(text[i])) ++i;
    const std::string_view separator = text.substr(separator_start, i - separator_start);
    out.append(separator);
    if (i == text.size()) break;
    const std::size_t word_start = i;
    while (i < text.size() && is_word_char(text[i])) ++i;
    const std::string_view word = text.substr(word_start, i - word_start);
    bool replace = false;
    if (has_previous && is_key_name(previous) && separator.find_first_of("=:") != std::string_view::npos &&
        !is_scheme_word(word))
      replace = true;
    else if (has_previous && is_scheme_word(previous) && white_space_only(separator))
      replace = true;
    else
      replace = has_secret_shape(word);
    out.append(replace ? std::string_view("[key]") : word);
    previous = word;
    has_previous = true;
  }
  return out;
}

std::string clip(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;  // never more characters than bytes
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text::is_utf8_continuation(text[i])) continue;
    if (chars++ == limit) {
      text.resize(i);
      return text + "\u2026";
    }
  }
  return text;
}

std::string count_text(std::uint32_t count) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%-6u", std::min(count, k_most_shown));
  return buffer;
}

// Rewrites the six count characters at `offset`, after checking they are still a count.
bool raise_count_in_place(const std::filesystem::path& file, std::uint64_t offset, std::uint32_t count) {
  const auto fd = fs::open_file(file, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return false;
  // A log that has gained a second name since its line was written is no longer written to here.
  struct stat opened {};
  if (::fstat(fd->get(), &opened) != 0 || fs::has_second_name(opened)) return false;
  char seen[7];
  bool ok = ::pread(fd->get(), seen, 7, static_cast<off_t>(offset)) == 7 && seen[0] >= '0' && seen[0] <= '9' &&
            seen[6] == '}';
  for (int k = 1; ok && k < 6; ++k) ok = (seen[k] >= '0' && seen[k] <= '9') || seen[k] == ' ';
  if (ok) {
    const std::string text = count_text(count);
    ok = ::pwrite(fd->get(), text.data(), 6, static_cast<off_t>(offset)) == 6;
  }
  return ok;
}

constexpr auto k_hand_over_limit = std::chrono::seconds(2);

// True on the thread that runs a trim, whose own crash must not wait for itself.
thread_local bool t_trimming = false;

// The clock's time in milliseconds since 1970; 0 before 1970.
std::uint64_t millis_of(const Clock& clock) {
  const auto since = clock.wall_now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The size of the regular file at `file`, looked at without following a link; 0 for anything else.
std::uint64_t log_size(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular) return 0;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// Cuts the log to its newest whole lines so that `line_size` more bytes stay within three quarters
// of the limit. Answers why the log must rather start afresh, when it is no log to cut: larger than
// twice the limit, or holding a whole line that is not a note.
std::optional<std::string> trim_log(const std::filesystem::path& file, std::uint64_t limit, std::uint64_t line_size) {
  const std::string shown = text::path_text(file);
  if (log_size(file) > 2 * limit)
    return shown + " is larger than twice the log's limit of " + std::to_string(limit) + " bytes";
  auto bytes = fs::read_log_bytes(file, 2 * limit);
  if (!bytes) return std::nullopt;
  // The last line, when no line feed ends it, is a write cut short rather than something else's.
  std::string_view rest = *bytes;
  for (std::size_t number = 1, end; (end = rest.find('\n')) != std::string_view::npos; ++number) {
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !json::read_text<Line>(line))
      return "line " + std::to_string(number) + " of " + shown + " is not a note";
  }
  const std::uint64_t quarter3 = limit / 4 * 3;
  const std::uint64_t keep = line_size >= quarter3 ? 0 : quarter3 - line_size;
  if (bytes->size() <= keep) return std::nullopt;
  const std::string_view tail = std::string_view(*bytes).substr(bytes->size() - keep);
  const std::size_t newline = tail.find('\n');
  const std::string_view kept = newline == std::string_view::npos ? std::string_view() : tail.substr(newline + 1);
  (void)fs::write_file_atomic(file, kept, {.temp_suffix = "jsonl.trimmed"});
  return std::nullopt;
}

// Moves what stands at the log's name aside whole (`what` says why it is no log) and begins the log
// again with a note saying where the old one is kept, said on standard error too. Answers why it
// could not be moved.
std::expected<void, std::string> start_afresh(const DiagnosticsLog& log, std::string_view what, std::uint64_t now) {
  auto aside = fs::set_aside(log.file());
  if (!aside)
    return std::unexpected(std::string(what) + ", and it could not be set aside (" +
                           text::os_error_text(aside.error()) + ")");
  const std::string said =
      std::string(what) + "; it is kept as " + text::path_text(*aside) + ", and the log starts afresh.";
  std::fprintf(stderr, "diagnostics: %s\n", said.c_str());
  (void)fs::append_to_file(
      log.file(), diagnostic_line(now, "core", "the diagnostics log", clean_diagnostic_text(said, log.home(), 600)),
      {.make_folders = true});
  return {};
}

// Appends a note's line. What stands at the log's name and is no file to append to (a folder, a
// named pipe, a link) is set aside first and the log started afresh (`afresh`). Answers where the
// line begins, or why it could not be written.
std::expected<std::uint64_t, std::string> append_note(const DiagnosticsLog& log, std::string_view line,
                                                      std::uint64_t now, bool& afresh) {
  auto before = fs::append_to_file(log.file(), line, {.make_folders = true});
  if (!before && before.error().kind == fs::AppendError::Kind::not_a_file) {
    std::string what = before.error().sentence();
    what.pop_back();  // its full stop
    if (auto started = start_afresh(log, what, now); !started) return std::unexpected(started.error() + ".");
    afresh = true;
    before = fs::append_to_file(log.file(), line, {.make_folders = true});
  }
  if (!before) return std::unexpected(before.error().sentence());
  return *before;
}

// Trims only once every lock-free writer that started before the flag went up has finished; one
// that keeps the file longer than the hand-over limit makes this trim wait for the next note. A log
// that is no log to cut is set aside whole instead, within the same hand-over.
void trim_log_handing_over(const DiagnosticsLog& log, std::atomic<int>& writers, std::atomic<bool>& trimming,
                           std::uint64_t line_size, std::uint64_t now) {
  trimming.store(true);
  const auto until = std::chrono::steady_clock::now() + k_hand_over_limit;
  while (writers.load() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (writers.load() == 0) {
    t_trimming = true;
    if (auto no_log = trim_log(log.file(), log.size_limit(), line_size)) (void)start_afresh(log, *no_log, now);
    t_trimming = false;
  }
  trimming.store(false);
}

}  // namespace

void DiagnosticsLog::append_without_lock(std::string_view line) const {
  const auto until = std::chrono::steady_clock::now() + k_hand_over_limit;
  for (;;) {
    unlocked_writers_.fetch_add(1);
    if (t_trimming || !trimming_.load() || std::chrono::steady_clock::now() >= until) break;
    unlocked_writers_.fetch_sub(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  (void)morvik::fs::append_to_file(file_, line, {.make_folders = true, .sync = true});
  unlocked_writers_.fetch_sub(1);
}

std::uint64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string clean_diagnostic_text(std::string_view text, const std::optional<std::string>& home, std::size_t limit) {
  return clip(hide_secrets(hide_home(std::string(text), home)), limit);
}

std::string diagnostic_line(std::uint64_t at_ms, std::string_view kind, std::string_view part,
                            std::string_view message) {
  std::string line = "{\"at\":" + std::to_string(at_ms) + ",\"kind\":";
  json::append_quoted(line, kind);
  line += ",\"part\":";
  json::append_quoted(line, part);
  line += ",\"message\":";
  json::append_quoted(line, message);
  line += ",\"count\":" + count_text(1) + "}\n";
  return line;
}

std::expected<void, std::string> keep_diagnostic_note(DiagnosticsLog& log, std::string_view kind, std::string_view part,
                                                      std::string_view message) {
  const std::uint64_t now = millis_of(log.clock_);
  auto key = std::make_tuple(clean_diagnostic_text(kind, log.home_, 40), clean_diagnostic_text(part, log.home_, 80),
                             clean_diagnostic_text(message, log.home_, 600));
  std::lock_guard lock(log.mutex_);
  std::erase_if(log.recent_,
                [&](const auto& entry) { return now - std::min(now, entry.second.at_ms) >= k_repeat_window_ms; });
  if (auto it = log.recent_.find(key); it != log.recent_.end()) {
    if (raise_count_in_place(log.file_, it->second.count_offset, ++it->second.count)) return {};
    log.recent_.erase(it);
  }
  const std::string line = diagnostic_line(now, std::get<0>(key), std::get<1>(key), std::get<2>(key));
  const std::size_t count_at = line.rfind("\"count\":") + 8;
  if (log_size(log.file_) + line.size() > log.size_limit_) {
    trim_log_handing_over(log, log.unlocked_writers_, log.trimming_, line.size(), now);
    log.recent_.clear();
  }
  bool afresh = false;
  auto before = append_note(log, line, now, afresh);
  if (afresh) log.recent_.clear();
  if (!before) {
    const std::string said = "The note could not be kept: " + before.error();
    if (!log.failure_said_) std::fprintf(stderr, "diagnostics: %s\n", said.c_str());
    log.failure_said_ = true;
    return std::unexpected(said);
  }
  log.failure_said_ = false;
  log.recent_[std::move(key)] = {now, *before + count_at, 1};
  return {};
}

void log_diagnostic_note(DiagnosticsLog& log, std::string_view kind, std::string_view part, std::string_view message) {
  (void)keep_diagnostic_note(log, kind, part, message);
}

void make_diagnostics_log(DiagnosticsLog& log) {
  std::lock_guard lock(log.mutex_);
  bool afresh = false;
  (void)append_note(log, "", millis_of(log.clock_), afresh);
  if (afresh) log.recent_.clear();
}

void log_diagnostic_note(std::string_view kind, std::string_view part, std::string_view message) {
  if (auto* log = diagnostics_log()) log_diagnostic_note(*log, kind, part, message);
}

bool offer_diagnostics_log(std::shared_ptr<DiagnosticsLog> log) { return slot().set(std::move(log)); }

DiagnosticsLog* diagnostics_log() {
  const auto* held = slot().get();
  return held ? held->get() : nullptr;
}

}  // namespace morvik::ide
