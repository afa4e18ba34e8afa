#pragma once
// The decisions ledger's file as one request reads it. A request whose steps each read the ledger
// (the record's examination, the governed records, the surfaces' comparison, the record's presence)
// keeps a `LedgerReadings` open while it runs: inside it a file read once is not read from disk
// again, and its reading is the one made the first time; a step asking while another reads it waits
// for that read. A scope that names its ledger hands the same reading to the steps that want only the
// file's bytes (the document scan, the required documents' presence), so the request reads the
// ledger's bytes once. Outside one every call reads the file. Safe from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/read_file.hpp"
#include "engine/core/ledger/parse.hpp"

namespace morvik::engine::ledger {

struct LedgerFile {
  std::shared_ptr<const DecodedLedger> reading;  // read_ledger_bytes of the file's content
  // The content itself, kept only when it is not text (the reading's `non_text`), to place the
  // damage in; null otherwise, for a text's bytes are let go once decoded.
  std::shared_ptr<const std::string> bytes;

  // The file's content exactly as it was read.
  std::string_view content() const { return bytes ? std::string_view(*bytes) : reading->text(); }
  // Whether that content is UTF-8: a text's is, other content is looked through.
  bool is_utf8() const;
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
  // The same, naming `ledger` as the ledger the request reads (see `SharedLedgers`).
  explicit LedgerReadings(const std::filesystem::path& ledger);
  ~LedgerReadings();
  LedgerReadings(const LedgerReadings&) = delete;
  LedgerReadings& operator=(const LedgerReadings&) = delete;
};

// The ledgers the open scopes name, taken once by a step that reads many files and only wants
// their bytes, so that it asks nothing of a file that is none of them.
class SharedLedgers {
 public:
  SharedLedgers();
  // The request's reading of `file` (under the largest limit any step reads a ledger with, the state
  // file limit) when it is one of them; read here, or awaited while another step reads it. Nothing
  // when it is none of them or its read fails: the step then reads the file itself, as it would
  // have without a scope, and says what it says of such a file.
  std::optional<LedgerFile> reading_of(const std::filesystem::path& file) const;

 private:
  std::vector<std::string> files_;  // lexically normal
};

}  // namespace morvik::engine::ledger
