// Feeds arbitrary bytes to the record examination as a ledger file's content: damage, parse,
// integrity report, capture provenance and grammar findings. Any crash, hang or sanitizer report is a
// fault, and so is a finding of the integrity report that names an id no parsed record carries
// (other than the predecessor of rival successors, which may be a dangling reference).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/ledger/examination.hpp"
#include "engine/core/ledger/integrity.hpp"
#include "engine/core/ledger/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine::ledger;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)examine_ledger_records(ledger_text_presence(std::string(bytes)), "L.md", "2026-06-01T00:00:00.000Z", nullptr);
  const auto records = parse_ledger_fields(std::string(bytes));
  for (const IntegrityIssue& issue : integrity_report(records, U"2026-06-01T00:00:00.000Z", "L.md")) {
    for (std::size_t i = issue.kind == "rival-successors" ? 1 : 0; i < issue.ids.size(); ++i) {
      const std::string& id = issue.ids[i];
      if (std::none_of(records.begin(), records.end(), [&](const RecordFields& r) { return r.id == id; }))
        __builtin_trap();
    }
  }
  return 0;
}
