// Feeds arbitrary bytes to the reader of `conduct.json`. Nothing may crash, and what reads must
// write out as text that reads back to the same settings and writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json/read.hpp"
#include "ide/sessions/conduct.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ide::Conduct conduct = ide::read_conduct(text);
  const std::string written = json::write_text(conduct);
  const ide::Conduct again = ide::read_conduct(written);
  if (!(again == conduct) || json::write_text(again) != written) std::abort();
  return 0;
}
