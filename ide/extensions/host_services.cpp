/*
 * Lets the extension host act on the desktop program's stores without owning them. An operation
 * that needs a store locks its weak handle first, keeps the store alive for the length of the
 * call, and gives a fixed answer when the lock fails. Registered actions travel the other way: the
 * registry holds a runner that finds the host again when the action is run. That runner copies the
 * host handle at registration, so attach has to be called before the first register_action.
 */
#include "ide/extensions/host_services.hpp"

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "extensions-host/extension_actions.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/extensions/skills_add.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_closing = "The IDE is closing.";

// Takes the event by value so its strings can be moved out. The payload changes form on the way,
// from a JSON value to its compact text, and stays unset when the event has none.
Event event_of(extensions::HostEvent e) {
  Event out;
  out.at = e.at;
  out.kind = std::move(e.kind);
  out.project = std::move(e.project);
  out.repository = std::move(e.repository);
  out.session = std::move(e.session);
  out.label = std::move(e.label);
  out.by = std::move(e.by);
  out.summary = std::move(e.summary);
  if (e.payload) out.payload = e.payload->dump();
  return out;
}

// The session named by a step, looked up by its id; none when the registry is gone.
std::expected<std::optional<Session>, std::string> step_session(const std::weak_ptr<SessionRegistry>& weak,
                                                                const std::optional<extensions::SessionRef>& given) {
  // No session given is a success that holds nothing. Callers therefore test twice: `!caller`
  // means stop with the error, `!*caller` means the step belongs to no session.
  if (!given) return std::nullopt;
  auto sessions = weak.lock();
  if (!sessions) return std::unexpected(std::string(k_closing));
  auto found = find_session(*sessions, given->id);
  // The label comes from the reference, since there is no record left to take it from.
  if (!found) return std::unexpected(given->label + " has ended, so nothing was done for it.");
  return found;
}

}  // namespace

std::string DesktopHostServices::current_person_name() {
  // The name is looked up at each call and not kept, so a person.json written later is picked up.
  auto store = reach_.extensions.lock();
  return store ? person_name(store->data_folder) : std::string();
}

void DesktopHostServices::post_event(extensions::HostEvent event) {
  auto store = reach_.extensions.lock();
  // Without the store or its event log the event is dropped silently; the caller is not told.
  if (store && store->events) store->events->record(event_of(std::move(event)));
}

std::optional<std::string> DesktopHostServices::register_action(extensions::ExtensionActionRecord record) {
  // Copied before the record is moved away below, because the runner needs the id for as long as
  // the entry lives.
  const std::string full_id = record.id;
  // The runner holds a weak handle, so an entry left in the registry does not keep the host alive.
  // The handle is locked at each run, which also keeps the host from going away while the action
  // is under way.
  ActionRunner runner = [host = host_, full_id](
                            const std::optional<extensions::SessionRef>& session,
                            const nlohmann::ordered_json& arguments) -> std::expected<std::string, std::string> {
    auto running = host.lock();
    if (!running) return std::unexpected(std::string("The extension host is not running."));
    return extensions::run_extension_action(*running, full_id, session, arguments);
  };
  return register_runner(std::move(record), std::move(runner));
}

std::optional<std::string> DesktopHostServices::register_runner(extensions::ExtensionActionRecord record,
                                                                ActionRunner run) {
  auto runs = reach_.action_runs.lock();
  if (!runs) return std::string(k_closing);
  // An empty answer means the action was entered; text is the reason it was refused, for example
  // an id that is already taken.
  return check_action(runs->registry, *runs, RegistryAction{std::move(record), std::move(run)});
}

std::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, std::string>
DesktopHostServices::take_out_skills(const std::string& id, const std::string& repository) {
  auto store = reach_.extensions.lock();
  if (!store) return std::unexpected(std::string(k_closing));
  auto sessions = reach_.sessions.lock();
  // The `ide::` is needed: an unqualified name would find this member function first. Only the
  // extensions store is required here; a registry that is gone is passed on as a null pointer, and
  // the local shared pointer keeps a live one valid through the call.
  auto out = ide::take_out_skills(*store, sessions.get(), id, repository);
  if (!out) return std::unexpected(out.error());
  return std::pair{std::move(out->taken_out), std::move(out->kept)};
}

