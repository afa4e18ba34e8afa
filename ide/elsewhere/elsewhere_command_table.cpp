/*
 * Connects the page's commands about other machines to the functions that do the work. Each
 * handler takes arguments decoded through the codecs here, fetches the shared state it needs from
 * the command's context, and passes both on. State that is not there becomes an error text, so a
 * handler never works on a null context. Registration at the end gives each command its name and
 * the kind of thread work it needs.
 */
#include "ide/elsewhere/elsewhere_command_table.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/json/nlohmann.hpp"
#include "ide/command/registry.hpp"
#include "ide/elsewhere/machines.hpp"
#include "ide/elsewhere/reachability.hpp"
#include "ide/elsewhere/remote.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/terminal/page_channel.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

struct ReadArgs {
  std::string input;
};
const json::Record<ReadArgs>& json_codec(json::Tag<ReadArgs>) {
  static const auto codec = json::Record<ReadArgs>("ReadArgs").field("input", &ReadArgs::input);
  return codec;
}
struct AddArgs {
  std::string address;
  std::optional<std::string> project;
};
// The project may be left out; the address may not.
const json::Record<AddArgs>& json_codec(json::Tag<AddArgs>) {
  static const auto codec = json::Record<AddArgs>("AddArgs")
                                .field("address", &AddArgs::address)
                                .field("project", &AddArgs::project, json::defaulted);
  return codec;
}
struct IdArgs {
  std::string id;
};
const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
struct MachineArgs {
  std::string machine_id;
};
const json::Record<MachineArgs>& json_codec(json::Tag<MachineArgs>) {
  static const auto codec = json::Record<MachineArgs>("MachineArgs").field("machineId", &MachineArgs::machine_id);
  return codec;
}

struct CloneArgs {
  std::string id;
  std::string project;
  std::optional<std::string> into;
};
const json::Record<CloneArgs>& json_codec(json::Tag<CloneArgs>) {
  static const auto codec = json::Record<CloneArgs>("CloneArgs")
                                .field("id", &CloneArgs::id)
                                .field("project", &CloneArgs::project)
                                .field("into", &CloneArgs::into, json::optional);
  return codec;
}
// The zeros are only the members' starting values. The codec marks none of the fields optional, so
// a call has to give both sizes.
struct TerminalArgs {
  std::string id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  ChannelRef on_event;
};
const json::Record<TerminalArgs>& json_codec(json::Tag<TerminalArgs>) {
  static const auto codec = json::Record<TerminalArgs>("TerminalArgs")
                                .field("id", &TerminalArgs::id)
                                .field("cols", &TerminalArgs::cols)
                                .field("rows", &TerminalArgs::rows)
                                .field("onEvent", &TerminalArgs::on_event);
  return codec;
}

// Checks the context and its machines together, so callers may use both without a further test. It
// does not check launch, which elsewhere_terminal has to do itself.
Answer<std::shared_ptr<ElsewhereContext>> elsewhere(CommandContext& ctx) {
  auto context = ctx.state<ElsewhereContext>();
  if (!context || !context->machines) return std::unexpected(std::string(k_project_list_unavailable));
  return context;
}

// Returns the path by value for the commands that need only the folder. Adding and removing pass
// the machines object itself instead.
Answer<std::filesystem::path> data_folder(CommandContext& ctx) {
  auto context = elsewhere(ctx);
  if (!context) return std::unexpected(std::move(context.error()));
  return (*context)->machines->data_folder;
}

// Works on the typed text alone and needs no state, so it answers even when the project list is
// unavailable.
Answer<nlohmann::ordered_json> elsewhere_read(const ReadArgs& a, CommandContext&) {
  const auto address = parse_machine_address(a.input);
  if (!address) return std::unexpected(address.error());
  return machine_entry_json(*address, std::nullopt, std::nullopt);
}

Answer<nlohmann::ordered_json> elsewhere_add(const AddArgs& a, CommandContext& ctx) {
  const auto context = elsewhere(ctx);
  if (!context) return std::unexpected(context.error());
  // This view points into the arguments, which outlive the call. Anything that kept it longer
  // would need its own copy.
  std::optional<std::string_view> project;
  if (a.project) project = *a.project;
  return machines_add(*(*context)->machines, a.address, project, now_secs());
}

Answer<nlohmann::ordered_json> elsewhere_list(CommandContext& ctx) {
  const auto folder = data_folder(ctx);
  if (!folder) return std::unexpected(folder.error());
  return machines_list(*folder);
}

Answer<nlohmann::ordered_json> elsewhere_remove(const IdArgs& a, CommandContext& ctx) {
  const auto context = elsewhere(ctx);
  if (!context) return std::unexpected(context.error());
  return machines_remove(*(*context)->machines, a.id);
}

// The suffix keeps the handler apart from the function it calls; the page still uses the name
// "machine_reachable".
Answer<nlohmann::ordered_json> machine_reachable_command(const MachineArgs& a, CommandContext& ctx) {
  const auto folder = data_folder(ctx);
  if (!folder) return std::unexpected(folder.error());
  return machine_reachable(*folder, a.machine_id);
}

Answer<ProjectsAndArrival> elsewhere_clone(const CloneArgs& a, CommandContext& ctx) {
  // A clone ends in the project list, so it asks for the projects' state and does not depend on
  // the one for machines.
  auto projects = ctx.state<ProjectsContext>();
  if (!projects) return std::unexpected(std::string(k_project_list_unavailable));
  return clone_from_machine(*projects, CloneFromMachine{a.id, a.project, a.into},
                            std::getenv("GIT_SSH_COMMAND") != nullptr);
}

Answer<Session> elsewhere_terminal(const TerminalArgs& a, CommandContext& ctx) {
  const auto context = elsewhere(ctx);
  if (!context) return std::unexpected(context.error());
  // The shared check covers only the machines, so without this a missing launch would be passed on
  // as the terminal's starter.
  if (!(*context)->launch) return std::unexpected(std::string(k_project_list_unavailable));
  return open_remote_terminal((*context)->machines->data_folder, (*context)->launch, a.id, a.cols, a.rows,
                              page_terminal_channel(ctx, a.on_event));
}

}  // namespace

void register_elsewhere_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  // Parsing a short text touches neither disk nor network, so this one runs at once. The others
  // are marked as blocking work.
  commands.add("elsewhere_read", elsewhere_read, {.work = Work::at_once});
  commands.add("elsewhere_add", elsewhere_add, blocking);
  commands.add("elsewhere_list", elsewhere_list, blocking);
  commands.add("elsewhere_remove", elsewhere_remove, blocking);
  commands.add("machine_reachable", machine_reachable_command, blocking);
  // A clone runs git as long as the network needs; a terminal's start waits for its program.
  commands.add("elsewhere_clone", elsewhere_clone, {.work = Work::blocking, .stopped = "bringing the copy"});
  commands.add("elsewhere_terminal", elsewhere_terminal, blocking);
}

}  // namespace morvik::ide
