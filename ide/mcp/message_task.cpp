/*
 * Decides what task goes with a message by reading and updating the target's doing-now entry. The
 * start's first line is handed over once, with text_carried remembering that. A report of done
 * makes the next untitled message a refusal until a message names its task, which clears the mark.
 * Look-up and change share one lock, so two messages can't both carry the first task.
 */
#include "ide/mcp/message_task.hpp"

#include "common/json/read.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

const json::Record<MessageTask>& json_codec(json::Tag<MessageTask>) {
  // `title` has no default, so a task without one fails to read, while a missing or mistyped
  // `readOnly` becomes false.
  static const auto codec = json::record<MessageTask>("MessageTask")
                                .field("title", &MessageTask::title, json::lenient | json::trimmed)
                                .field("readOnly", &MessageTask::read_only, json::lenient | json::defaulted);
  return codec;
}

std::expected<std::optional<MessageTask>, std::string> task_for_message(sync::Poisonable<DoingNowTable>& doing_now,
                                                                        const Session& target,
                                                                        std::optional<MessageTask> task) {
  auto entries = doing_now.lock();
  if (!entries) return task;
  const auto found = (*entries)->find(target.id);
  if (found == (*entries)->end()) return task;
  DoingNow& entry = found->second;
  if (task) {
    // A named task replaces the start's text, so text_carried is set as well; otherwise the old
    // first line would go out with a later message.
    entry.reported_done = false;
    entry.text_carried = true;
    entry.has_task = true;
    return task;
  }
  std::string_view reason;
  if (entry.reported_done)
    reason = "its last report said done";
  else if (entry.line.empty() && !entry.has_task)
    reason = "it was started without a brief, so this is its first task";
  // Returns before any field is changed, so repeating the message is refused again.
  if (!reason.empty())
    return std::unexpected("Not sent: this hands " + target.label + " new work (" + std::string(reason) +
                           "), so `task.title` is required: message_agent { session, text, task: { title, readOnly? "
                           "} }. If it isn't new work (a thank-you, a stop), give the title of the task it's about.");
  entry.has_task = true;
  // For a start of "Fix the cart", the first message carries that title and the second carries
  // none.
  if (entry.text_carried) return std::optional<MessageTask>{};
  entry.text_carried = true;
  if (entry.line.empty()) return std::optional<MessageTask>{};
  return std::optional<MessageTask>{MessageTask{entry.line, false}};
}

// A session without an entry gets one with text_carried set, as there is no start text to hand
// over.
void mark_last_report(sync::Poisonable<DoingNowTable>& doing_now, std::string_view session_id, bool done) {
  auto entries = doing_now.lock();
  if (!entries) return;
  const auto found = (*entries)->find(session_id);
  if (found != (*entries)->end()) {
    found->second.reported_done = done;
    return;
  }
  (*entries)->emplace(std::string(session_id), DoingNow{.text_carried = true, .has_task = true, .reported_done = done});
}

}  // namespace morvik::ide