void DesktopHostServices::remove_action(const std::string& action_id) {
  // Removal goes by a test on each entry, so two entries with one id both leave in a single call.
  if (auto runs = reach_.action_runs.lock())
    remove_actions(runs->registry, *runs, [&](const RegistryAction& a) { return a.record.id == action_id; });
}

void DesktopHostServices::remove_extension_actions(const std::string& extension) {
  if (auto runs = reach_.action_runs.lock())
    remove_actions(runs->registry, *runs, [&](const RegistryAction& a) { return a.record.extension == extension; });
}

std::optional<std::string> DesktopHostServices::action_owner(const std::string& action_id) {
  auto runs = reach_.action_runs.lock();
  // Closing and an unknown id give the same empty answer, so a caller cannot tell them apart.
  if (!runs) return std::nullopt;
  auto found = find_action(runs->registry, action_id);
  if (!found) return std::nullopt;
  return found->record.extension;
}

std::vector<extensions::ProjectSummary> DesktopHostServices::list_projects() {
  std::vector<extensions::ProjectSummary> out;
  auto projects = reach_.projects.lock();
  if (!projects) return out;
  const auto list = projects->projects_snapshot();
  // A project list that cannot be read looks the same to the caller as having no projects.
  if (!list) return out;
  for (const auto& project : *list) {
    extensions::ProjectSummary summary{project.name, {}};
    for (const auto& repository : project.repositories)
      summary.repositories.push_back({repository.name, repository.path, true, std::nullopt});
    out.push_back(std::move(summary));
  }
  return out;
}

std::expected<std::string, std::string> DesktopHostServices::read_brain(const std::string&, const std::string& view) {
  return std::unexpected("This host reads no project's brain (asked for its " + view + ").");
}

std::optional<std::string> DesktopHostServices::session_writing_in(const std::filesystem::path& folder) {
  auto sessions = reach_.sessions.lock();
  if (!sessions) return std::nullopt;
  for (const auto& session : sessions_snapshot(*sessions)) {
    // Only a session in a worktree counts here, and the answer is its label; folder_writer also
    // accepts a plain checkout and answers the id. The first match in the snapshot wins.
    if (session.live && session.worktree && morvik::fs::same_path_key(session.cwd, folder.native()))
      return session.label;
  }
  return std::nullopt;
}

std::optional<std::string> DesktopHostServices::folder_writer(const std::filesystem::path& repository) {
  auto sessions = reach_.sessions.lock();
  if (!sessions) return std::nullopt;
  for (const auto& session : sessions_snapshot(*sessions)) {
    if (!session.live) continue;
    const bool in_checkout = morvik::fs::same_path_key(session.cwd, repository.native());
    // A worktree lies outside the repository it belongs to, so its working folder alone would not
    // match. A live session in /wt/shop-1 with repository /src/shop is the writer of /src/shop.
    // Without a worktree the working folder must be the repository itself, so one in
    // /src/lab/tools does not count for /src/lab.
    const bool on_repository = session.worktree && morvik::fs::same_path_key(session.repo_path, repository.native());
    if (in_checkout || on_repository) return session.id;
  }
  return std::nullopt;
}

std::string DesktopHostServices::start_agent_profiles(std::vector<extensions::AgentProfile>) {
  return "This host loads no agent profiles yet, so they are installed and shown but cannot be started.";
}

std::expected<std::string, std::string> DesktopHostServices::inbox_ask(const std::string& extension,
                                                                       const std::string& name,
                                                                       const std::string& question,
                                                                       const std::optional<std::string>&) {
  if (auto store = reach_.extensions.lock(); store && store->events) {
    Event event;
    event.at = now_secs();
    event.kind = "permission";
    event.label = extension;
    event.summary = extension + " could not ask you \"" + name +
                    "\": this IDE has no way to put an extension's question to a person yet";
    // An ordered JSON object keeps the keys in the order written here, so the stored text is the
    // same for the same question. The detail argument is left out of the record.
    event.payload =
        nlohmann::ordered_json{{"extension", extension},
                               {"action", name},
                               {"question", question},
                               {"why", "the inbox asks on behalf of a session and an extension is not one (L1-110)"}}
            .dump();
    store->events->record(event);
  }
  return std::unexpected(extension +
                         " wanted to ask you something and this IDE cannot put its question to you yet. Nothing was "
                         "done, and nothing was decided for you.");
}

