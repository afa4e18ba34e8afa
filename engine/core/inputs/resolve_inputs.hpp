#pragma once
// The brain's read-only inputs: the plan file, the open questions and the intent folder, with the
// document readers they share. None of them writes or takes a lock.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

struct DocumentAbsent {};
struct DocumentFailure {
  std::string sentence;
};
// Absent, the text (valid UTF-8, leading U+FEFF marks removed), or why it could not be read.
using BrainDocument = std::variant<DocumentAbsent, std::string, DocumentFailure>;
BrainDocument read_brain_document(const std::filesystem::path& path);

// The text of a heading of exactly `level`, or nothing.
std::optional<std::string> markdown_heading_text(std::string_view line, int level);

// Trimmed; nothing when empty, "—" or beginning "— ".
std::optional<std::string> optional_field_value(std::string_view text);

struct ParsedQuestions {
  std::vector<OpenQuestion> questions;
  std::vector<EngineFinding> findings;
};
ParsedQuestions parse_open_questions(std::string_view text, const std::string& file);

OperationOutcome read_open_questions(const std::filesystem::path& repository, bool all);
OperationOutcome resolve_plan_input(const std::filesystem::path& repository, const std::string& now,
                                    const std::optional<std::string>& project);
OperationOutcome brain_intent_report(const std::filesystem::path& repository);

// The lines of `text` split at every "\n", a "\r" ending a piece removed; a text ending with a
// line break ends with an empty line.
std::vector<std::string> split_intent_lines(const std::string& text);

// The body of the level-2 sections headed by `word` (ASCII case ignored), joined and trimmed.
std::string markdown_section_text(const std::vector<std::string>& lines, std::string_view word);

}  // namespace morvik::engine
