#include "engine/core/ledger/ledger_file.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace morvik::engine::ledger {
namespace {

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
  auto bytes = morvik::fs::read_file(file, limit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  LedgerFile read;
  read.reading = read_ledger_bytes(std::move(*bytes));
  if (read.reading->non_text) read.bytes = std::make_shared<const std::string>(std::move(*bytes));
  if (scope) {
    const std::lock_guard lock(k.mutex);
    if (k.open > 0 && k.generation == *scope) k.files.insert_or_assign(std::move(key), read);
  }
  return read;
}

}  // namespace morvik::engine::ledger
