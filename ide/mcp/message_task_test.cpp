// Which task an orchestrator's message carries to a helper, through the doing-now entries the
// helper's start wrote.
#include "ide/mcp/message_task.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/mcp/helper_start.hpp"

namespace morvik::ide {
namespace {

std::optional<MessageTask> task_of(std::string_view input) {
  auto parsed = json::parse(input);
  const json::Value* task = parsed->root().find("task");
  if (!task) return std::nullopt;
  auto read = json::read_value<MessageTask>(*task);
  return read ? std::optional<MessageTask>(*read) : std::nullopt;
}

std::string carried(sync::Poisonable<DoingNowTable>& doing_now, const Session& target,
                    std::optional<MessageTask> named = std::nullopt) {
  auto task = task_for_message(doing_now, target, std::move(named));
  if (!task) return "refused: " + task.error();
  return *task ? (*task)->title + ((*task)->read_only ? " (read-only)" : "") : "(none)";
}

const std::string k_refusal_start = "refused: Not sent: this hands Claude Code \u00b7 shop new work (";
const std::string k_refusal_end =
    "), so `task.title` is required: message_agent { session, text, task: { title, readOnly? } }. If it isn't new "
    "work (a thank-you, a stop), give the title of the task it's about.";

TEST(MessageTask, ReadsOnlyATaskWithATitle) {
  EXPECT_EQ(task_of(R"({"task":{"title":"  Cart  ","readOnly":true}})"), (MessageTask{"Cart", true}));
  EXPECT_EQ(task_of(R"({"task":{"title":"Cart","readOnly":"yes"}})"), (MessageTask{"Cart", false}));
  for (const char* none :
       {R"({})", R"({"task":"Cart"})", R"({"task":{"readOnly":true}})", R"({"task":{"title":"  "}})"})
    EXPECT_EQ(task_of(none), std::nullopt) << none;
}

TEST(MessageTask, CarriesTheFirstTaskOnceAndRefusesNewWorkWithoutATitle) {
  sync::Poisonable<DoingNowTable> doing_now;
  const Session briefed{.id = "a", .label = "Claude Code \u00b7 shop"};
  const Session bare{.id = "b", .label = "Claude Code \u00b7 shop"};
  const Session unknown{.id = "c", .label = "Claude Code \u00b7 shop"};
  note_doing_now(doing_now, "a", "\n\nFix the cart\nand test it");
  note_doing_now(doing_now, "b", "");

  // Started with a task: its first line goes with the first message, nothing with the next.
  EXPECT_EQ(carried(doing_now, briefed), "Fix the cart");
  EXPECT_EQ(carried(doing_now, briefed), "(none)");
  // A report that said done makes a message without a title a refusal, until one names its task.
  mark_last_report(doing_now, "a", true);
  EXPECT_EQ(carried(doing_now, briefed), k_refusal_start + "its last report said done" + k_refusal_end);
  EXPECT_EQ(carried(doing_now, briefed, MessageTask{"Thanks for the cart", false}), "Thanks for the cart");
  EXPECT_EQ(carried(doing_now, briefed), "(none)");

  // Started without a brief: the first message must name the work.
  EXPECT_EQ(carried(doing_now, bare),
            k_refusal_start + "it was started without a brief, so this is its first task" + k_refusal_end);
  EXPECT_EQ(carried(doing_now, bare, MessageTask{"Search", true}), "Search (read-only)");
  EXPECT_EQ(carried(doing_now, bare), "(none)");

  // A helper without an entry takes whatever was named; a report makes it one.
  EXPECT_EQ(carried(doing_now, unknown), "(none)");
  mark_last_report(doing_now, "c", true);
  EXPECT_EQ(carried(doing_now, unknown), k_refusal_start + "its last report said done" + k_refusal_end);
}

}  // namespace
}  // namespace morvik::ide
