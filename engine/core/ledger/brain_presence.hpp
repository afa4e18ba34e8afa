#pragma once
// How far a repository's decisions ledger can be relied on before anything is derived from it:
// whether there is one, whether it reads, whether it is whole, and whether every id names exactly
// one record. Every state is an answer, never an error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/ledger/record.hpp"

namespace morvik::engine {

struct RecordEvidence {
  std::string ledger_path;                 // relative to the repository: the brain root, "/DECISIONS-LEDGER.md"
  std::vector<std::string> contested_ids;  // ids carried by two or more records, as written, sorted
  std::string reader_state;  // "no-brain", "missing", "unreadable", "corrupt", "emptied", "malformed", "readable"
  std::string grade;         // "absent", "unavailable", "ambiguous" or "trusted"
};

RecordEvidence brain_presence(const std::filesystem::path& repository);

// How many commitments are active against the admission bound a capture consults.
struct ApparatusCapacity {
  std::uint64_t active = 0;
  std::uint64_t limit = 100;
  bool at_limit = false;  // active is 100 or more
  bool over = false;      // active is more than 100
};

// The active commitments among `records` at `now`, counted against the bound.
ApparatusCapacity apparatus_count_against_limit(const std::vector<ledger::RecordFields>& records, ledger::TextView now);

// Copies of `records` in presentation order: the latest "At" first (texts compared by UTF-16 code
// units), then, for the same "At", the higher decision number (the ASCII digits of the id taken
// together; none counts as 0) first. Records equal on both keep their order.
std::vector<ledger::RecordFields> sort_record_views(const std::vector<const ledger::RecordFields*>& records);

}  // namespace morvik::engine
