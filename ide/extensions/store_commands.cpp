/*
 * Binds the interface's extension and store commands to the functions that do the work. A handler
 * receives its arguments decoded through the json_codec overload of its argument struct, takes the
 * shared ExtensionsStore out of the command context and passes both on. The answer goes back as a
 * value, as ready JSON text or as an error sentence. State is looked up again on every call and
 * may be missing, so a handler decides for itself whether that is an error or an empty answer. The
 * handlers are private here, and register_store_commands at the end gives them their public names.
 */
#include "ide/extensions/store_commands.hpp"

#include <mutex>

#include "common/json/read.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/command/registry.hpp"
#include "ide/extensions/agent_start.hpp"
#include "ide/extensions/auto_update.hpp"
#include "ide/extensions/extension_list.hpp"
#include "ide/extensions/pack_offer.hpp"
#include "ide/extensions/restart_cost.hpp"
#include "ide/extensions/skills_add.hpp"
#include "ide/extensions/store_library.hpp"
#include "ide/extensions/store_offers.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/shell/shell.hpp"

namespace morvik::ide {
namespace {

// Answered when state a command needs is absent from the context. The state, online and restart
// commands use k_host_not_running for a missing store instead, the same sentence the store
// functions give when a store has no running host.
constexpr std::string_view k_unavailable = "The store is unavailable.";

struct OfferArgs {
  std::string id;
  // May be left out by the caller; it then reaches make_store_offer as nullopt, not as an empty
  // string.
  std::optional<std::string> version;
};

// The Tag parameter only selects the overload for its struct. The codec is a function-local
// static, so it is built once, on the first call, and that first call is thread-safe even when two
// commands arrive together. The other codecs here follow the same pattern.
const json::Record<OfferArgs>& json_codec(json::Tag<OfferArgs>) {
  static const auto codec = json::record<OfferArgs>("OfferArgs")
                                .field("id", &OfferArgs::id)
                                .field("version", &OfferArgs::version, json::optional);
  return codec;
}

// Shared by approve and decline: an offer is answered by its content hash, not by extension id and
// version.
struct AnswerArgs {
  std::string content_hash;
};

const json::Record<AnswerArgs>& json_codec(json::Tag<AnswerArgs>) {
  static const auto codec = json::record<AnswerArgs>("AnswerArgs").field("contentHash", &AnswerArgs::content_hash);
  return codec;
}

// json::Raw marks text that is JSON already, in contrast to handlers such as approve, which answer
// a plain string.
std::expected<json::Raw, std::string> offer(const OfferArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  auto made = make_store_offer(*store, args.id, args.version);
  if (!made) return std::unexpected(made.error());
  return json::Raw{store_offer_json(*made)};
}

std::expected<std::string, std::string> approve(const AnswerArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return approve_store_offer(*store, args.content_hash);
}

std::expected<void, std::string> decline(const AnswerArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return decline_store_offer(*store, args.content_hash);
}

// Neither field is marked json::optional in the codec, so the false is an initial value and not a
// default offered to callers.
struct EnabledArgs {
  std::string id;
  bool enabled = false;
};

const json::Record<EnabledArgs>& json_codec(json::Tag<EnabledArgs>) {
  static const auto codec =
      json::record<EnabledArgs>("EnabledArgs").field("id", &EnabledArgs::id).field("enabled", &EnabledArgs::enabled);
  return codec;
}

// A missing store reads as no extensions: the answer is the empty array and not an error, unlike
// in the commands that change something.
std::expected<json::Raw, std::string> list(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return json::Raw{"[]"};
  return json::Raw{extensions_list_json(*store)};
}

std::expected<json::Raw, std::string> set_enabled(const EnabledArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  auto listed = set_extension_enabled(*store, args.id, args.enabled);
  if (!listed) return std::unexpected(listed.error());
  return json::Raw{std::move(*listed)};
}

// Shared by remove, roll_back and restart_extension, which need nothing but the extension's id.
struct IdArgs {
  std::string id;
};

const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}

// Within this namespace the name hides the C library's ::remove, so register_store_commands can
// pass it unqualified.
std::expected<std::string, std::string> remove(const IdArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return remove_installed_extension(*store, args.id);
}

std::expected<std::string, std::string> roll_back(const IdArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return roll_back_store_extension(*store, args.id);
}

// Serves two switches, store_set_online and store_set_auto_update, so renaming its key changes
// both commands.
struct OnlineArgs {
  bool on = false;
};

const json::Record<OnlineArgs>& json_codec(json::Tag<OnlineArgs>) {
  static const auto codec = json::record<OnlineArgs>("OnlineArgs").field("on", &OnlineArgs::on);
  return codec;
}

// A missing store gives the same sentence store_state_json gives for a store without a host, so
// the interface has one case to handle.
std::expected<json::Raw, std::string> state(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_host_not_running));
  auto answer = store_state_json(*store);
  if (!answer) return std::unexpected(answer.error());
  return json::Raw{std::move(*answer)};
}

