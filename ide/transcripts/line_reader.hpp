#pragma once
// Reading a JSON-lines file that another program keeps appending to, a little at a time. The
// reader keeps the bytes of an unfinished last line as they are (a line is decoded only once it is
// whole, so a character cut by a read boundary is never mangled), and every line carries the byte
// offset at which it starts in the file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.hpp"

namespace morvik::ide {

struct LineCursor {
  std::uint64_t position = 0;  // file bytes consumed, the carry included
  std::string carry;           // the bytes of an unfinished last line
  bool at_line_start = true;   // false: reading began inside a line, whose rest is passed over

  // The cursor for reading from `offset`: a line start when `offset` is 0.
  static LineCursor from(std::uint64_t offset) { return {offset, {}, offset == 0}; }
};

enum class Growth : std::uint8_t {
  none,    // nothing was added since the cursor's position
  read,    // the new bytes were read
  shrank,  // the file is now shorter than the position: nothing was read
};

// One complete line: its bytes without the line feed (carriage returns at its end removed), and
// the file offset at which it starts.
using LineSink = std::function<void(std::string_view line, std::uint64_t offset)>;

// Reads what the file holds past the cursor, up to its size as measured once opened, and hands
// each line completed by those bytes to `sink` in order. When reading began inside a line, the
// first completed line is passed over (it is only the rest of a line), and so is a line longer than
// `morvik::fs::k_longest_state_line`. The file is never read
// through a link nor when it is not a regular file, and opening it never waits (a named pipe is
// refused). Fails with the system's sentence, or the reader's reason ("a link", "not a regular
// file"), when the file cannot be opened, measured or read; the cursor then stays as it was.
std::expected<Growth, std::string> read_new_lines(const std::filesystem::path& file, LineCursor& cursor,
                                                  const LineSink& sink);

// The file's size from its metadata, or none.
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& file);

// The first line of a transcript with its line feed (the whole file when it has none), opened as
// `read_new_lines` opens it; none when it cannot be read or the line is longer than `limit` bytes.
std::optional<std::string> read_first_line(const std::filesystem::path& file, std::size_t limit);

// One line as JSON: decoded as UTF-8 (invalid sequences replaced), parsed; none when not JSON.
std::optional<json::Document> parse_transcript_line(std::string_view line);

// Members of a parsed record: null when the value is not an object or has no such member.
const json::Value* member(const json::Value* v, std::string_view key);
// The text of a string value, or none.
std::optional<std::string_view> text_value(const json::Value* v);
// A whole number 0 ..= 2^64-1, or none (negative and fractional numbers count as absent).
std::optional<std::uint64_t> unsigned_value(const json::Value* v);
// True only for the JSON value true.
bool is_true(const json::Value* v);

}  // namespace morvik::ide
