/*
 * Turns skill folders into git exclude lines and keeps those lines in one marked block per exclude
 * file. skill_exclude_entries asks git for the file and builds the lines; a caller hands each
 * resulting group to update_skills_block, which reads the file, lets rewrite_skills_block work on
 * the text alone, and writes back only a changed result. Entries are matched as exact strings, so
 * adding and removing must both use lines built here.
 */
#include "ide/extensions/skills_block.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/unicode.hpp"
#include "ide/git/git.hpp"

namespace morvik::ide {

// Lines are compared with the markers in full, so a reworded marker would no longer match blocks
// already on disk. The lengths stop the build when an edit changes either one.
static_assert(k_skills_block_start.size() == 33 && k_skills_block_end.size() == 22);

namespace {

// The leading slash ties the pattern to the top of the working tree. Without the backslashes a
// folder named "[x]" would be read as a character class and match "x" instead.
std::string escaped_entry(std::string_view path) {
  std::string entry = "/";
  for (const char c : path) {
    if (std::string_view("!#*?[\\]").find(c) != std::string_view::npos) entry += '\\';
    entry += c;
  }
  return entry;
}

// The first line of `text` and the rest after its line feed; a carriage return before the line feed
// belongs to the ending.
std::pair<std::string_view, std::string_view> first_line(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

bool contains(const std::vector<std::string>& list, std::string_view entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

std::vector<ExcludeEntries> skill_exclude_entries(const std::filesystem::path& repository,
                                                  const std::vector<std::string>& folders) {
  std::vector<ExcludeEntries> groups;
  for (const auto& folder : folders) {
    // Run inside `repository`, so the second line of the answer is that folder's path below the
    // top: "web/" for a subfolder, empty at the top itself.
    const auto answer =
        run_git(repository, {"rev-parse", "--path-format=absolute", "--git-path", "info/exclude", "--show-prefix"});
    if (!answer || answer->empty()) continue;
    const auto [file_line, rest] = first_line(*answer);
    const std::filesystem::path file(std::string(text::trim_white_space(file_line)));
    if (file.empty()) continue;
    const auto prefix = text::trim_white_space(first_line(rest).first);
    // The prefix brings its own trailing slash: "web/" and ".agents/skills/review" give
    // "/web/.agents/skills/review/SKILL.md".
    auto entry = escaped_entry(std::string(prefix) + folder + "/SKILL.md");
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.file == file; });
    if (group != groups.end())
      group->entries.push_back(std::move(entry));
    else
      groups.push_back({file, {std::move(entry)}});
  }
  return groups;
}

std::string rewrite_skills_block(std::string_view text, const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove) {
  std::string rest;
  std::vector<std::string> entries;
  bool inside = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // The piece keeps its line ending, so lines outside the block are copied byte for byte.
    const auto piece = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(piece.size());
    // Trimming only the end lets a marker followed by CRLF match, while an indented one stays an
    // ordinary line.
    const auto line = text::trim_white_space_end(piece);
    // Tested whether or not a block is open, so a stray end marker is dropped too. A block without
    // an end marker runs to the end of the text.
    if (line == k_skills_block_end)
      inside = false;
    else if (line == k_skills_block_start)
      inside = true;
    else if (inside)
      entries.emplace_back(line);
    else
      rest += piece;
  }
  for (const auto& entry : add)
    if (!contains(entries, entry)) entries.push_back(entry);
  // Runs after the additions, so an entry in both lists ends up removed.
  std::erase_if(entries, [&](const std::string& entry) { return entry.empty() || contains(remove, entry); });
  if (entries.empty()) return rest;
  // Keeps the start marker off an unfinished last line: "*.log" becomes "*.log\n" first.
  if (!rest.empty() && rest.back() != '\n') rest += '\n';
  rest.append(k_skills_block_start).append("\n");
  for (const auto& entry : entries) rest.append(entry).append("\n");
  rest.append(k_skills_block_end).append("\n");
  return rest;
}

std::expected<void, std::string> update_skills_block(const std::filesystem::path& file,
                                                     const std::vector<std::string>& add,
                                                     const std::vector<std::string>& remove) {
  auto old = fs::read_text_file(file, fs::k_state_file_limit);
  // Only a missing file may pass as empty; going on after another read failure would replace
  // contents that were never seen.
  if (!old && old.error().kind != fs::ReadError::Kind::missing) return std::unexpected(old.error().sentence());
  const std::string text = old ? std::move(*old) : std::string();
  const auto rewritten = rewrite_skills_block(text, add, remove);
  if (rewritten == text) return {};
  if (auto written = fs::write_file_atomic(file, rewritten); !written)
    return std::unexpected(written.error().sentence());
  return {};
}

}  // namespace morvik::ide
