#include "ide/inbox/inbox_store.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

std::string shown(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::filesystem::path unreadable_copy(const std::filesystem::path& file) {
  std::filesystem::path copy = file;
  copy.replace_extension("jsonl.unreadable");
  return copy;
}

void keep_copy(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::copy_file(file, unreadable_copy(file), std::filesystem::copy_options::overwrite_existing, ec);
}

// The lines of a JSON Lines text: split at line feeds, a carriage return before one dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::shared_ptr<InboxStore> load_inbox(const std::filesystem::path& file) {
  auto store = std::make_shared<InboxStore>();
  store->file = file;
  auto read = fs::read_text_file(file, fs::k_state_file_limit);
  if (!read) {
    if (read.error().kind == fs::ReadError::Kind::missing) return store;
    const std::string& why_unreadable = read.error().reason;
    // The inbox writes its whole file when it next saves: move this one out of the way first.
    store->problem = "The inbox (" + shown(file) + ") could not be read (" + why_unreadable + ").";
    if (auto aside = fs::set_aside(file)) {
      *store->problem += " It is kept as " + shown(*aside) + ".";
    } else {
      *store->problem += " It could not be set aside either (" + text::os_error_text(aside.error()) +
                         "), so the inbox is not saved this run.";
      store->keep_off_file = true;
    }
    return store;
  }
  const std::string& bytes = *read;
  int unreadable = 0;
  std::vector<Stored> cards;
  for (std::string_view line : lines_of(bytes)) {
    if (text::trim_white_space(line).empty()) continue;
    auto card = parse_stored_card(line);
    if (!card) {
      ++unreadable;
      continue;
    }
    card->earlier_run = true;
    cards.push_back(std::move(*card));
  }
  if (unreadable > 0) {
    keep_copy(file);
    store->problem = std::to_string(unreadable) +
                     " item(s) of the inbox could not be read; the file as it was is kept as " +
                     shown(unreadable_copy(file)) + ".";
  }
  **store->cards.lock() = std::move(cards);
  return store;
}

std::optional<std::string> inbox_load_problem(const InboxStore& store) { return store.problem; }

std::vector<Stored> inbox_items_sorted(InboxStore& store) {
  auto cards = store.cards.lock();
  if (!cards) return {};
  return **cards;
}

}  // namespace morvik::ide
