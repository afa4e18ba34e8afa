#pragma once
// How far a repository's decisions ledger can be relied on before anything is derived from it:
// whether there is one, whether it reads, whether it is whole, and whether every id names exactly
// one record. Every state is an answer, never an error.

#include <filesystem>
#include <string>
#include <vector>

namespace morvik::engine {

struct RecordEvidence {
  std::string ledger_path;                 // relative to the repository: the brain root, "/DECISIONS-LEDGER.md"
  std::vector<std::string> contested_ids;  // ids carried by two or more records, as written, sorted
  std::string reader_state;  // "no-brain", "missing", "unreadable", "corrupt", "emptied", "malformed", "readable"
  std::string grade;         // "absent", "unavailable", "ambiguous" or "trusted"
};

RecordEvidence brain_presence(const std::filesystem::path& repository);

}  // namespace morvik::engine
