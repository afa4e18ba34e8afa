#pragma once
// The Authority-Class header judged against the five classes, after the ways a person may write a
// class in Markdown are resolved (character references, underscore emphasis, invisible characters,
// any white space), with a value that holds more than one class word graded: a second class written
// as a second declaration conflicts, a class word in the note after the class is reported as
// ambiguous but the class still governs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/header_values.hpp"

namespace morvik::engine {

// The one normalised form of a declared value: character references resolved (a numeric one to its
// character when it is a scalar value, a known named one to its character), underscore emphasis
// dropped, every other named reference made a space, invisible characters removed, white space runs
// made one space and trimmed. A pattern that did not compile leaves its step out.
std::string normalise_declaration_value(std::string_view value);

// The canonical class a word names ("canonical" is CANONICAL), or nothing.
std::optional<std::string> authority_class_name(std::string_view word);

// NFKD, every combining mark removed, then NFKC: a fullwidth, circled or accented form of a class
// name folds to the plain name.
std::string fold_compatibility(std::string_view text);

// The words of `text` in order: maximal runs of ASCII letters and digits, Alphabetic and numeric
// characters and combining marks.
std::vector<std::string> declaration_words(std::string_view text);

// The class the leading word of a normalised value names, or nothing.
std::optional<std::string> recognise_authority_class(std::string_view value);

// The reading of the declared Authority-Class values of one document (as `read_header_fields`
// gives them): missing, valid, unknown, malformed, conflicting, duplicate-identical, or ambiguous
// with the classes the note names.
HeaderReading check_authority_class(std::vector<std::string> values);

}  // namespace morvik::engine
