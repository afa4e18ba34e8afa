// Feeds arbitrary bytes to the board line reader. Nothing may crash, and an item that reads must
// write out as a line that reads back to the same item and writes the same line again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ide/board/board_item.hpp"
#include "ide/board/work_routing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto item = parse_board_item(line);
  if (!item) return 0;
  (void)check_work_kind(item->work, item->raised_at);
  (void)address_text(item->address);
  std::string written;
  serialize_board_item(*item, written);
  auto again = parse_board_item(written);
  if (!again || !(*again == *item)) std::abort();
  std::string rewritten;
  serialize_board_item(*again, rewritten);
  if (rewritten != written) std::abort();
  return 0;
}
