#pragma once
// Recording the person's decision through the engine's capture, and committing exactly what it
// wrote. The desktop program never writes the ledger itself.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/inbox/capture_offer.hpp"

namespace morvik::ide {

struct RecordsReach;

// The outcome of one recording.
struct RecordWrite {
  std::string id;
  std::string status;
  std::vector<std::string> refreshed;
  bool carried = false;
  std::vector<std::string> written;
  std::optional<std::string> commit;       // the commit's short id
  std::optional<std::string> uncommitted;  // why it was not committed
  std::optional<std::string> note;
  std::string folder;
  bool history = false;  // the folder keeps history in git
  std::vector<std::string> theirs;
};
const json::Record<RecordWrite>& json_codec(json::Tag<RecordWrite>);

// Records `capture` in `repository` with the person's `name` and `standing`: refuses (one
// sentence) when the repository has no brain, the engine is missing, the words are not of a
// decision or constraint, a proof run is in flight, a line ahead holds numbers this checkout lacks,
// or the engine did not record; otherwise commits the record's files when it can. Blocks while git
// and the engine run; logs the engine run as "capture".
std::expected<RecordWrite, std::string> run_record_capture(const std::filesystem::path& repository,
                                                           const Capture& capture, const std::string& name,
                                                           const std::string& standing);

// Appends the "recorded" or "record-uncommitted" event for `write`. Never fails as the caller sees.
void report_record_write(const RecordsReach& reach, const std::filesystem::path& repository, const RecordWrite& write,
                         const Capture& capture);

// The `record_capture` command: the person must have said who they are.
std::expected<RecordWrite, std::string> record_capture(const RecordsReach& reach,
                                                       const std::filesystem::path& repository, const Capture& capture);

// "in force", "a proposal that does not bind", or "written, in a folder that keeps no history".
std::string record_standing_words(const std::string& status, bool history);

}  // namespace morvik::ide
