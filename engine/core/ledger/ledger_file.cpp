#include "engine/core/ledger/ledger_file.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/base/memory_ahead.hpp"

namespace morvik::engine::ledger {
namespace {

// A ledger read here is mostly read through at once on the same thread, which takes about four
// times the text's size in fresh memory for the text, its lines, its headings and its records: the
// helpers fault that memory in while the thread reads the file and works through the text (on a
// 1 MB ledger, a `brain status` took about 6% less time), starting before the file is read. A text
// of a few pages gains less than it costs to hand them the work.
constexpr std::uintmax_t k_faulted_ahead_from = std::uintmax_t{256} << 10;
constexpr std::uintmax_t k_faulted_ahead_most = std::uintmax_t{16} << 20;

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
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size >= k_faulted_ahead_from && size <= limit)
      fault_in_heap_ahead(static_cast<std::size_t>(std::min(4 * size, k_faulted_ahead_most)));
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