std::expected<json::Raw, std::string> set_online(const OnlineArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_host_not_running));
  auto answer = store_set_online(*store, args.on);
  if (!answer) return std::unexpected(answer.error());
  return json::Raw{std::move(*answer)};
}

std::expected<json::Raw, std::string> updates(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  // Written by hand to match what store_updates_json answers when nothing waits. A change to the
  // UpdatesView codec in store_library.cpp has to be made here too.
  if (!store) return json::Raw{R"({"ids":[]})"};
  return json::Raw{store_updates_json(*store)};
}

// Has no error path: store_catalogue_json takes a pointer, and for null it answers an unverified
// catalogue that says the host is not running.
std::expected<json::Raw, std::string> catalogue(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  return json::Raw{store_catalogue_json(store.get())};
}

std::expected<json::Raw, std::string> restart_extension(const IdArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_host_not_running));
  auto answer = store_restart_extension(*store, args.id);
  if (!answer) return std::unexpected(answer.error());
  return json::Raw{std::move(*answer)};
}

std::expected<json::Raw, std::string> restart_extensions(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_host_not_running));
  auto answer = store_restart_extensions(*store);
  if (!answer) return std::unexpected(answer.error());
  return json::Raw{std::move(*answer)};
}

std::expected<void, std::string> restart_ide(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_host_not_running));
  const auto program = ctx.state<shell::ProgramRestart>();
  // The restart function can be missing in two ways, no ProgramRestart in the context or one
  // holding an empty function. Both are refused here, before store_restart_ide could come to call
  // it.
  if (!program || !program->restart) return std::unexpected(std::string(k_unavailable));
  return store_restart_ide(*store, program->restart);
}

// Needs only the store's folder, not a running host. Without a store the answer is a
// default-constructed AutoUpdate.
std::expected<AutoUpdate, std::string> auto_update(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return AutoUpdate{};
  return read_auto_update(store->folder);
}

std::expected<AutoUpdate, std::string> set_auto_update_of(const OnlineArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  return set_auto_update(*store, args.on);
}

std::expected<std::optional<AutoUpdateReport>, std::string> auto_update_report(CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  // This is a success holding an empty optional, not an error: without a store there is simply no
  // report.
  if (!store) return std::nullopt;
  return read_auto_update_report(store->folder);
}

struct PathArgs {
  std::string path;
};

const json::Record<PathArgs>& json_codec(json::Tag<PathArgs>) {
  static const auto codec = json::record<PathArgs>("PathArgs").field("path", &PathArgs::path);
  return codec;
}

// Needs both the store and the inbox. The store is checked first, so when both are missing the
// caller reads the store's sentence.
std::expected<PageCard, std::string> offer_pack_at(const PathArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  auto inbox = ctx.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string("the inbox is unavailable"));
  auto card = offer_pack(*store, *inbox, args.path);
  if (!card) return std::unexpected(card.error());
  return PageCard{std::move(*card)};
}

struct AgentArgs {
  std::string id;
  std::string agent;
  std::string repository;
};

const json::Record<AgentArgs>& json_codec(json::Tag<AgentArgs>) {
  static const auto codec = json::record<AgentArgs>("AgentArgs")
                                .field("id", &AgentArgs::id)
                                .field("agent", &AgentArgs::agent)
                                .field("repository", &AgentArgs::repository);
  return codec;
}

std::expected<Session, std::string> start_agent(const AgentArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  auto sessions = ctx.state<SessionsContext>();
  if (!store || !sessions) return std::unexpected(std::string(k_unavailable));
  // Projects are optional here, unlike the store and the sessions: a missing ProjectsStore is
  // passed on as a null pointer. The handle stays in a local so that the raw pointer is used only
  // while the handle exists.
  const auto projects = ctx.state<ProjectsStore>();
  return start_extension_agent(*store, *sessions, projects.get(), args.id, args.agent, args.repository);
}

struct SkillsArgs {
  std::string id;
  std::string repository;
};

const json::Record<SkillsArgs>& json_codec(json::Tag<SkillsArgs>) {
  static const auto codec =
      json::record<SkillsArgs>("SkillsArgs").field("id", &SkillsArgs::id).field("repository", &SkillsArgs::repository);
  return codec;
}

// Only the store is required. The projects and the session registry may each reach
// add_extension_skills as null.
std::expected<std::string, std::string> add_skills(const SkillsArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  const auto projects = ctx.state<ProjectsStore>();
  const auto sessions = ctx.state<SessionRegistry>();
  return add_extension_skills(*store, projects.get(), sessions.get(), args.id, args.repository);
}

