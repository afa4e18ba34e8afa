// The `morvik-ide` program: start-up before the event loop, then the window shell's loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/runtime/runtime.hpp"
#include "ide/app/invoke_router.hpp"
#include "ide/app/main_state.hpp"
#include "ide/app/preview_serving.hpp"
#include "ide/app/setup.hpp"
#include "ide/app/startup.hpp"
#include "ide/app/startup_services.hpp"
#include "ide/app/startup_windows.hpp"
#include "ide/context/folders.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/room_file_url.hpp"
#include "ide/preview/preview_roots.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/shell/app_pages.hpp"
#include "ide/shell/gtk/gtk_shell.hpp"
#include "ide/shell/single_instance.hpp"
#include "ide/state/events.hpp"
#include "ide/viewer/viewer_windows.hpp"
#include "platform/end_requests.hpp"
#include "platform/keeper.hpp"
#include "platform/process.hpp"

namespace {

using namespace morvik::ide;
using Json = nlohmann::ordered_json;

// How long the children the program started have to end by themselves once it closes.
constexpr std::chrono::milliseconds k_children_grace{2000};

// Later starts may arrive before the window shell exists; they wait here until it does.
struct SecondStarts {
  std::mutex mutex;
  shell::Shell* shell = nullptr;
  std::shared_ptr<ViewerWindows> viewers;
  std::vector<std::vector<std::string>> waiting;

  void arrive(std::vector<std::string> arguments) {
    std::lock_guard lock(mutex);
    if (!shell) {
      waiting.push_back(std::move(arguments));
      return;
    }
    hand_over(std::move(arguments));
  }
  void attach(shell::Shell& s, std::shared_ptr<ViewerWindows> v) {
    std::lock_guard lock(mutex);
    shell = &s;
    viewers = std::move(v);
    for (auto& arguments : waiting) hand_over(std::move(arguments));
    waiting.clear();
  }

 private:
  void hand_over(std::vector<std::string> arguments) {
    shell->post([s = shell, v = viewers, arguments = std::move(arguments)] { on_second_instance(*s, *v, arguments); });
  }
};

std::string current_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// When MORVIK_IDE_STARTUP_MARK names a file, the page's first paint writes the monotonic clock
// there (nanoseconds), so a benchmark can measure from exec to the first paint.
void listen_for_first_paint(Emitter& emitter) {
  const char* mark = std::getenv("MORVIK_IDE_STARTUP_MARK");
  if (!mark || !*mark) return;
  emitter.listen("interface-painted", [path = std::string(mark)](std::string_view, std::string_view) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    (void)morvik::fs::write_file_atomic(
        path, std::to_string(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec) + "\n");
  });
}

// A probe's request: how many events, of how many bytes of text each.
struct ProbeRequest {
  int count = 0;
  int size = 16;
};
const morvik::json::Record<ProbeRequest>& json_codec(morvik::json::Tag<ProbeRequest>) {
  static const auto codec = morvik::json::record<ProbeRequest>("ProbeRequest")
                                .field("count", &ProbeRequest::count, morvik::json::defaulted)
                                .field("size", &ProbeRequest::size, morvik::json::defaulted)
                                .last_wins();
  return codec;
}

// Under automation only: a page may ask for a numbered stream of events sent from a worker
// thread, so end-to-end tests can check order and delivery across threads.
void listen_for_probe(const std::shared_ptr<Emitter>& emitter) {
  emitter->listen("morvik-probe-stream",
                  [weak = std::weak_ptr<Emitter>(emitter)](std::string_view, std::string_view payload) {
                    const auto request = morvik::json::read_text<ProbeRequest>(payload).value_or(ProbeRequest{});
                    const int count = request.count;
                    const int size = request.size;
                    morvik::runtime::spawn_thread("probe-stream", [weak, count, size] {
                      const std::string text(static_cast<std::size_t>(std::clamp(size, 0, 1 << 20)), 'x');
                      for (int seq = 0; seq < count; ++seq) {
                        auto e = weak.lock();
                        if (!e) return;
                        e->emit("morvik-probe-chunk", Json{{"seq", seq}, {"text", text}});
                      }
                    });
                  });
}

