#pragma once
// The one read of a repository's decisions ledger from which agent surfaces, projections and counts
// derive: whether there is a record, whether it can be trusted at all, which records may be
// presented as governed, and what must be named to the person. A missing and an emptied ledger are
// told apart; a damaged container derives nothing; a record the witness shows was made binding by
// hand, or re-attributed, stays in the file and is named but is never presented as governed.
// Writes nothing; never fails.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/integrity.hpp"

namespace morvik::engine::ledger {

struct DecodedLedger;

struct Admission {
  std::size_t active = 0;
  std::size_t limit = 100;
  bool at_limit = false;
  bool over = false;
};

struct GovernedIssue {
  std::string kind;
  std::string detail;
};

struct GovernedRecords {
  std::string ledger_path;  // "{brain root}/DECISIONS-LEDGER.md", in every outcome
  bool present = false;
  bool emptied = false;
  bool unavailable = false;
  // The rest is set only when the record was read and derived.
  std::optional<std::uint32_t> presence_limit;
  std::optional<std::size_t> in_force;
  std::vector<std::string> vouched;
  // The record lists point into the reading's records, which `held` keeps alive.
  std::shared_ptr<const void> held;
  std::vector<const RecordFields*> commitments;  // presence order
  std::vector<const RecordFields*> contested;    // presence order
  std::vector<RivalGroup> rivals;
  std::vector<const RecordFields*> lapsed;
  std::optional<Admission> admission;
  std::vector<GovernedIssue> issues;
};

// `now` judges end dates, lapse and rivalry. The answer is shared with every later step of the
// request that asks about the same ledger bytes, stamp and instant; it is never changed.
std::shared_ptr<const GovernedRecords> read_governed_records(const std::filesystem::path& repository,
                                                             const std::string& now);

// Derives, on the calling thread, what `read_governed_records` answers for a ledger file holding the
// bytes of `reading` with the install stamp as it stands now, and keeps it as that call keeps its
// own answer: a later call that finds those bytes, that stamp and `now` is answered with it. For a
// writer that knows the bytes it is about to put in the file; safe beside the write.
void prepare_governed_records(const std::filesystem::path& repository, std::shared_ptr<const DecodedLedger> reading,
                              const std::string& now);

// The ASCII digits of `id` read as a number; 0 without any.
double decision_id_number(std::string_view id);
// Newest first by the recorded instant (texts compared by UTF-16 code units), then by the id's
// number, greater first; otherwise in the order given.
void sort_record_views(std::vector<const RecordFields*>& records);

}  // namespace morvik::engine::ledger
