#include "ide/transcripts/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace {

constexpr std::size_t k_chunk = std::size_t{4} << 20;

std::string system_sentence() {
  const int e = errno;
  return e ? text::os_error_text(e) : std::string("the file could not be read");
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
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(system_sentence());
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) return std::unexpected(system_sentence());
  const auto size = static_cast<std::uint64_t>(end);
  if (size < cursor.position) return Growth::shrank;
  if (size == cursor.position) return Growth::none;

  LineCursor next = cursor;
  in.seekg(static_cast<std::streamoff>(cursor.position));
  std::string buffer;
  std::uint64_t left = size - cursor.position;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, k_chunk));
    buffer.assign(next.carry);
    const std::size_t carried = buffer.size();
    buffer.resize(carried + want);
    in.read(buffer.data() + carried, static_cast<std::streamsize>(want));
    if (static_cast<std::size_t>(in.gcount()) != want) return std::unexpected(system_sentence());
    left -= want;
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
      sink(without_trailing_returns(line), line_offset);
    }
    next.carry.assign(text.substr(line_start));
  }
  cursor = std::move(next);
  return Growth::read;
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
