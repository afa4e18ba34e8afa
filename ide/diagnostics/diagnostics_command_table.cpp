#include "ide/diagnostics/diagnostics_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/diagnostics/crash_report.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

constexpr std::string_view k_not_managed = "the diagnostics state is not managed";

struct NoteArgs {
  std::string kind;
  std::string part;
  std::string message;
};
const json::Record<NoteArgs>& json_codec(json::Tag<NoteArgs>) {
  static const auto codec = json::Record<NoteArgs>("NoteArgs")
                                .field("kind", &NoteArgs::kind)
                                .field("part", &NoteArgs::part)
                                .field("message", &NoteArgs::message);
  return codec;
}

Answer<std::shared_ptr<DiagnosticsState>> diagnostics(const CommandContext& ctx) {
  auto state = ctx.state<DiagnosticsState>();
  if (!state) return std::unexpected(std::string(k_not_managed));
  return state;
}

Answer<void> diagnostics_note(const NoteArgs& a, CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  log_diagnostic_note(*(*state)->log, a.kind, a.part, a.message);
  return {};
}

Answer<std::optional<Line>> diagnostics_crash(CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  return offer_crash_note((*state)->log->file(), (*state)->sent_path);
}

}  // namespace

void register_diagnostics_commands(CommandRegistry& commands) {
  // Notes and crash offers touch one small file each; a trim reads at most 2 MiB.
  commands.add("diagnostics_note", diagnostics_note, {.work = Work::blocking});
  commands.add("diagnostics_crash", diagnostics_crash, {.work = Work::blocking});
}

}  // namespace morvik::ide
