// Feeds arbitrary bytes to the ledger reader: decoded as a file would be, then parsed with every
// diagnostic and read into fields. Any crash, hang or sanitizer report is a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/ledger/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine::ledger;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const LedgerParse parse = parse_ledger(bytes);
  for (const LedgerRecord& record : parse.records) {
    if (record.end < record.start || record.body_lines.size() > parse.line_count) __builtin_trap();
  }
  const auto fields = parse_ledger_fields(bytes);
  (void)fields;
  return 0;
}
