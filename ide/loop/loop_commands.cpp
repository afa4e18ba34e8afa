/*
 * Answers the interface's loop commands, giving back JSON or an error sentence. The three commands
 * that ask the loop share one path: take the sending end out of the LoopSlot, pass a HostCall to
 * ask_loop_within under k_loop_answer_limit, then write the answer as JSON; a failing step ends
 * the command with that step's text. loop_state and observations_read send the loop nothing and
 * work from the slot, the data folder or the event log. Shared state is looked up through the
 * CommandContext on each call, and the handlers allow for a state that was never added.
 */
#include "ide/loop/loop_commands.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/slug.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/events/event_log.hpp"
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/loop/observations.hpp"
#include "ide/loop_host/loop_answer.hpp"
#include "ide/loop_host/loop_views_declared.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace {

using loop_host::HostCall;
using loop_host::HostCallKind;
using loop_host::LoopCallArgs;

// Whether the loop is attached and whether `loop.json` records a switch position.
struct LoopState {
  // loop_state leaves this and can_turn_on at their defaults, so both are written as false even
  // while a loop is attached.
  bool on = false;
  bool running = false;
  bool switched = false;
  bool can_turn_on = false;
};
// The codec is built on the first call and shared afterwards. The members are written in the order
// the fields are listed here, and the tests compare the whole text, so reordering them changes the
// output.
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
  // Both keys may be left out of the arguments; the handler passes the empty optionals on rather
  // than filling them in.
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
  // A slot that was never added to the state and a slot with no loop in it give the same answer.
  // The caller gets shared ownership of the sender, so it stays alive for the whole ask.
  auto slot = ctx.state<LoopSlot>();
  auto sender = slot ? slot->sender() : nullptr;
  if (!sender) return std::unexpected(std::string(k_loop_not_running));
  return sender;
}

std::expected<json::Raw, std::string> loop_call(const LoopCallArgs& args, CommandContext& ctx) {
  // Refused before the slot is looked at, so the caller hears the same thing with or without a
  // loop. Letting it through would skip the name and folder checks in loop_take_over and accept a
  // `by` the caller made up.
  if (args.call.kind == HostCallKind::take_over) return std::unexpected(std::string(loop_host::k_take_over_is_own_act));
  auto loop = attached_loop(ctx);
  if (!loop) return std::unexpected(loop.error());
  auto answer = ask_loop_within(**loop, args.call, k_loop_answer_limit);
  if (!answer) return std::unexpected(answer.error());
  auto text = loop_host::write_loop_answer(*answer);
  if (!text) return std::unexpected(text.error());
  return json::Raw{std::move(*text)};
}

struct TakeOverArgs {
  std::string project;
  std::string records;
};
const json::Record<TakeOverArgs>& json_codec(json::Tag<TakeOverArgs>) {
  static const auto codec = json::record<TakeOverArgs>("TakeOverArgs")
                                .field("project", &TakeOverArgs::project)
                                .field("records", &TakeOverArgs::records);
  return codec;
}

