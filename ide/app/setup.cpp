#include "ide/app/setup.hpp"

#include <unistd.h>

#include <ctime>

#include "common/text/utf8.hpp"
#include "ide/proc/paths.hpp"
#include "ide/accounts/account_command_table.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/app/crash_note.hpp"
#include "ide/app/events.hpp"
#include "ide/app/startup.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "ide/rooms/room_layout.hpp"

namespace morvik::ide {
namespace {

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

// The events log of the data folder, with `events-changed` sent for every recorded event.
std::shared_ptr<EventLog> open_events(const std::filesystem::path& data_folder, const std::shared_ptr<Emitter>& emitter,
                                      DiagnosticsLog& diagnostics) {
  auto opened = open_event_log(data_folder / "events.jsonl");
  for (const auto& note : opened.notes) log_diagnostic_note(diagnostics, "core", "the event log", note);
  opened.log->subscribe({}, [weak = std::weak_ptr<Emitter>(emitter)](const Event&) {
    if (auto e = weak.lock()) e->emit("events-changed");
  });
  return opened.log;
}

void fill_projects_context(MainState& main) {
  ProjectsContext& ctx = main.projects_context;
  ctx.store = main.projects;
  ctx.data_folder = main.data_folder;
  ctx.worktree_folder = main.worktrees.folder;
  ctx.events = main.events;
  ctx.live_sessions_in_folder = [sessions = main.sessions](std::string_view folder) {
    std::vector<std::string> ids;
    for (const Session& session : sessions_snapshot(*sessions))
      if (session.live && same_path_key(session.cwd, folder)) ids.push_back(session.id);
    return ids;
  };
}

}  // namespace

std::string run_identifier(std::chrono::system_clock::time_point start, int process_id) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return std::string(stamp) + "-" + std::to_string(process_id);
}

std::expected<SetUpState, std::string> set_up_state(const SetupEnvironment& environment) {
  const platform::EnvReader& env = environment.env;
  const KnownFolders known = environment.known ? *environment.known : known_folders(env);
  const auto emitter = environment.emitter ? environment.emitter : std::make_shared<Emitter>();
  SetUpState state;

  // The diagnostics log comes first, so that everything after it can leave notes.
  auto diagnostics_folder_path = diagnostics_folder(env, known);
  if (!diagnostics_folder_path) return std::unexpected(diagnostics_folder_path.error());
  if (known.home) state.home_text = path_text(*known.home);
  state.diagnostics = std::make_shared<DiagnosticsLog>(*diagnostics_folder_path / "log.jsonl", state.home_text);
  if (environment.install_crash_note) install_crash_note(state.diagnostics);
  offer_diagnostics_log(state.diagnostics);
  // The log is there from the first start, so the person can find where notes will go.
  (void)append_to_file(state.diagnostics->file(), "", false);
  if (environment.states) environment.states->add(std::make_shared<DiagnosticsState>(state.diagnostics));

  auto data = data_folder(env, known);
  if (!data) return std::unexpected(data.error());
  auto worktrees = worktree_folder(env, known);
  if (!worktrees) return std::unexpected(worktrees.error());
  auto accounts = accounts_folder(env, known);
  if (!accounts) return std::unexpected(accounts.error());
  state.folders = Folders{*diagnostics_folder_path, *data, *worktrees, *accounts};

  const int pid = environment.process_id ? environment.process_id : static_cast<int>(::getpid());
  auto main = std::make_shared<MainState>(
      MainState::Basics{*data, *worktrees, run_identifier(environment.clock->wall_now(), pid), emitter});

  main->projects = ProjectsStore::load(*data, [weak = std::weak_ptr<Emitter>(emitter)] {
    if (auto e = weak.lock()) e->emit("projects-changed");
  });
  main->accounts = read_accounts_file(*data / "accounts.json", *accounts);
  install_accounts_notifier(*main->accounts, emitter);
  main->events = open_events(*data, emitter, *state.diagnostics);
  fill_projects_context(*main);
  main->projects_context.clock = environment.clock;

  main->self.set(main);
  std::error_code ec;
  std::filesystem::create_directories(*data / "extensions", ec);

  // The room layout, with the projects that ran plain put back.
  state.layout = RoomLayout::load(*data / "layout.json");
  restore_plain_modes(*state.layout, *main->projects, *main->set_aside, unix_seconds(environment.clock->wall_now()));
  listen_for_plain_modes(*main->events, state.layout, main);
  main->projects_context.forget_room_layouts = [layout = std::weak_ptr<RoomLayout>(state.layout)](std::string_view project) {
    if (auto l = layout.lock()) (void)l->forget(project, std::nullopt);
  };

  state.main = std::move(main);
  return state;
}

void register_states(StateRegistry& states, const SetUpState& state) {
  states.add(state.main);
  states.add(state.layout);
}

}  // namespace morvik::ide
