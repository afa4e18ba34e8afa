#include "engine/core/ledger/ledger_file.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace morvik::engine::ledger {
namespace {

// The reading kept for the next request of the same bytes, when `file` holds exactly those bytes and
// `read_file` with `limit` would read them: the file is compared with the reading's text piece by
// piece as it is read, so a step that reads the ledger a request has just read (or written) finds
// that reading without holding a second copy of the ledger. Nothing when anything differs or fails:
// the file is then read whole, which says why.
std::shared_ptr<const DecodedLedger> kept_reading_of_file(const std::filesystem::path& file, std::uint64_t limit) {
  auto kept = kept_ledger_reading();
  // A reading decoded from bytes that are not UTF-8 (or not text) is not its bytes.
  if (!kept || kept->non_text || kept->byte_count > limit) return nullptr;
  const std::string_view text = kept->text();
  std::error_code error;
  if (text.size() != kept->byte_count || std::filesystem::file_size(file, error) != text.size() || error)
    return nullptr;
  std::size_t at = 0;
  bool same = true;
  const auto read = morvik::fs::read_pieces(file, limit, [&](std::string_view piece) {
    same = piece.size() <= text.size() - at && text.substr(at, piece.size()) == piece;
    at += piece.size();
    return same;
  });
  return read && same && at == text.size() ? kept : nullptr;
}

struct KeptFiles {
  std::mutex mutex;
  std::size_t open = 0;                     // the scopes open
  std::uint64_t generation = 0;             // counts the times a first scope opened
  std::map<std::string, LedgerFile> files;  // by the path's lexically normal form
};
// Never destroyed: a scope may close while the process ends.
KeptFiles& kept_files() {
  static KeptFiles& k = *new KeptFiles;
  return k;
}

}  // namespace

LedgerReadings::LedgerReadings() {
  KeptFiles& k = kept_files();
  const std::lock_guard lock(k.mutex);
  if (k.open++ == 0) ++k.generation;
}

LedgerReadings::~LedgerReadings() {
  std::map<std::string, LedgerFile> released;
  KeptFiles& k = kept_files();
  {
    const std::lock_guard lock(k.mutex);
    if (--k.open == 0) released.swap(k.files);
  }
}

std::expected<LedgerFile, morvik::fs::ReadError> read_ledger_file(const std::filesystem::path& file,
                                                                  std::uint64_t limit) {
  KeptFiles& k = kept_files();
  std::string key = file.lexically_normal().native();
  std::optional<std::uint64_t> scope;  // the generation of the scopes open, if any
  {
    const std::lock_guard lock(k.mutex);
    if (k.open > 0) {
      // A reading kept under a larger limit serves a smaller one its content fits.
      if (const auto found = k.files.find(key); found != k.files.end() && found->second.reading->byte_count <= limit)
        return found->second;
      scope = k.generation;
    }
  }
  LedgerFile read;
  read.reading = kept_reading_of_file(file, limit);
  if (!read.reading) {
    auto bytes = morvik::fs::read_file(file, limit);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    read.reading = read_ledger_bytes(std::move(*bytes));
    if (read.reading->non_text) read.bytes = std::make_shared<const std::string>(std::move(*bytes));
  }
  if (scope) {
    const std::lock_guard lock(k.mutex);
    if (k.open > 0 && k.generation == *scope) k.files.insert_or_assign(std::move(key), read);
  }
  return read;
}

}  // namespace morvik::engine::ledger