std::expected<std::string, std::string> take_out_skills_of(const SkillsArgs& args, CommandContext& ctx) {
  auto store = ctx.state<ExtensionsStore>();
  if (!store) return std::unexpected(std::string(k_unavailable));
  const auto sessions = ctx.state<SessionRegistry>();
  // One change of this extension at a time: not while it is being removed or replaced.
  std::shared_ptr<std::mutex> operation;
  // The getter yields a pointer to the shared host, hence the double dereference, or null when
  // there is no host. Without a host there is no lock to take, and the skills are still taken out.
  if (const auto* host = store->extension_host.get()) operation = (*host)->operation_lock(args.id);
  // Declared after operation so that it is destroyed first: the mutex is unlocked before the
  // shared_ptr keeping it alive is let go. Left empty, it holds no mutex and unlocks nothing.
  std::unique_lock<std::mutex> one_change;
  // restart_one in store_library.cpp takes the lock from the same operation_lock call, so a
  // restart of this extension and this change take turns. It is held until the function returns.
  if (operation) one_change = std::unique_lock(*operation);
  auto result = take_out_skills(*store, sessions.get(), args.id, args.repository);
  if (!result) return std::unexpected(result.error());
  return extensions::take_out_summary(result->taken_out, result->kept, args.repository);
}

// The id is optional, so the cost can be asked without naming one extension. The nullopt goes to
// extension_tools as it is.
struct CostArgs {
  std::optional<std::string> id;
};

const json::Record<CostArgs>& json_codec(json::Tag<CostArgs>) {
  static const auto codec = json::record<CostArgs>("CostArgs").field("id", &CostArgs::id, json::optional);
  return codec;
}

// Each registry read one at a time, then worked on the copies.
std::expected<std::vector<AffectedSession>, std::string> restart_cost_of(const CostArgs& args, CommandContext& ctx) {
  std::vector<RegistryAction> actions;
  // The guard lives only for this if statement: the entries are copied out and the lock is
  // released before another registry is read. If there are no action runs, or lock gives nothing,
  // actions stays empty.
  if (const auto runs = ctx.state<ActionRuns>())
    if (auto entries = runs->registry.entries.lock()) actions = **entries;
  const std::vector<std::string> tools = extension_tools(actions, args.id);
  // Without tools there is nothing to look for in the sessions, so the two larger copies below are
  // not made.
  if (tools.empty()) return std::vector<AffectedSession>{};
  std::vector<Session> sessions;
  // A missing session registry, like a missing call log below, counts as an empty one and does not
  // fail the command.
  if (const auto registry = ctx.state<SessionRegistry>()) sessions = sessions_snapshot(*registry);
  std::vector<ToolCallRecord> calls;
  if (const auto log = ctx.state<ToolCallLog>()) calls = tool_calls_copy(*log);
  return restart_cost(tools, sessions, calls);
}

}  // namespace

// The strings are the names the interface calls by, and they differ from the handler names in
// places: restart_cost_of answers to store_restart_cost, offer_pack_at to extensions_offer.
// Handlers with and without an argument struct are added the same way.
void register_store_commands(CommandRegistry& commands) {
  // Given to every command below. Handlers can wait for locks as well as for files and the
  // network, as take_out_skills_of does for an extension's operation lock.
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("extensions_list", list, blocking);
  commands.add("extensions_set_enabled", set_enabled, blocking);
  commands.add("extensions_remove", remove, blocking);
  commands.add("store_offer", offer, blocking);
  commands.add("store_approve", approve, blocking);
  commands.add("store_decline", decline, blocking);
  commands.add("store_roll_back", roll_back, blocking);
  commands.add("store_state", state, blocking);
  commands.add("store_set_online", set_online, blocking);
  commands.add("store_updates", updates, blocking);
  commands.add("store_catalogue", catalogue, blocking);
  commands.add("store_restart_extension", restart_extension, blocking);
  commands.add("store_restart_extensions", restart_extensions, blocking);
  commands.add("store_restart_cost", restart_cost_of, blocking);
  commands.add("store_restart_ide", restart_ide, blocking);
  commands.add("extensions_offer", offer_pack_at, blocking);
  commands.add("extensions_start_agent", start_agent, blocking);
  commands.add("extensions_add_skills", add_skills, blocking);
  commands.add("extensions_take_out_skills", take_out_skills_of, blocking);
  commands.add("store_auto_update", auto_update, blocking);
  commands.add("store_set_auto_update", set_auto_update_of, blocking);
  commands.add("store_auto_update_report", auto_update_report, blocking);
}

}  // namespace morvik::ide
