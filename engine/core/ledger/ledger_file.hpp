#pragma once
// The decisions ledger's file as one request reads it. A request whose steps each read the ledger
// (the record's examination, the governed records, the surfaces' comparison, the record's presence)
// keeps a `LedgerReadings` open while it runs: inside it a file read once is not read from disk
// again, and its reading is the one made the first time. Outside one every call reads the file.
// Safe from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "common/fs/read_file.hpp"
#include "engine/core/ledger/parse.hpp"

namespace morvik::engine::ledger {

struct LedgerFile {
  std::shared_ptr<const DecodedLedger> reading;  // read_ledger_bytes of the file's content
  // The content itself, kept only when it is not text (the reading's `non_text`), to place the
  // damage in; null otherwise, for a text's bytes are let go once decoded.
  std::shared_ptr<const std::string> bytes;
};

// The content of `file` (a regular file of at most `limit` bytes) and its reading. A failed read is
// never kept: it is tried again.
std::expected<LedgerFile, morvik::fs::ReadError> read_ledger_file(const std::filesystem::path& file,
                                                                  std::uint64_t limit);

// Open while a request runs. Scopes may nest and be opened from several threads; what was read is
// let go when the last one closes.
class LedgerReadings {
 public:
  LedgerReadings();
  ~LedgerReadings();
  LedgerReadings(const LedgerReadings&) = delete;
  LedgerReadings& operator=(const LedgerReadings&) = delete;
};

}  // namespace morvik::engine::ledger
