#pragma once
// Reading the diagnostics log back, and the two marks kept beside it in `sent.json`: how far the
// log has gone out with a sent report (`sentUpto`) and which crash note was last offered to the
// person (`crashOffered`), both as the `at` of a log line in milliseconds since 1970.
//
// Nothing here fails towards the caller: an unreadable log gives no lines, an unreadable marks
// file reads as zeros, and a marks write that fails is dropped (the same crash may then be offered
// again).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// One line of `log.jsonl` as read back.
struct Line {
  std::uint64_t at = 0;
  std::string kind;
  std::string part;
  std::string message;
  std::uint32_t count = 1;
};
// Read: one object with at, kind, part and message (count 1 when absent), other keys passed over,
// a repeated key refused. Written compact in the order at, kind, part, message, count.
const json::Record<Line>& json_codec(json::Tag<Line>);

struct Marks {
  std::uint64_t sent_upto = 0;
  std::uint64_t crash_offered = 0;
};
const json::Record<Marks>& json_codec(json::Tag<Marks>);

// The lines of the log in file order; lines that do not read (a torn last line among them) are
// left out.
std::vector<Line> read_log_lines(const std::filesystem::path& log);

// The marks, or both 0 when the file is missing or does not read.
Marks read_marks(const std::filesystem::path& marks_file);

// Writes the marks file whole (two-space indented, no line feed at the end) through a temporary
// sibling renamed over it. Errors are dropped.
void write_marks(const std::filesystem::path& marks_file, const Marks& marks);

// The newest crash note (kind exactly "crash") above the crashOffered mark, the later in the file
// among equal times; the mark then moves to it, so each crash is offered once. None, with the marks
// file untouched, when there is no such note.
std::optional<Line> offer_crash_note(const std::filesystem::path& log, const std::filesystem::path& marks_file);

}  // namespace morvik::ide