// Under automation only: the calls the pages make are counted by name, so an end-to-end test can
// see how many readings one change costs. A page asks with "morvik-probe-calls" and hears the
// counts back as "morvik-probe-calls-counted".
void count_calls(shell::Shell& shell, const App& app) {
  struct Counts {
    std::mutex mutex;
    std::map<std::string, int> by_name;
  };
  auto counts = std::make_shared<Counts>();
  shell.set_invoke_handler(
      [counts, handle = make_invoke_handler(app.dispatcher, app.plugins)](shell::InvokeRequest request) {
        {
          std::lock_guard lock(counts->mutex);
          ++counts->by_name[request.name];
        }
        handle(std::move(request));
      });
  app.emitter->listen("morvik-probe-calls",
                      [counts, weak = std::weak_ptr<Emitter>(app.emitter)](std::string_view, std::string_view) {
                        Json answer = Json::object();
                        {
                          std::lock_guard lock(counts->mutex);
                          for (const auto& [name, count] : counts->by_name) answer[name] = count;
                        }
                        if (auto emitter = weak.lock()) emitter->emit("morvik-probe-calls-counted", answer);
                      });
}

// Under automation only: the file MORVIK_AUTOMATION_CONNECTOR_INDEX names gives the library's
// connector index, as a test's fixture, before any window or service can read it. Each element is
// {"id", "name", "signIn", "url", "says", "read", "draft", "live"} (the tool names without their
// server's prefix). The person's program never reads an index that is not the library's own.
struct IndexEntry {
  std::string id;
  std::optional<std::string> name;
  std::string sign_in = "none";
  std::string url;
  std::optional<std::string> says;
  std::vector<std::string> read, draft, live;
};
const morvik::json::Record<IndexEntry>& json_codec(morvik::json::Tag<IndexEntry>) {
  namespace json = morvik::json;
  static const auto codec = json::record<IndexEntry>("IndexEntry")
                                .field("id", &IndexEntry::id, json::defaulted)
                                .field("name", &IndexEntry::name, json::defaulted)
                                .field("signIn", &IndexEntry::sign_in, json::defaulted)
                                .field("url", &IndexEntry::url, json::defaulted)
                                .field("says", &IndexEntry::says, json::defaulted)
                                .field("read", &IndexEntry::read, json::defaulted)
                                .field("draft", &IndexEntry::draft, json::defaulted)
                                .field("live", &IndexEntry::live, json::defaulted)
                                .last_wins();
  return codec;
}

void seed_connector_index(ExtensionsStore& extensions) {
  const char* file = std::getenv("MORVIK_AUTOMATION_CONNECTOR_INDEX");
  const auto library = extensions.extension_host.get();
  if (!file || !*file || !library || !*library) return;
  const auto text = morvik::fs::read_file(file, 1 << 20);
  const auto list = morvik::json::parse(text.value_or(""), morvik::json::Keys::last_wins);
  if (!list || !list->root().is_array()) {
    std::fprintf(stderr, "automation: no connector index in %s\n", file);
    return;
  }
  ConnectorIndex index;
  for (const morvik::json::Value& element : list->root().elements()) {
    const auto entry = morvik::json::read_value<IndexEntry>(element);
    if (!entry) continue;
    LibraryConnector connector;
    connector.offer.id = entry->id;
    connector.offer.name = entry->name.value_or(connector.offer.id);
    connector.offer.server_name = "morvik-" + connector.offer.id;
    connector.offer.sign_in = entry->sign_in;
    connector.offer.url = entry->url;
    connector.offer.status = "current";
    connector.offer.says = entry->says.value_or(connector.offer.name);
    connector.transport = "http";
    connector.read = entry->read;
    connector.draft = entry->draft;
    connector.live = entry->live;
    connector.offer.reads = connector.read.size();
    connector.offer.drafts = connector.draft.size();
    connector.offer.live = connector.live;
    index.connectors.push_back(std::move(connector));
  }
  (*library)->connector_index = std::move(index);
}

