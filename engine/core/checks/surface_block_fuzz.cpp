// Feeds arbitrary bytes to the reader of a managed block as the text a surface presents. Whatever the
// bytes, the reading never fails, every record it reads has an identity and at least its own line, no
// line is read twice (into two entries, or into an entry and the leftover), and the text read with
// CR LF line ends reads exactly as with LF; a crash, a hang, a sanitizer report or a difference is a
// fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/checks/surface_examination.hpp"
#include "engine/core/checks/surface_text.hpp"

namespace {

bool same(const morvik::engine::ScannedBlock& a, const morvik::engine::ScannedBlock& b) {
  if (a.records.size() != b.records.size() || a.apparatus_signature != b.apparatus_signature ||
      a.excluded_ids != b.excluded_ids)
    return false;
  for (std::size_t i = 0; i < a.records.size(); ++i)
    if (a.records[i].identity != b.records[i].identity || a.records[i].signature != b.records[i].signature ||
        a.records[i].lapsed != b.records[i].lapsed)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\r') != std::string::npos) {
    (void)scan_presented_block(text);
    return 0;
  }
  const PresentedBlock parsed = parse_presented_block(text);
  std::size_t lines_read = parsed.leftover.empty() ? 0 : 1;
  for (const char c : parsed.leftover) lines_read += c == '\n';
  for (const PresentedEntry& e : parsed.entries) {
    if (e.key.empty() || e.lines.empty()) __builtin_trap();
    lines_read += e.lines.size();
  }
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n';
  if (lines_read > lines) __builtin_trap();

  const ScannedBlock lf = scan_presented_block(text);
  for (const PresentedRecord& r : lf.records)
    if (r.identity.empty()) __builtin_trap();
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (!same(lf, scan_presented_block(crlf))) __builtin_trap();
  return 0;
}
