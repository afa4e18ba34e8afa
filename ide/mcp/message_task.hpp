#pragma once
// Which task an orchestrator's message to a helper carries: the task it names, the helper's first
// task from its start, or none; a message that hands a helper new work without naming the task is
// refused. Beside it, whether a helper's last report said it was done. Both work on the doing-now
// entries start-up registers, each under their lock for one look-up and change.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/mcp/doing_now.hpp"

namespace morvik::ide {

struct Session;

struct MessageTask {
  std::string title;
  bool read_only = false;
  bool operator==(const MessageTask&) const = default;
};

// The `task` of a message: an object whose `title` is a text with something in it once trimmed (kept
// trimmed), and `readOnly` true or false (else false).
const json::Record<MessageTask>& json_codec(json::Tag<MessageTask>);

// The task to deliver with a message to `target`, none, or the refusal of a message that hands it new
// work without naming the task. A helper without a doing-now entry, or entries that cannot be read,
// take the task as named.
std::expected<std::optional<MessageTask>, std::string> task_for_message(sync::Poisonable<DoingNowTable>& doing_now,
                                                                        const Session& target,
                                                                        std::optional<MessageTask> task);

// Records whether the session's last report said it was done.
void mark_last_report(sync::Poisonable<DoingNowTable>& doing_now, std::string_view session_id, bool done);

}  // namespace morvik::ide
