// Feeds arbitrary bytes to the ledger reader: decoded as a file would be, then parsed with every
// diagnostic and read into fields. Any crash, hang or sanitizer report is a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/ledger/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine::ledger;
  Text text = to_text(std::string_view(reinterpret_cast<const char*>(data), size));
  const LedgerParse parse = parse_ledger(text);
  for (const LedgerRecord& record : parse.records) {
    if (record.end < record.start || record.body_lines.size() > parse.line_count) __builtin_trap();
  }
  const auto fields = parse_ledger_fields(std::move(text));
  (void)fields;
  return 0;
}
