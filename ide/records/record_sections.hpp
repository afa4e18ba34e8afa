#pragma once
// Dated sections appended to a project's records: Markdown files in its records folder, named like
// files one folder deep at most. A section is only ever appended, never written over what is there,
// and never written outside the records folder, whatever links lie inside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

// "{name}.md" for a record named `name` (trimmed, a trailing ".md" dropped): one part or two joined
// by "/", each 1 to 80 bytes of ASCII letters, digits, space, ".", "_" and "-", beginning with a
// letter or a digit and without "..". Otherwise the sentence that says how a record is named.
std::expected<std::string, std::string> record_file_name(std::string_view name);

// The investigation's section names that `text` does not mention (ASCII case ignored), in order.
std::vector<std::string> missing_investigation_sections(std::string_view text);
// The refusal naming what an investigation lacks.
std::string missing_investigation_text(const std::vector<std::string>& missing);

// "## YYYY-MM-DD HH:MM UTC · {actor}" for the Unix time `at`.
std::string record_section_heading(std::uint64_t at, std::string_view actor);

// Appends one section (a line feed first when the file is there already, the heading, a blank line,
// the trimmed text, a line feed) to the record `record` in `folder` with one write, and gives the
// file's path. Refuses an empty text, a missing folder, a sub-folder that is not there or that leads
// outside `folder`, and a record file that is a link. Blocks while it writes.
std::expected<std::filesystem::path, std::string> append_record_section(const std::filesystem::path& folder,
                                                                        std::string_view record, std::string_view text,
                                                                        std::uint64_t at, std::string_view actor);

}  // namespace morvik::ide
