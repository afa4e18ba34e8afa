/*
 * Turns an append-only transcript into whole lines and gives small typed look-ups over the JSON
 * parsed from them. The caller keeps a LineCursor between calls: read_new_lines resumes from it,
 * joins its carry to the new bytes, passes finished lines to the sink and stores the new position
 * and carry back. The shared read helper leaves its cause in errno, which system_sentence turns
 * into the error text. Lines can then go through parse_transcript_line and the null-tolerant
 * accessors at the end.
 */
#include "ide/transcripts/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fs/read_file.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace {

// Caps the new bytes held at once at 4 MiB, so a 9 MiB backlog is read as 4, 4 and 1.
constexpr std::size_t k_chunk = std::size_t{4} << 20;

// Must run right after the failing call, since a later one may change errno. Zero means no system
// error was recorded, as after an early end of file.
std::string system_sentence() {
  const int e = errno;
  return e ? text::os_error_text(e) : std::string("the file could not be read");
}

// Reads `size` bytes at `offset` whole into `into` from `at`; false on an error or an early end.
bool read_at(int fd, char* into, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    // A signal interrupted the call before it read anything, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // pread does not set errno at end of file; clearing it keeps system_sentence from reporting
      // an older error.
      if (got == 0) errno = 0;
      return false;
    }
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::string_view without_trailing_returns(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<std::uint64_t> file_size_of(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  return size;
}

std::expected<Growth, std::string> read_new_lines(const std::filesystem::path& file, LineCursor& cursor,
                                                  const LineSink& sink) {
  errno = 0;
  auto opened = fs::open_state_file(file);
  if (!opened) return std::unexpected(opened.error().reason);
  // Seeking moves the descriptor's own position, which does no harm because read_at passes
  // explicit offsets. Bytes appended after this measurement wait for the next call.
  const off_t end = ::lseek(opened->get(), 0, SEEK_END);
  if (end < 0) return std::unexpected(system_sentence());
  const auto size = static_cast<std::uint64_t>(end);
  if (size < cursor.position) return Growth::shrank;
  if (size == cursor.position) return Growth::none;

  // Work goes on in a copy, so the early error returns below leave the caller's cursor alone.
  LineCursor next = cursor;
  std::string buffer;
  std::uint64_t left = size - cursor.position;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, k_chunk));
    buffer.assign(next.carry);
    const std::size_t carried = buffer.size();
    buffer.resize(carried + want);
    if (!read_at(opened->get(), buffer.data() + carried, want, next.position))
      return std::unexpected(system_sentence());
    left -= want;
    // The carry was already counted in the position, so the buffer starts that many bytes earlier.
    // With position 10, carry "abc" and new bytes "de" LF "fg", the buffer starts at 7, "abcde" is
    // reported at 7, and "fg" is carried with position 15.
    std::uint64_t offset = next.position - carried;
    next.position += want;
    std::string_view text(buffer);
    std::size_t line_start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', line_start)) {
      const std::string_view line = text.substr(line_start, lf - line_start);
      const std::uint64_t line_offset = offset + line_start;
      line_start = lf + 1;
      if (!next.at_line_start) {
        next.at_line_start = true;
        continue;
      }
      // The view points into the buffer, which the next chunk overwrites, so a sink must copy what
      // it wants to keep.
      sink(without_trailing_returns(line), line_offset);
    }
    next.carry.assign(text.substr(line_start));
    // A line longer than any kept whole is passed over to its end, so a file without line feeds
    // cannot fill the memory.
    if (next.carry.size() > fs::k_longest_state_line) {
      next.carry.clear();
      next.at_line_start = false;
    }
  }
  cursor = std::move(next);
  return Growth::read;
}

std::optional<std::string> read_first_line(const std::filesystem::path& file, std::size_t limit) {
  auto opened = fs::open_state_file(file);
  if (!opened) return std::nullopt;
  std::string line;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(opened->get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return line;
    const std::string_view piece(buffer, static_cast<std::size_t>(got));
    const std::size_t lf = piece.find('\n');
    const std::string_view taken = lf == std::string_view::npos ? piece : piece.substr(0, lf + 1);
    // The line feed counts towards the limit: with a limit of 10, nine bytes and their line feed
    // still fit. Checking before the append keeps the string within the limit.
    if (line.size() + taken.size() > limit) return std::nullopt;
    line.append(taken);
    if (lf != std::string_view::npos) return line;
  }
}

std::optional<json::Document> parse_transcript_line(std::string_view line) {
  std::optional<json::Document> doc;
  if (text::is_valid_utf8(line)) {
    if (auto parsed = json::parse(line)) doc.emplace(std::move(*parsed));
  } else if (auto parsed = json::parse(text::lossy_utf8(line))) {
    doc.emplace(std::move(*parsed));
  }
  return doc;
}

// Passing null through lets look-ups be nested without a check at each level.
const json::Value* member(const json::Value* v, std::string_view key) {
  if (!v || !v->is_object()) return nullptr;
  return v->find(key);
}

std::optional<std::string_view> text_value(const json::Value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->string();
}

std::optional<std::uint64_t> unsigned_value(const json::Value* v) {
  if (!v || v->kind != json::Kind::unsigned_integer) return std::nullopt;
  return v->unsigned_value;
}

bool is_true(const json::Value* v) { return v && v->kind == json::Kind::boolean && v->boolean_value; }

}  // namespace morvik::ide
