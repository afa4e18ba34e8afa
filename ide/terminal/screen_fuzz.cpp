// Feeds arbitrary output to the screen model, with resizes and reads in between, and checks what
// the readers rely on: the cursor stays on the screen and every read gives well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text/utf8.hpp"
#include "ide/terminal/screen.hpp"
#include "ide/terminal/terminal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvik::ide::Screen;
  if (size < 2) return 0;
  Screen screen(1 + data[0] % 40, 1 + data[1] % 80);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  while (!rest.empty()) {
    const std::size_t piece = std::min<std::size_t>(rest.size(), 1 + static_cast<unsigned char>(rest[0]) % 64);
    screen.feed(rest.substr(0, piece));
    rest.remove_prefix(piece);
    if (!rest.empty() && rest[0] == '\x00' && rest.size() > 2) {
      screen.resize(1 + static_cast<unsigned char>(rest[1]) % 40, 1 + static_cast<unsigned char>(rest[2]) % 80);
      rest.remove_prefix(3);
    }
    const Screen::Cursor cursor = screen.cursor();
    if (cursor.row < 0 || cursor.row >= screen.rows() || cursor.col < 0 || cursor.col > screen.cols()) __builtin_trap();
  }
  if (!morvik::text::is_valid_utf8(morvik::ide::screen_text(screen, 200))) __builtin_trap();
  for (int r = 0; r < screen.rows(); ++r) {
    if (!morvik::text::is_valid_utf8(screen.row_text(r, 0, screen.cols()))) __builtin_trap();
  }
  return 0;
}