std::expected<std::string, std::string> DesktopHostServices::say_to_orchestrator(
    const std::string& extension, const std::optional<extensions::SessionRef>& session, const std::string& words,
    const nlohmann::ordered_json& arguments) {
  auto caller = step_session(reach_.sessions, session);
  if (!caller) return std::unexpected(caller.error());
  auto sessions = reach_.sessions.lock();
  // For a step without a session this is the first check of the registry, because step_session
  // returns before locking it.
  if (!sessions || !reach_.deliver) return std::unexpected(std::string(k_closing));
  // Pointers to sessions taken below point into this copy, so it must live, unchanged, until the
  // function returns.
  const auto all = sessions_snapshot(*sessions);
  const auto orchestrator_of = [&](const std::string& project) -> const Session* {
    for (const auto& s : all) {
      if (s.live && s.role == SessionRole::orchestrator && s.project == project) return &s;
    }
    return nullptr;
  };
  std::optional<std::string> project;
  // Words nobody's session sends are the extension's own, never the person's.
  std::string sender = "the extension " + extension;
  if (*caller) {
    // The first project the caller may see, as its own tools see them: a helper's repository may
    // belong to a project its record does not name.
    const auto store = reach_.projects.lock();
    // With no projects store, or a list that cannot be read, the project stays empty and the call
    // ends in "Open a project first".
    if (auto listed = store ? store->projects_snapshot() : ProjectsStore::Content(); store && listed) {
      const auto scope = projects_in_scope(std::move(*listed), **caller);
      if (!scope.empty()) project = scope.front().name;
    }
    sender = (*caller)->label;
  } else if (const auto named = arguments.find("project"); named != arguments.end() && named->is_string()) {
    // Reached only when no session is given; a calling session's own scope outranks this argument.
    // A project that is not a string is passed over and treated as not named.
    project = named->get<std::string>();
  } else {
    const Session* only = nullptr;
    int live = 0;
    for (const auto& s : all) {
      if (s.live && s.role == SessionRole::orchestrator && s.project) {
        only = &s;
        ++live;
      }
    }
    // `only` is the last match seen, so it counts only when there was exactly one. With
    // orchestrators live for Shop and Lab, `live` is 2, no project is chosen, and the words are
    // not sent to a guess.
    if (live == 1) project = only->project;
  }
  if (!project) return std::unexpected(std::string("Open a project first: these words go to its orchestrator."));
  const Session* orchestrator = orchestrator_of(*project);
  if (!orchestrator)
    return std::unexpected("No orchestrator is running for " + *project + "; open Talk to start one, then try again.");
  if (auto delivered = reach_.deliver(orchestrator->id, sender, words); !delivered)
    return std::unexpected(delivered.error());
  return "Said to " + orchestrator->label + ": " + words;
}

std::string DesktopHostServices::run_ide_action(const std::string& action,
                                                const std::optional<extensions::SessionRef>& session) {
  auto caller = step_session(reach_.sessions, session);
  // Both outcomes are plain text, so the caller cannot tell an ended session from an explanation
  // except by the words.
  if (!caller) return caller.error();
  return explain_ide_action(action, session.has_value());
}

std::expected<extensions::ProcessOutput, extensions::HostError> DesktopHostServices::run_process(
    extensions::ProcessRequest) {
  return std::unexpected(
      extensions::HostError{extensions::ErrorCause::refused, "This host runs no programs for extensions."});
}

std::string DesktopHostServices::start_agent_tool(extensions::AgentToolRequest request) {
  return "This host starts no agent tools; " + request.name + " was not started.";
}

std::string DesktopHostServices::post_to_panel() { return "This host shows no panels."; }

std::expected<extensions::FetchAnswer, extensions::HostError> DesktopHostServices::fetch_url(
    extensions::FetchRequest request) {
  // Uses no store, so this has no closing form and depends only on the options given at
  // construction.
  return extensions::fetch_url(std::move(request), reach_.fetch);
}

}  // namespace morvik::ide
