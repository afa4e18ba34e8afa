/*
 * Carries the program from its start-up checks to the end of its child processes, and connects the
 * command surface to a window shell. The wiring runs in dependency order: shared states and
 * emitter, optional runtime, filled command table, dispatcher, plug-ins, and then the invoke
 * handler that joins the last two. Commands come in through that handler, while events and channel
 * messages go back out through callbacks that hold the shell by reference. At closing, the kept
 * sessions have to be frozen before the children are ended, or the ends would reach the kept list.
 */
#include "ide/app/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include "common/runtime/detached_work.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/app/invoke_router.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/preview/stale_profiles.hpp"
#include "ide/sessions/kept_sessions.hpp"
#include "ide/state/events.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "orchestrator-api/tools/tool_list.hpp"
#include "platform/process.hpp"

namespace morvik::ide {

bool single_instance_wanted(const std::function<bool(const char*)>& is_set,
                            const std::optional<std::filesystem::path>& folder) {
  if (is_set("MORVIK_IDE_CONFIG")) return false;
  if (is_set("MORVIK_FOUNDER_HOME")) return false;
  if (!folder) return true;
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link of this name still counts as
  // present. A failed look-up gives a status that does not exist, and so counts as nothing found.
  return !std::filesystem::exists(std::filesystem::symlink_status(*folder / "founder-build.json", ec));
}

std::optional<std::filesystem::path> executable_folder() {
  auto exe = platform::current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

std::expected<context::AppContext, std::string> build_context_on_own_thread() {
  struct Job {
    std::optional<context::AppContext> result;
    std::string panic;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // std::thread has no way to ask for a stack size, hence the pthread calls here.
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        runtime::name_this_thread("context-build");
        // An exception that left the thread function would end the whole program, so its text is
        // carried back in the job instead.
        try {
          j->result = context::generated_context(context::embedded_assets());
        } catch (...) {
          j->panic = runtime::current_panic_text();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
  // The job lives on this function's stack, so the thread has to be finished before the result is
  // read or the function returns.
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected(job.panic);
  return std::move(*job.result);
}

void start_housekeeping() {
  std::thread([] {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    // Without a temporary folder there is nothing to sweep, and the thread ends silently.
    if (ec) return;
    const auto sweep = remove_stale_preview_profiles(temp);
    if (sweep.removed > 0 || sweep.in_use > 0) std::fprintf(stderr, "%s\n", profile_sweep_line(sweep).c_str());
  }).detach();
}

void freeze_kept_sessions(const StateRegistry& states) {
  if (auto kept = states.get<KeptSessionsWriter>()) kept->freeze();
}

void end_program_children(std::chrono::milliseconds grace) {
  // Past this, a session's end still being noted, or other work of the program's own on a thread
  // of its own, is left to finish on its own.
  constexpr std::chrono::seconds k_noting_limit{5};
  // Comes before the children are ended, so that the ends caused by the next call already count as
  // asked for.
  note_program_ending();
  (void)platform::end_running_children(grace);
  (void)runtime::detached_work().wait_for_none(k_noting_limit);
}

void install_let_go_hook(StateRegistry& states, std::shared_ptr<Emitter> emitter) {
  auto reach = states.get<MachineReach>();
  // Besides a missing reach, a reach without a hook slot or a missing emitter also leaves
  // everything as it was.
  if (!reach || !reach->let_go || !emitter) return;
  (void)reach->let_go->set([emitter = std::move(emitter)](const LetGoRequest& request) {
    return notify_care_let_go(*emitter, request.by, request.quiet_minutes);
  });
}

shell::WindowOptions main_window_options(bool visible) {
  shell::WindowOptions o;
  o.label = "main";
  o.title = "Morvik IDE";
  o.page = "/index.html";
  o.width = 1440;
  o.height = 900;
  o.min_width = 960;
  o.min_height = 600;
  o.decorated = false;
  o.visible = visible;
  o.centered = true;
  o.background_rgb = 0x171717;
  return o;
}

App wire_app(shell::Shell& shell, const context::AppContext& context, WireOptions options) {
  App app;
  // The orchestrator's tools are built once and copied for each definition of `report`.
  use_orchestrator_tool_schemas([] {
    static const nlohmann::ordered_json tools = orchestrator_api::orchestrator_tools();
    return tools;
  });
  // The pointer is null but still owns its deleter, which runs when the last copy goes. Moving the
  // App does not trigger it, so the schema source is cleared only once the app lets go of it.
  app.report_schema_source = std::shared_ptr<void>(nullptr, [](void*) { use_orchestrator_tool_schemas(nullptr); });
  app.states = std::make_shared<StateRegistry>();
  app.emitter = std::make_shared<Emitter>(
      [&shell](std::string_view name, std::string payload) { shell.emit(name, std::move(payload)); });
  if (options.make_runtime) app.runtime = std::make_unique<runtime::Runtime>(options.runtime);
  app.table = std::make_shared<CommandTable>();
  register_all_commands(*app.table);
  // The dispatcher gets a plain pointer to the runtime, null when none was made. The App keeps
  // ownership, and moving the App leaves the pointer good because the runtime itself stays where
  // it is.
  Dispatcher::Services services{app.states, app.emitter, app.runtime.get(),
                                [&shell](const std::string& window) -> EventChannel::Send {
                                  return [&shell, window](std::uint64_t id, std::string payload) {
                                    shell.send_channel(window, id, std::move(payload));
                                  };
                                }};
  app.dispatcher = std::make_shared<Dispatcher>(app.table, std::move(services));
  shell::PluginFacts facts{context.config.product_name, context.config.version, context.config.identifier,
                           options.shell_version};
  app.plugins = std::make_shared<shell::Plugins>(shell, std::move(facts),
                                                 [emitter = app.emitter](const std::string& name, std::string payload) {
                                                   return emitter->emit_json(name, std::move(payload));
                                                 });
  shell.set_invoke_handler(make_invoke_handler(app.dispatcher, app.plugins));
  auto window = std::make_shared<DiagnosticsWindow>();
  window->ask_save_path = [&shell](std::string_view label, const shell::SaveDialog& dialog) {
    // A promise can only be moved, so it is shared to let the posted work and the dialog's
    // callback both be copied.
    auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = chosen->get_future();
    shell.post([&shell, label = std::string(label), dialog, chosen] {
      shell.save_dialog(label, dialog,
                        [chosen](std::optional<std::string> path) { chosen->set_value(std::move(path)); });
    });
    // Blocks until the dialog's callback sets the path, so this must not be called on the thread
    // that has to run the posted work. An empty optional from the dialog is passed on unchanged.
    return answer.get();
  };
  // An empty version leaves the window's own default in place.
  if (!options.shell_version.empty()) window->engine_version = options.shell_version;
  app.states->add(window);
  app.states->add(
      std::make_shared<shell::ProgramRestart>(shell::ProgramRestart{[&shell] { return shell.restart_program(); }}));
  return app;
}

}  // namespace morvik::ide
