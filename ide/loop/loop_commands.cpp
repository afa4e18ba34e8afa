#include "ide/loop/loop_commands.hpp"

#include <filesystem>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/events/event_log.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/loop/observations.hpp"

namespace morvik::ide {
namespace {

using loop_host::HostCall;
using loop_host::HostCallKind;
using loop_host::LoopCallArgs;

// Whether the loop is attached and whether `loop.json` records a switch position.
struct LoopState {
  bool on = false;
  bool running = false;
  bool switched = false;
  bool can_turn_on = false;
};
const json::Record<LoopState>& json_codec(json::Tag<LoopState>) {
  static const auto codec = json::record<LoopState>("LoopState")
                                .field("on", &LoopState::on)
                                .field("running", &LoopState::running)
                                .field("switched", &LoopState::switched)
                                .field("canTurnOn", &LoopState::can_turn_on);
  return codec;
}

struct SwitchArgs {
  bool on = false;
};
const json::Record<SwitchArgs>& json_codec(json::Tag<SwitchArgs>) {
  static const auto codec = json::record<SwitchArgs>("SwitchArgs").field("on", &SwitchArgs::on);
  return codec;
}

struct ObservationsArgs {
  std::optional<std::string> matching;
  std::optional<std::uint64_t> most;
};
const json::Record<ObservationsArgs>& json_codec(json::Tag<ObservationsArgs>) {
  static const auto codec = json::record<ObservationsArgs>("ObservationsArgs")
                                .field("matching", &ObservationsArgs::matching, json::optional)
                                .field("most", &ObservationsArgs::most, json::optional);
  return codec;
}

// The attached loop's sending end, or the not-running answer.
std::expected<std::shared_ptr<LoopSender>, std::string> attached_loop(CommandContext& ctx) {
  auto slot = ctx.state<LoopSlot>();
  auto sender = slot ? slot->sender() : nullptr;
  if (!sender) return std::unexpected(std::string(k_loop_not_running));
  return sender;
}

std::expected<json::Raw, std::string> loop_call(const LoopCallArgs& args, CommandContext& ctx) {
  if (args.call.kind == HostCallKind::take_over) return std::unexpected(std::string(loop_host::k_take_over_is_own_act));
  auto loop = attached_loop(ctx);
  if (!loop) return std::unexpected(loop.error());
  auto answer = ask_loop_within(**loop, args.call, k_loop_answer_limit);
  if (!answer) return std::unexpected(answer.error());
  auto text = loop_host::write_loop_answer(*answer);
  if (!text) return std::unexpected(text.error());
  return json::Raw{std::move(*text)};
}

std::expected<void, std::string> loop_switch(const SwitchArgs&, CommandContext&) {
  return std::unexpected(std::string(k_loop_switch_refusal));
}

// `loop.json` records a position when it reads as JSON and its "on" is true or false.
bool switch_recorded(const std::filesystem::path& data) {
  auto text = fs::read_text_file(data / "loop.json", fs::k_state_file_limit);
  if (!text) return false;
  auto document = json::parse(*text);
  if (!document || document->root().kind != json::Kind::object) return false;
  const json::Value* on = document->root().find("on");
  return on && on->kind == json::Kind::boolean;
}

std::expected<LoopState, std::string> loop_state(CommandContext& ctx) {
  auto slot = ctx.state<LoopSlot>();
  auto folders = ctx.state<Folders>();
  if (!folders) return std::unexpected(std::string("unknown path"));
  return LoopState{.running = slot && slot->sender(), .switched = switch_recorded(folders->data)};
}

std::expected<std::vector<Observation>, std::string> observations_read(const ObservationsArgs& args,
                                                                       CommandContext& ctx) {
  auto log = ctx.state<EventLog>();
  if (!log) return std::vector<Observation>{};
  return read_observations(*log, args.matching, observations_command_most(args.most));
}

}  // namespace

void register_loop_commands(CommandRegistry& commands) {
  commands.add("loop_call", loop_call, {.work = Work::blocking, .stopped = "asking the loop"});
  commands.add("loop_switch", loop_switch, {.work = Work::at_once});
  commands.add("loop_state", loop_state, {.work = Work::blocking});
  commands.add("observations_read", observations_read, {.work = Work::blocking});
}

}  // namespace morvik::ide
