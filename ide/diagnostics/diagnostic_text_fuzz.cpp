// Feeds arbitrary text to the diagnostics cleaner and to the reading of a log line. The cleaner
// may not crash, never gives more than limit + 1 characters, and keeps well-formed text well formed;
// a line that reads writes back to a line that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/diagnostics/crash_report.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"

namespace {

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t limit = size == 0 ? 0 : data[0] % 97;
  const std::optional<std::string> home = "C:\\Users\\Ann";
  const std::string cleaned = ide::clean_diagnostic_text(text, home, limit);
  if (characters(cleaned) > limit + 1) std::abort();
  if (text::is_valid_utf8(text) && !text::is_valid_utf8(cleaned)) std::abort();

  if (auto line = json::read_text<ide::Line>(text)) {
    auto again = json::read_text<ide::Line>(json::write_text(*line));
    if (!again || again->at != line->at || again->kind != line->kind || again->part != line->part ||
        again->message != line->message || again->count != line->count)
      std::abort();
  }
  return 0;
}