// "2026-12-18T09:04:05Z".
std::string utc_stamp(std::chrono::system_clock::time_point at) {
  // A time_t counts whole seconds, so the stamp carries no fraction.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  // Breaks the time down as UTC, which is what makes the literal Z in the format true. The result
  // goes into a local tm, so commands running at once don't share a buffer.
  gmtime_r(&seconds, &utc);
  // A stamp with a four-digit year takes 20 characters and the terminator, which leaves room to
  // spare.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}

// The person hands a project to the loop, in their own name, with the folder its records are in.
std::expected<json::Raw, std::string> loop_take_over(const TakeOverArgs& args, CommandContext& ctx) {
  // The order of the checks decides which refusal the person sees: first the loop, then the name,
  // then the folder. Nothing is sent until all three pass.
  auto loop = attached_loop(ctx);
  if (!loop) return std::unexpected(loop.error());
  auto folders = ctx.state<Folders>();
  // A missing Folders state and a name made only of white space both end up empty here, and so get
  // the same refusal below.
  const std::string by = folders ? std::string(text::trim_white_space(person_name(folders->data))) : std::string();
  if (by.empty()) return std::unexpected(std::string("Say who you are first: a takeover is recorded in your name."));
  // With an error code the check doesn't throw: a missing path, a plain file or a path that can't
  // be examined all count as not a folder.
  std::error_code ec;
  if (!std::filesystem::is_directory(args.records, ec))
    return std::unexpected(args.records +
                           " is not a folder: choose the folder the questions chat keeps its records in.");
  // The project travels as a slug, so "  Crème Brûlée, v2!" is sent as "crème-brûlée-v2", while
  // the records path goes exactly as it was given. The name and the time are set here and can't be
  // supplied in the arguments.
  HostCall call{.kind = HostCallKind::take_over,
                .payload = loop_host::TakeOver{.project = text::slugify(args.project),
                                               .records = args.records,
                                               .by = by,
                                               .at = utc_stamp(std::chrono::system_clock::now())}};
  auto answer = ask_loop_within(**loop, std::move(call), k_loop_answer_limit);
  if (!answer) return std::unexpected(answer.error());
  // An answer of another kind doesn't show that the project was taken over, so it becomes an error
  // that quotes what the loop said.
  const auto* taken = std::get_if<loop_views::TakenOver>(&*answer);
  if (!taken) return std::unexpected("the loop answered a takeover with " + loop_host::render_loop_answer(*answer));
  return json::Raw{loop_host::write_taken_over(*taken)};
}

// The machine side of the loop's command centre: who holds and waits for the shared resources, the
// memory by agent, and the free disk when the loop knows it. The three lists are written even empty.
std::expected<json::Raw, std::string> operations_machine(CommandContext& ctx) {
  auto loop = attached_loop(ctx);
  if (!loop) return std::unexpected(loop.error());
  auto answer =
      ask_loop_within(**loop, HostCall{.kind = HostCallKind::command_centre, .payload = {}}, k_loop_answer_limit);
  if (!answer) return std::unexpected(answer.error());
  const auto* centre = std::get_if<loop_views::CommandCentre>(&*answer);
  if (!centre)
    return std::unexpected("The loop answered a command-centre read with " + loop_host::render_loop_answer(*answer));
  json::Writer w;
  w.begin_object();
  w.key("holdings");
  view::write_json(w, centre->holdings);
  w.key("waiting");
  view::write_json(w, centre->waiting);
  w.key("memory");
  view::write_json(w, centre->memory);
  // An unknown amount leaves the key out altogether, so a reader can tell it from a disk with 0 MB
  // free.
  if (centre->free_disk_mb) {
    w.key("freeDiskMb");
    w.number(*centre->free_disk_mb);
  }
  w.end_object();
  // The writer is asked once, after the last write, whether anything failed; its text is taken
  // only when nothing did.
  if (w.failure()) return std::unexpected(*w.failure());
  return json::Raw{w.take()};
}

// The position is never used, but the arguments are still decoded first: a missing or non-boolean
// "on" gets an argument error in place of this refusal.
std::expected<void, std::string> loop_switch(const SwitchArgs&, CommandContext&) {
  return std::unexpected(std::string(k_loop_switch_refusal));
}

std::expected<LoopState, std::string> loop_state(CommandContext& ctx) {
  auto slot = ctx.state<LoopSlot>();
  auto folders = ctx.state<Folders>();
  // Without the data folder there is no place to look for loop.json, so this is an error and not a
  // false.
  if (!folders) return std::unexpected(std::string("unknown path"));
  // The two facts are independent: a loop can be attached with no position recorded, and a
  // position can be recorded with no loop.
  return LoopState{.running = slot && slot->sender(), .switched = loop_switch_recorded(folders->data)};
}

std::expected<std::vector<Observation>, std::string> observations_read(const ObservationsArgs& args,
                                                                       CommandContext& ctx) {
  auto log = ctx.state<EventLog>();
  // A missing log reads as no observations, not as a failure.
  if (!log) return std::vector<Observation>{};
  return read_observations(*log, args.matching, observations_command_most(args.most));
}

}  // namespace

bool loop_switch_recorded(const std::filesystem::path& data) {
  auto text = fs::read_state_file(data / "loop.json", fs::k_state_file_limit);
  if (!text) return false;
  auto document = json::parse(*text);
  // The root has to be an object before a key is looked up in it; `[true]` stops here.
  if (!document || document->root().kind != json::Kind::object) return false;
  const json::Value* on = document->root().find("on");
  // The question is whether a position is there, not which one: {"on":false} gives true, {"on":1}
  // gives false.
  return on && on->kind == json::Kind::boolean;
}

// The handlers that wait on the loop or read stored state are marked as blocking work. loop_switch
// only returns a fixed text, so it keeps the defaults.
void register_loop_commands(CommandRegistry& commands) {
  commands.add("loop_call", loop_call, {.work = Work::blocking, .stopped = "asking the loop"});
  commands.add("loop_take_over", loop_take_over, {.work = Work::blocking, .stopped = "asking the loop"});
  commands.add("operations_machine", operations_machine, {.work = Work::blocking, .stopped = "asking the loop"});
  commands.add("loop_switch", loop_switch);
  commands.add("loop_state", loop_state, {.work = Work::blocking});
  commands.add("observations_read", observations_read, {.work = Work::blocking});
}

}  // namespace morvik::ide
