#include "engine/core/checks/document_readings.hpp"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/text/utf8.hpp"

namespace morvik::engine {
namespace {

using Read = std::expected<DocumentReading, morvik::fs::ReadError>;

Read read_now(const std::filesystem::path& file, std::uint64_t limit, bool listed_regular) {
  auto bytes = morvik::fs::read_file(file, limit, listed_regular);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const bool utf8 = text::is_valid_utf8(*bytes);
  return DocumentReading{std::make_shared<const std::string>(std::move(*bytes)), utf8};
}

// One file's reading, made once by the first step that asks for it.
struct Kept {
  std::uint64_t limit;
  std::once_flag once;
  std::optional<Read> read;
};

struct Scopes {
  std::mutex mutex;
  std::size_t open = 0;
  std::unordered_map<std::string, std::shared_ptr<Kept>> files;  // by the path's lexically normal form
};
// Never destroyed: a scope may close while the process ends.
Scopes& scopes() {
  static Scopes& s = *new Scopes;
  return s;
}

}  // namespace

DocumentReadings::DocumentReadings() {
  Scopes& s = scopes();
  const std::lock_guard lock(s.mutex);
  ++s.open;
}

DocumentReadings::~DocumentReadings() {
  std::unordered_map<std::string, std::shared_ptr<Kept>> released;
  Scopes& s = scopes();
  const std::lock_guard lock(s.mutex);
  if (--s.open == 0) released.swap(s.files);
}

std::expected<DocumentReading, morvik::fs::ReadError> read_document(const std::filesystem::path& file,
                                                                    std::uint64_t limit, bool listed_regular) {
  std::string key = file.lexically_normal().native();
  std::shared_ptr<Kept> kept;
  {
    Scopes& s = scopes();
    const std::lock_guard lock(s.mutex);
    if (s.open > 0) {
      auto [at, added] = s.files.try_emplace(std::move(key));
      if (added) {
        at->second = std::make_shared<Kept>();
        at->second->limit = limit;
      }
      kept = at->second;
    }
  }
  if (!kept || kept->limit != limit) return read_now(file, limit, listed_regular);
  // The read is made outside the lock: a step waits only for the file it asked for.
  std::call_once(kept->once, [&] { kept->read = read_now(file, limit, listed_regular); });
  return *kept->read;
}

}  // namespace morvik::engine