// Under automation only: the file MORVIK_AUTOMATION_LIBRARY names gives the extension library a
// test serves on this computer and the key it signed with, in place of the library this build
// carries. The person's program never trusts another library.
std::optional<LibrarySettings> automation_library() {
  const char* file = std::getenv("MORVIK_AUTOMATION_LIBRARY");
  if (!file || !*file) return std::nullopt;
  return library_settings_from_file(file);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  // "--automation" right after the program's path lets WebDriver drive the windows. It is the test
  // harness's word, not the person's: the rest of the launch is read as if it were not there.
  const bool automation = arguments.size() > 1 && arguments[1] == "--automation";
  if (automation) arguments.erase(arguments.begin() + 1);
  shell::choose_web_painting();  // before any thread starts: it may set a variable of the environment
  // Whatever ends the program, a crash or SIGKILL included, the keeper ends what it started; it is
  // forked before any thread starts. One that goes all the same is replaced, and the diagnostics say so.
  const auto keeper_note = [](const std::string& sentence) { log_diagnostic_note("core", "the keeper", sentence); };
  if (const std::error_code failed = morvik::platform::start_keeper(k_children_grace, keeper_note))
    std::fprintf(stderr, "nothing will end the sessions if this run is killed: the keeper did not start: %s\n",
                 failed.message().c_str());

  start_housekeeping();

  auto second_starts = std::make_shared<SecondStarts>();
  std::unique_ptr<shell::SingleInstance> single_instance;
  if (single_instance_wanted([](const char* name) { return std::getenv(name) != nullptr; }, executable_folder())) {
    auto path = shell::single_instance_socket_path(std::string(context::k_identifier));
    auto acquired = path ? shell::SingleInstance::acquire(*path, arguments, current_folder(),
                                                          [second_starts](std::vector<std::string> args, std::string) {
                                                            second_starts->arrive(std::move(args));
                                                          })
                         : std::unexpected(path.error());
    if (!acquired) {
      std::fprintf(stderr, "single-instance handling is off for this run: %s\n", acquired.error().c_str());
    } else if (acquired->first == shell::SingleInstance::Outcome::handed_over) {
      return 0;
    } else {
      single_instance = std::move(acquired->second);
    }
  }

  auto context = build_context_on_own_thread();
  if (!context) {
    std::fprintf(stderr, "building the application context panicked: %s\n", context.error().c_str());
    return 101;
  }

  // The worktree lists, kept for the whole program: the preview scheme and the commands share them,
  // so they outlive the window shell that serves the scheme.
  const auto worktree_lists = std::make_shared<WorktreeListCache>();
  auto made = shell::GtkShell::create({automation, context->config.product_name, context->config.version});
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  shell::GtkShell& window_shell = **made;
  // Asked to end by a signal (`kill`, a logout, the terminal closed, Ctrl+C), the program takes the
  // road a closed window takes: the loop ends, and what follows it keeps the sessions and ends them.
  // A second request while it ends changes nothing.
  auto end_requests = morvik::platform::EndRequests::listen(
      [&window_shell](int) { window_shell.post([&window_shell] { window_shell.exit(0); }); });
  if (!end_requests)
    std::fprintf(stderr, "ending on SIGTERM, SIGHUP or SIGINT is not taken like a closed window in this run: %s\n",
                 end_requests.error().message().c_str());
  App app = wire_app(window_shell, *context, {.shell_version = shell::GtkShell::engine_version()});
  auto viewers = std::make_shared<ViewerWindows>(window_shell);
  offer_viewer_windows(viewers);

  // The preview scheme answers from the state start-up registers; until then it is unavailable.
  PreviewSources sources;
  sources.started = [states = app.states] { return states->get<ProjectsContext>() != nullptr; };
  sources.repositories = [states = app.states]() -> std::expected<std::vector<RepositoryEntry>, std::string> {
    auto store = states->get<ProjectsStore>();
    if (!store) return std::vector<RepositoryEntry>{};
    auto projects = store->projects_snapshot();
    if (!projects) return std::unexpected(std::move(projects.error()));
    std::vector<RepositoryEntry> repositories;
    for (const auto& project : *projects)
      for (const auto& repository : project.repositories) repositories.push_back({repository.name, repository.path});
    return repositories;
  };
  sources.viewer_folders = [viewers] { return viewers->folders(); };
  app.states->add(worktree_lists);
  for (auto& [scheme, handler] :
       {std::pair{std::string(shell::k_app_scheme), shell::app_page_handler(*context)},
        std::pair{std::string(k_preview_scheme),
                  preview_scheme(std::make_shared<ProjectPreviewRoots>(std::move(sources), *worktree_lists),
                                 app.runtime.get())}}) {
    if (auto registered = window_shell.register_scheme(scheme, handler); !registered) {
      std::fprintf(stderr, "%s\n", registered.error().c_str());
      return 1;
    }
  }
  const auto event_senders = offer_event_senders(app.emitter);  // held until the program ends
  listen_for_first_paint(*app.emitter);
  if (automation) {
    listen_for_probe(app.emitter);
    count_calls(window_shell, app);
  }

  std::unique_ptr<Services> services;  // the tool server and the long-lived threads, once started
  // The stores are read on a thread of their own while the loop already serves the main window's
  // page its files; the page's calls wait until all of start-up is done, and are answered in order.
  std::thread reading;
  std::optional<std::expected<SetUpState, std::string>> read;  // set by `reading` before it posts
  std::optional<std::string> failed;                           // why start-up failed once the loop ran
  WindowsStartOptions start;
  std::optional<MainWindowStart> main_window;
  std::vector<std::pair<std::string, std::string>> window_notes;  // written once the log is open
  // The rest of start-up, on the main thread once the stores are read.
  const auto finish_start = [&]() -> std::expected<void, std::string> {
    if (!*read) return std::unexpected(read->error());
    SetUpState& state = **read;
    if (automation) seed_connector_index(*state.main->extensions);
    for (const auto& [part, message] : window_notes) log_diagnostic_note("core", part, message);
    second_starts->attach(window_shell, viewers);
    ServicesOptions services_options;
    services_options.known = known_folders(morvik::platform::process_environment());
    services_options.runtime = app.runtime.get();
    auto started = start_services(window_shell, app.states, state, services_options);
    if (!started) return std::unexpected(started.error());
    services = std::move(*started);
    // The feature states are registered now, and the main window is open.
    install_let_go_hook(*app.states, app.emitter);
    window_shell.open_calls();
    return {};
  };
  window_shell.hold_calls();
  auto ran = window_shell.run([&]() -> std::expected<void, std::string> {
    // The main window comes first, with its glass, its settings and a launch's viewer: its web
    // process starts and its page begins to load while the stores are read.
    const auto environment = morvik::platform::process_environment();
    auto data = data_folder(environment, known_folders(environment));
    if (!data) return std::unexpected(data.error());
    start.data_folder = *data;
    start.arguments = arguments;
    auto made_window = make_main_window(window_shell, start);
    if (!made_window) return std::unexpected(made_window.error());
    main_window = std::move(*made_window);
    finish_start_windows(window_shell, *app.states, *viewers, start, *main_window,
                         [&](std::string_view part, const std::string& message) {
                           window_notes.emplace_back(std::string(part), message);
                         });
    reading = std::thread([&] {
      morvik::runtime::name_this_thread("start-up");
      read = set_up_state(
          {.emitter = app.emitter, .states = app.states, .library = automation ? automation_library() : std::nullopt});
      window_shell.post([&] {
        auto finished = finish_start();
        read.reset();
        if (!finished) {
          failed = finished.error();
          window_shell.exit(1);
        }
      });
    });
    return {};
  });
  // A window closed before start-up was done leaves what the thread read unused.
  if (reading.joinable()) reading.join();
  read.reset();
  if (ran && failed) ran = std::unexpected(*failed);
  if (!ran) {
    std::fprintf(stderr, "error while running the Morvik IDE: %s\n", ran.error().c_str());
    return 1;
  }
  freeze_kept_sessions(*app.states);
  if (services) services->stop();
  if (app.runtime) app.runtime->stop();
  // Nothing the program started outlives it: agents, terminals, a clone still running.
  end_program_children(k_children_grace);
  return *ran;
}
