#pragma once
// The two writers of the brain's intent folder: `brain describe` writes the project description
// from the person's words, `brain file-source` files a document the person brought as an unchanged
// numbered copy. Both record the document in the folder's index. Every file they write is installed
// by the guarded replace through the intent folder's descriptor, and nothing is ever created or
// written outside the repository.

#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/base/envelope.hpp"

namespace morvik::engine {

OperationOutcome write_project_description(const std::filesystem::path& repository, const std::string& name,
                                           const std::string& what, const std::string& why, bool replace,
                                           const std::string& now);

OperationOutcome file_intent_source(const std::filesystem::path& repository, const std::string& source,
                                    const std::optional<std::string>& title, const std::string& now);

// True when a line starts with at most three spaces and one to six "#" followed by the end of the
// line, a space or a tab.
bool has_markdown_heading_line(std::string_view text);

// The name of a filed copy: the number (at least two digits), "_", the slug of `title`, ".md".
std::string filed_copy_name(std::uint32_t number, std::string_view title);

}  // namespace morvik::engine
