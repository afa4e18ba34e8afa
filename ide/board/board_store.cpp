#include "ide/board/board_store.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::shared_ptr<BoardStore> load_board(const std::filesystem::path& file) {
  auto store = std::make_shared<BoardStore>();
  store->file = file;
  auto read = fs::read_file(file, fs::k_state_file_limit);
  if (!read || !text::is_valid_utf8(*read)) return store;
  const std::string& bytes = *read;
  std::vector<nlohmann::ordered_json> items;
  std::string_view rest = bytes;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim_white_space(line).empty()) continue;
    auto item = json::read_text<nlohmann::ordered_json>(line);
    std::string reason;
    if (!item)
      reason = item.error();
    else if (!item->is_object())
      reason = "a board item is an object";
    if (!reason.empty()) {
      store->problem = "line " + std::to_string(number) + " of " + text::lossy_utf8(file.native()) +
                       " could not be read (" + reason + ")";
      continue;
    }
    items.push_back(std::move(*item));
  }
  **store->items.lock() = std::move(items);
  return store;
}

}  // namespace morvik::ide
