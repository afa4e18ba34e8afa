#include "ide/machine/machine_command_table.hpp"

#include <chrono>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/config.hpp"
#include "ide/machine/care_checks.hpp"
#include "ide/machine/care_look.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/machine/heavy_window.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/memory_sample.hpp"
#include "ide/projects/projects_context.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

constexpr std::string_view k_unmanaged = "the main state is not managed";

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
const SnapshotAnswerCodec& json_codec(json::Tag<SnapshotAnswer>) {
  static const SnapshotAnswerCodec codec;
  return codec;
}

Answer<SnapshotAnswer> snapshot(CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  const auto env = platform::process_environment();
  SnapshotAnswer answer{machine_snapshot((*reach)->data_folder, env, care_free_disk_mb(env)), {}};
  const std::string report = heavy_window_report(answer.snapshot);
  answer.report = report.substr(0, report.find("\n{"));
  return answer;
}

Answer<CareLook> care_look(CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  const MachineReach& r = **reach;
  CareLookInputs in;
  in.npm_cache = npm_cache_folder();
  std::error_code ec;
  in.temp_folder = r.temp_folder.empty() ? std::filesystem::temp_directory_path(ec) : r.temp_folder;
  return take_care_look(r, platform::process_environment(), in);
}

}  // namespace

void register_machine_commands(CommandRegistry& commands) {
  // Each reads the whole process table and a few files; the audit may take a while on a busy machine.
  commands.add("memory_usage", memory_usage, {.work = Work::blocking});
  commands.add("memory_audit_table", memory_audit, {.work = Work::blocking});
  commands.add("machine_snapshot", snapshot, {.work = Work::blocking});
  // Measures folders for up to 15 seconds, reads the process table and may ask npm once.
  commands.add("care_look", care_look, {.work = Work::blocking});
}

}  // namespace morvik::ide
