/*
 * Binds the machine commands to their names in the registry. Each handler first fetches the shared
 * MachineReach through reach_of and passes its error on if there is none, then leaves the real
 * work to the sampling, snapshot or care functions. Results travel back as Answer values, and the
 * json_codec overloads describe the argument and result types defined here.
 * register_machine_commands is the single entry point from outside.
 */
#include "ide/machine/machine_command_table.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/config.hpp"
#include "ide/events/event_log.hpp"
#include "ide/machine/care_act.hpp"
#include "ide/machine/care_checks.hpp"
#include "ide/machine/care_look.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/machine/heavy_window.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/memory_sample.hpp"
#include "ide/projects/projects_context.hpp"

namespace morvik::ide {
namespace {

// Either the command's result or an error text.
template <class T>
using Answer = std::expected<T, std::string>;

constexpr std::string_view k_unmanaged = "the main state is not managed";

// Handlers dereference the pointer without a further null check, relying on the error returned
// here. The shared pointer also keeps the state alive while a command works with it.
Answer<std::shared_ptr<MachineReach>> reach_of(CommandContext& ctx) {
  auto reach = ctx.state<MachineReach>();
  if (!reach) return std::unexpected(std::string(k_unmanaged));
  return reach;
}

Answer<MemorySample> memory_usage(CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  return sample_memory(**reach);
}

Answer<std::string> memory_audit(CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  // The sample is taken once and the whole table is built from it, so its rows belong to one
  // reading.
  const MemorySample sample = sample_memory(**reach);
  return memory_audit_table(sample, now_secs(), context::k_version);
}

// The snapshot and the report lines the person reads beside it.
struct SnapshotAnswer {
  MachineSnapshot snapshot;
  std::string report;
};
struct SnapshotAnswerCodec {
  void write(json::Writer& w, const SnapshotAnswer& x) const {
    w.begin_object();
    w.key("snapshot");
    write_machine_snapshot(w, x.snapshot);
    w.key("report");
    w.string(x.report);
    w.end_object();
  }
};
// The codec is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const SnapshotAnswerCodec& json_codec(json::Tag<SnapshotAnswer>) {
  static const SnapshotAnswerCodec codec;
  return codec;
}

Answer<SnapshotAnswer> snapshot(CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  // The environment is read once, so the snapshot and the free-disk figure are based on the same
  // variables.
  const auto env = platform::process_environment();
  SnapshotAnswer answer{machine_snapshot((*reach)->data_folder, env, care_free_disk_mb(env)), {}};
  const std::string report = heavy_window_report(answer.snapshot);
  // Keeps the lines before the JSON, since the snapshot is already sent as its own field. The cut
  // depends on heavy_window_report starting its JSON on a new line with a brace; if "\n{" were not
  // found, substr would keep the whole text.
  answer.report = report.substr(0, report.find("\n{"));
  return answer;
}

Answer<CareLook> care_look(CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  return take_care_look(**reach, platform::process_environment(), care_act_inputs(**reach).look);
}

struct CareActArgs {
  std::string act;
  std::string what;
  std::optional<std::vector<std::string>> ids;
};
const json::Record<CareActArgs>& json_codec(json::Tag<CareActArgs>) {
  static const auto codec = json::record<CareActArgs>("CareActArgs")
                                .field("act", &CareActArgs::act)
                                .field("what", &CareActArgs::what)
                                .field("ids", &CareActArgs::ids, json::optional);
  return codec;
}

Answer<std::string> care_act(const CareActArgs& a, CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  CareRequest request;
  request.act = std::string(text::trim_white_space(a.act));
  // A blank act becomes "look", so a request that names no act asks for a look. The trimming comes
  // first, so an act of spaces alone counts as blank too.
  if (request.act.empty()) request.act = "look";
  request.what = std::string(text::trim_white_space(a.what));
  request.ids = a.ids.value_or(std::vector<std::string>{});
  // The single list from the caller fills both fields, and a missing list becomes an empty one in
  // both.
  request.paths = request.ids;
  return machine_care_act(*reach, std::nullopt, request, care_act_inputs(**reach));
}

struct LetGoArgs {
  std::string by;
  std::vector<std::string> screens;
  std::optional<std::uint64_t> bytes;
};
const json::Record<LetGoArgs>& json_codec(json::Tag<LetGoArgs>) {
  static const auto codec = json::record<LetGoArgs>("LetGoArgs")
                                .field("by", &LetGoArgs::by)
                                .field("screens", &LetGoArgs::screens)
                                .field("bytes", &LetGoArgs::bytes, json::optional);
  return codec;
}

Answer<void> care_screens_let_go(const LetGoArgs& a, CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  // With no screens to name or no event log to write to, the command still succeeds and records
  // nothing.
  if (a.screens.empty() || !(*reach)->events) return {};
  (*reach)->events->record(new_event("machine-care", screens_let_go_summary(a.by, a.screens, a.bytes)));
  return {};
}

}  // namespace

// The handlers that sample, measure or wait are registered as blocking work. care_screens_let_go
// is the exception: it records at most one event, so it runs at once. A handler that gains slow
// work should be registered as blocking as well.
void register_machine_commands(CommandRegistry& commands) {
  // Each reads the whole process table and a few files; the audit may take a while on a busy machine.
  commands.add("memory_usage", memory_usage, {.work = Work::blocking});
  commands.add("memory_audit_table", memory_audit, {.work = Work::blocking});
  commands.add("machine_snapshot", snapshot, {.work = Work::blocking});
  // Measures folders for up to 15 seconds, reads the process table and may ask npm once.
  commands.add("care_look", care_look, {.work = Work::blocking});
  // Looks, or waits up to 20 s for a job's answer while the job goes on.
  commands.add("care_act", care_act, {.work = Work::blocking});
  commands.add("care_screens_let_go", care_screens_let_go, {.work = Work::at_once});
}

}  // namespace morvik::ide
