#pragma once
// Recording the decision a card offers: writing it through the engine's capture in the checkout or
// on another line of work, committing it or keeping it pending on the card, retrying a pending
// record, and answering a card about a record folder left holding uncommitted work.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/inbox/capture_offer.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/records/record_capture.hpp"

namespace morvik::ide {

class CommandRegistry;
struct RecordsReach;

// None when `words` fit a change of a decision (1000 UTF-16 units, 20 lines); else the refusal.
std::optional<std::string> check_change_size(std::string_view words);

// "NOT recorded in history: {id} is written but not committed — {reason} (written in {folder})".
std::string not_committed_message(std::string_view id, std::string_view reason, std::string_view folder);

// The text without a leading "Not recorded yet: " or "Not recorded: ".
std::string strip_not_recorded_prefix(std::string_view text);

// " 2 clauses of D-004 dropped on purpose; 1 kept as a decision of its own (q7)." or empty.
std::string dropped_clauses_summary(const CaptureOffer& offer);

// The pending record a written but uncommitted record leaves on its card; none when it was committed
// or its folder keeps no history.
std::optional<Pending> pending_record_from(const RecordWrite& write, std::string_view words,
                                           const std::optional<std::string>& line);

// Sets (or clears) the card's pending record. Fails with "the inbox is unavailable" or "the item
// went missing".
std::expected<Stored, std::string> store_record_pending(const RecordsReach& reach, std::string_view id,
                                                        const std::optional<Pending>& pending);

// The `inbox_record` command: records the card's decision (the person's edited words when given),
// in the checkout or on `line`. Blocks while git and the engine run.
std::expected<Stored, std::string> inbox_record(const RecordsReach& reach, std::string_view id,
                                                const std::optional<Capture>& capture,
                                                const std::optional<std::string>& line);

// Writes the record on another line of work: in the folder where the line is checked out, or in a
// record folder made for the occasion inside a private temporary parent.
std::expected<RecordWrite, std::string> record_on_line(const std::filesystem::path& repository, const std::string& line,
                                                       const Capture& capture, const std::string& by,
                                                       const std::string& standing);

// "a, b, c, d and 2 more".
std::string short_path_list(const std::vector<std::string>& paths);

// What retrying a pending record came to.
struct PendingCommit {
  enum class Kind { committed_now, committed_already, lost, not_yet };
  Kind kind;
  std::string text;  // the short hash, or the sentence
};
PendingCommit commit_pending_record(const Pending& pending, const std::string& by);

// The short hash of the commit that put `id` into the folder's committed ledger, or none.
std::optional<std::string> committed_as(const std::filesystem::path& folder, std::string_view id);

// The `inbox_record_retry` command.
std::expected<Stored, std::string> inbox_record_retry(const RecordsReach& reach, std::string_view id);

// The answer to a card about a record folder left holding uncommitted work: "Commit it" commits its
// record files, anything else leaves it as it is.
std::expected<Stored, std::string> answer_stranded_record(const RecordsReach& reach, const Stored& card,
                                                          std::string_view words,
                                                          const std::optional<Pressed>& pressed);

// Throws away the answer drafted for the card (answered or not), saves and tells the interface.
// Fails with "the inbox is unavailable" or "the item went missing".
std::expected<Stored, std::string> drop_card_draft(const RecordsReach& reach, std::string_view id);

// `inbox_record`, `inbox_record_retry`, `record_lines_ahead` and `inbox_draft_drop`.
void register_record_card_commands(CommandRegistry& commands);

}  // namespace morvik::ide
