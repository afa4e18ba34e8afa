#include "engine/core/ledger/ledger_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/fs/descriptor.hpp"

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
  if (text.size() != kept->byte_count || file.native().find('\0') != std::string::npos) return nullptr;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != text.size())
    return nullptr;
  const morvik::fs::Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::array<char, std::size_t{64} << 10> piece;
  std::size_t at = 0;
  while (true) {
    const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return nullptr;
    if (n == 0) return at == text.size() ? kept : nullptr;
    const auto got = static_cast<std::size_t>(n);
    if (got > text.size() - at || text.substr(at, got) != std::string_view(piece.data(), got)) return nullptr;
    at += got;
  }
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
