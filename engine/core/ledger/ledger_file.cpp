#include "engine/core/ledger/ledger_file.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/text/utf8.hpp"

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
  std::condition_variable read_ended;       // a step that was reading a file is done with it
  std::size_t open = 0;                     // the scopes open
  std::uint64_t generation = 0;             // counts the times a first scope opened
  std::map<std::string, LedgerFile> files;  // by the path's lexically normal form
  std::set<std::string> reading;            // the files a step of an open scope is reading now
  std::vector<std::string> named;           // the ledgers the open scopes name (lexically normal)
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

LedgerReadings::LedgerReadings(const std::filesystem::path& ledger) : LedgerReadings() {
  std::string key = ledger.lexically_normal().native();
  KeptFiles& k = kept_files();
  const std::lock_guard lock(k.mutex);
  if (std::ranges::find(k.named, key) == k.named.end()) k.named.push_back(std::move(key));
}

LedgerReadings::~LedgerReadings() {
  std::map<std::string, LedgerFile> released;
  KeptFiles& k = kept_files();
  {
    const std::lock_guard lock(k.mutex);
    if (--k.open == 0) {
      released.swap(k.files);
      k.named.clear();
    }
  }
}

bool LedgerFile::is_utf8() const { return !reading->non_text || morvik::text::is_valid_utf8(content()); }

std::expected<LedgerFile, morvik::fs::ReadError> read_ledger_file(const std::filesystem::path& file,
                                                                  std::uint64_t limit) {
  KeptFiles& k = kept_files();
  std::string key = file.lexically_normal().native();
  std::optional<std::uint64_t> scope;  // the generation of the scopes open, if any
  {
    std::unique_lock lock(k.mutex);
    if (k.open > 0) {
      // Another step reading the file now is waited for, and its reading taken.
      k.read_ended.wait(lock, [&] { return !k.reading.contains(key); });
      // A reading kept under a larger limit serves a smaller one its content fits.
      if (const auto found = k.files.find(key); found != k.files.end() && found->second.reading->byte_count <= limit)
        return found->second;
      scope = k.generation;
      k.reading.insert(key);
    }
  }
  // Whatever this read comes to (a failure, or nothing thrown), the steps waiting for it go on.
  struct ReadEnds {
    KeptFiles& k;
    const std::string* key;  // null outside a scope
    ~ReadEnds() {
      if (!key) return;
      {
        const std::lock_guard lock(k.mutex);
        k.reading.erase(*key);
      }
      k.read_ended.notify_all();
    }
  } const read_ends{k, scope ? &key : nullptr};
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
    if (k.open > 0 && k.generation == *scope) k.files.insert_or_assign(key, read);
  }
  return read;
}

SharedLedgers::SharedLedgers() {
  KeptFiles& k = kept_files();
  const std::lock_guard lock(k.mutex);
  if (k.open > 0) files_ = k.named;
}

std::optional<LedgerFile> SharedLedgers::reading_of(const std::filesystem::path& file) const {
  if (files_.empty()) return std::nullopt;
  // The name is compared first, so most files are told apart without a path made.
  const std::string_view given = file.native();
  const auto named = std::ranges::find_if(files_, [&](const std::string& f) {
    const std::string_view name = std::string_view(f).substr(f.rfind('/') + 1);
    return given.ends_with(name) && file.lexically_normal().native() == f;
  });
  if (named == files_.end()) return std::nullopt;
  auto read = read_ledger_file(file, morvik::fs::k_state_file_limit);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace morvik::engine::ledger
