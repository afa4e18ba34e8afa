#pragma once
// The skills block: the marked lines at the end of a repository's git exclude file that name the
// SKILL.md copies an extension's pack put into the working tree, so that git ignores them and they
// are never committed. Every caller makes its entries and rewrites the block here, so entries the
// add command wrote are the ones the take-out command finds.
//
// Nothing here takes a lock; the functions block the calling thread while git and the file system
// work.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

inline constexpr std::string_view k_skills_block_start = "# Morvik skills (added by Morvik)";
inline constexpr std::string_view k_skills_block_end = "# end of Morvik skills";

// The entries meant for one exclude file.
struct ExcludeEntries {
  std::filesystem::path file;        // absolute, as git names it
  std::vector<std::string> entries;  // lines without their line ending, in the order made
  bool operator==(const ExcludeEntries&) const = default;
};

// For each of `folders` (relative to `repository`, forward slashes), the entry naming its SKILL.md
// from the top of the working tree ("/web/.agents/skills/review/SKILL.md", with "!#*?[\]" escaped
// by a "\"), grouped by the exclude file git uses there, in the order the files first appear.
// Never fails: a folder git cannot answer for (no working tree, no git) gets no entry.
std::vector<ExcludeEntries> skill_exclude_entries(const std::filesystem::path& repository,
                                                  const std::vector<std::string>& folders);

// The text of an exclude file with its skills block rewritten: the other lines kept as they were,
// every block merged into one at the end holding the old entries and `add`, less `remove` and empty
// lines; no block at all when no entry is left.
std::string rewrite_skills_block(std::string_view text, const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove);

// Rewrites the block of `file` (a missing file counts as empty) and writes it whole through a
// temporary sibling, or writes nothing when the text stays the same. A file that is not UTF-8 text
// is left alone: "{file} could not be read (stream did not contain valid UTF-8).". Otherwise fails
// with the reader's or the writer's sentence.
std::expected<void, std::string> update_skills_block(const std::filesystem::path& file,
                                                     const std::vector<std::string>& add,
                                                     const std::vector<std::string>& remove);

}  // namespace morvik::ide
