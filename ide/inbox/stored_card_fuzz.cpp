// Feeds arbitrary bytes to the reader of a stored inbox card line, with every part a card carries.
// Nothing may crash, and a card that reads must write out as a line that reads back to the same
// card and writes the same line again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ide/inbox/stored_card.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto card = parse_stored_card(line);
  if (!card) return 0;
  const std::string written = write_stored_card(*card);
  auto again = parse_stored_card(written);
  if (!again || !(*again == *card) || write_stored_card(*again) != written) std::abort();
  return 0;
}
