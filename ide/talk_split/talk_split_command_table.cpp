/*
 * Connects the two talk split commands to the functions that do the work. Each handler looks up
 * the shared TalkSplitContext, fails with a fixed sentence when there is none, and otherwise
 * passes it on with a newly made program loop.
 */
#include "ide/talk_split/talk_split_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/talk_split/talk_split_choice.hpp"

namespace morvik::ide {
namespace {

struct SplitArgs {
  std::string seat;
  bool on = false;
};
const json::Record<SplitArgs>& json_codec(json::Tag<SplitArgs>) {
  static const auto codec =
      json::Record<SplitArgs>("SplitArgs").field("seat", &SplitArgs::seat).field("on", &SplitArgs::on);
  return codec;
}

std::expected<std::vector<SeatRow>, std::string> split_set(const SplitArgs& a, CommandContext& ctx) {
  auto split = ctx.state<TalkSplitContext>();
  if (!split) return std::unexpected(std::string(k_not_built_yet));
  // The seat is handed on as it came; no check against known seats is made here.
  return talk_split_set(*split, program_talk_loop(), a.seat, a.on);
}

std::expected<std::vector<SeatRow>, std::string> split_list(CommandContext& ctx) {
  auto split = ctx.state<TalkSplitContext>();
  if (!split) return std::unexpected(std::string(k_not_built_yet));
  return talk_split_list(*split, program_talk_loop());
}

}  // namespace

void register_talk_split_commands(CommandRegistry& commands) {
  // Marked as blocking because the handler waits for the file and then for the loop's answer.
  commands.add("talk_split_set", split_set, {.work = Work::blocking, .stopped = "keeping the talk split"});
  commands.add("talk_split_list", split_list, {.work = Work::blocking, .stopped = "listing the talk split"});
}

}  // namespace morvik::ide
