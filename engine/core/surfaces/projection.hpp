#pragma once
// Recorded values on their way to an agent surface: cut into lines, each line neutralised, the whole
// bounded in lines and UTF-16 code units, and put between two guard characters no neutralised value
// can hold, so an agent sees exactly where quoted data starts and stops. A value holding a character
// with no honest encoding (a NUL, a control character, a bidirectional override, a line or paragraph
// separator) is not projected at all: its record is named as withheld instead.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/ledger/record.hpp"

namespace morvik::engine {

inline constexpr std::string_view k_quote_open = "\u201C";
inline constexpr std::string_view k_quote_close = "\u201D";
inline constexpr std::string_view k_quote_indent = "    ";
inline constexpr std::size_t k_projection_max_lines = 24;
inline constexpr std::size_t k_projection_max_units = 1200;

struct UnsafeClass {
  std::string_view code;  // "nul", "control", "bidi" or "line-separator"
  std::string_view what;
};
// The first class, in that order, that occurs anywhere in `text`; nothing when none does.
std::optional<UnsafeClass> unsafe_character_class(std::string_view text);

struct Projected {
  std::string inline_form;  // empty when the value has more than one line
  std::vector<std::string> block;
  bool truncated = false;
};
using Projection = std::variant<Projected, UnsafeClass>;

Projection project_value(std::string_view value);

// The longest prefix of `text` of at most `limit` UTF-16 code units, never splitting a character.
std::string prefix_within_utf16_units(std::string_view text, std::size_t limit);

struct ProjectionFailure {
  std::string id;
  std::string field;
  std::string label;
  std::string code;
  std::string what;
};
// The failed field as a sentence names it: its label, which most often begins with its own "the"
// ("the reason"), else "the" and the label ("the what is held").
std::string field_with_article(std::string_view label);
// The first field of the record, in the projected order, that holds an unsafe class.
std::optional<ProjectionFailure> first_unprojectable_field(const ledger::RecordFields& record);
std::vector<ProjectionFailure> projection_failures(std::span<const ledger::RecordFields* const> records);

struct Partition {
  std::vector<const ledger::RecordFields*> safe;
  std::vector<ProjectionFailure> failures;
};
// Every record whose id no failure names, in input order, and the failures.
Partition partition_projectable(std::span<const ledger::RecordFields* const> records);

}  // namespace morvik::engine
