#include "ide/git/worktrees.hpp"

namespace morvik::ide {
namespace {

std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

}  // namespace

std::vector<Worktree> parse_worktree_porcelain(std::string_view text) {
  std::vector<Worktree> records;
  Worktree record;
  const auto end_block = [&] {
    if (!record.path.empty()) {
      record.main = records.empty();
      records.push_back(std::move(record));
    }
    record = Worktree{};
  };
  // Blocks end at an empty line. Reading line by line (rather than splitting at two line feeds)
  // keeps blocks apart also when lines end in CR LF.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      end_block();
    } else if (auto path = after(line, "worktree ")) {
      record.path = *path;
    } else if (auto head = after(line, "HEAD ")) {
      record.head = *head;
    } else if (auto branch = after(line, "branch ")) {
      if (branch->starts_with("refs/heads/")) branch->remove_prefix(std::string_view("refs/heads/").size());
      record.branch = std::string(*branch);
    }
  }
  end_block();
  return records;
}

}  // namespace morvik::ide
