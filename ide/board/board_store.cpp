#include "ide/board/board_store.hpp"

#include <charconv>
#include <limits>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/board/work_routing.hpp"

namespace morvik::ide {
namespace {

// Why a line that reads as an item still cannot join the board: its kind refuses it, or sends it
// elsewhere than it says.
std::optional<std::string> routing_fault(const BoardItem& item) {
  auto derived = check_work_kind(item.work, item.raised_at);
  if (!derived) return derived.error();
  if (*derived != item.address) {
    return "the item says it goes to " + address_text(item.address) + ", but its kind sends it to " +
           address_text(*derived);
  }
  return std::nullopt;
}

// The number of an id "w" N, with one plus sign allowed before the digits.
std::optional<std::uint64_t> item_number(std::string_view id) {
  if (!id.starts_with('w')) return std::nullopt;
  std::string_view digits = id.substr(1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::uint64_t> next_board_number(const std::vector<BoardItem>& items) {
  std::optional<std::uint64_t> largest;
  for (const BoardItem& item : items) {
    if (auto n = item_number(item.id); n && (!largest || *n > *largest)) largest = n;
  }
  if (!largest) return 1;
  if (*largest == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return *largest + 1;
}

std::shared_ptr<BoardStore> load_board(const std::filesystem::path& file) {
  auto store = std::make_shared<BoardStore>();
  store->file = file;
  auto read = fs::read_state_file(file, fs::k_state_file_limit);
  if (!read) {
    if (read.error().kind == fs::ReadError::Kind::missing) return store;
    const std::string& unreadable = read.error().reason;
    // The board writes its whole file on its next change: move this one out of the way first.
    if (auto aside = fs::set_aside(file)) {
      store->problem = text::path_text(file) + " could not be read (" + unreadable + "); it is kept as " +
                       text::path_text(*aside) + " and the board starts empty.";
    } else {
      store->problem = text::path_text(file) + " could not be read (" + unreadable + ") nor set aside (" +
                       text::os_error_text(aside.error()) + "); the board starts empty and is not saved this run.";
      store->keep_off_file = true;
    }
    return store;
  }

  Board board;
  std::string_view rest = *read;
  // The lines passed by: how many, and the last of them with its reason.
  std::size_t passed_by = 0, last_number = 0;
  std::string last_reason;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim_white_space(line).empty()) continue;
    auto item = parse_board_item(line);
    std::optional<std::string> reason = item ? routing_fault(*item) : std::optional(item.error());
    if (reason) {
      ++passed_by;
      last_number = number;
      last_reason = std::move(*reason);
      continue;
    }
    board.items.push_back(std::move(*item));
  }
  if (passed_by == 1) {
    store->problem = "line " + std::to_string(last_number) + " of " + text::path_text(file) + " could not be read (" +
                     last_reason + ")";
  } else if (passed_by > 1) {
    store->problem = std::to_string(passed_by) + " lines of " + text::path_text(file) +
                     " could not be read, the last being line " + std::to_string(last_number) + " (" + last_reason +
                     ")";
  }
  // The board writes its whole file again on its next change, without the lines passed by: keep
  // the file as it was beside it, once (a start that finds the same file again makes no new copy).
  // Without the copy, the board is not saved this run.
  if (store->problem) {
    if (auto copy = fs::copy_aside(file, *read)) {
      *store->problem += "; the file as it was is kept as " + text::path_text(*copy);
    } else {
      *store->problem += "; the file as it was could not be copied aside (" + text::os_error_text(copy.error()) +
                         "), so the board is not saved this run";
      store->keep_off_file = true;
    }
  }
  board.next_number = next_board_number(board.items);
  **store->board.lock() = std::move(board);
  return store;
}

}  // namespace morvik::ide
