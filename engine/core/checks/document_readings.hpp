#pragma once
// The brain's documents as one request reads them. The check's guards each read every document (the
// no-versioning scan, the structure's headers, the references' mentions); while a `DocumentReadings`
// is open, a document read once is not read from disk again, nor its text checked again for UTF-8:
// the steps that ask for it get the reading made the first time, and one that asks while another
// reads it waits for that read. Outside a scope every call reads the file. Safe from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "common/fs/read_file.hpp"

namespace morvik::engine {

struct DocumentReading {
  std::shared_ptr<const std::string> bytes;  // the file's whole content
  bool utf8 = false;                         // whether that content is UTF-8
};

// Open while a request runs. Scopes may nest and be opened from several threads; what was read is
// let go when the last one closes.
class DocumentReadings {
 public:
  DocumentReadings();
  ~DocumentReadings();
  DocumentReadings(const DocumentReadings&) = delete;
  DocumentReadings& operator=(const DocumentReadings&) = delete;
};

// The content of `file` as `morvik::fs::read_file(file, limit, listed_regular)` reads it, failures
// included; inside a scope, the request's one reading of it (made under the same limit; a file asked
// for under another is read apart). Two steps that both read a file name it alike (its lexically
// normal form), and a name's reading is one moment's, whichever step made it.
std::expected<DocumentReading, morvik::fs::ReadError> read_document(const std::filesystem::path& file,
                                                                    std::uint64_t limit, bool listed_regular = false);

}  // namespace morvik::engine
