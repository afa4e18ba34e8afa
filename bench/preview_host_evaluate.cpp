// One Runtime.evaluate round trip through a preview page window's own DevTools host (the command
// handed to the main thread, run with call_async_javascript_function, its value written back as
// the protocol's answer and matched to its caller), beside a bare call_async_javascript_function
// on a plain WebKitGTK view showing the same page, posted from the same thread and waited for the
// same way. Both run under a private X server in the real window; the figures are reported side by
// side, with no limit.

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "ide/cdp/page_ops.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/shell/gtk/gtk_shell.hpp"
#include "ide/shell/page_views.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace morvik::ide;
using namespace std::chrono_literals;

shell::GtkShell* g_shell = nullptr;
std::shared_ptr<cdp::CdpConnection> g_page;
WebKitWebView* g_bare = nullptr;  // main thread only, but for its pointer

void BM_Evaluate_ThroughThePageHost(benchmark::State& state) {
  const cdp::Json params = {{"expression", "6 * 7"}, {"returnByValue", true}};
  for (auto _ : state) {
    auto answer = g_page->call("Runtime.evaluate", params);
    if (!answer) return state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_Evaluate_ThroughThePageHost)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void on_bare_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool good = value && jsc_value_to_int32(value) == 42;
  if (value) g_object_unref(value);
  g_clear_error(&error);
  static_cast<std::promise<bool>*>(data)->set_value(good);
}

void BM_Baseline_BareCallAsyncJavascriptFunction(benchmark::State& state) {
  for (auto _ : state) {
    std::promise<bool> done;
    auto answered = done.get_future();
    g_shell->post([&done] {
      webkit_web_view_call_async_javascript_function(g_bare, "return 6 * 7;", -1, nullptr, nullptr, nullptr, nullptr,
                                                     &on_bare_evaluated, &done);
    });
    if (!answered.get()) return state.SkipWithError("the bare view did not answer 42");
  }
}
BENCHMARK(BM_Baseline_BareCallAsyncJavascriptFunction)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// Waits until `ready` holds, for at most ten seconds.
template <class Ready>
bool eventually(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Opens the page window and the bare view on the same page; false with a line on stderr when
// either does not come up.
bool open_both(const std::string& address, const std::filesystem::path& data) {
  auto browser = g_shell->page_views(data);
  if (auto made = browser->make_page("preview-bench", address); !made) {
    std::fprintf(stderr, "the page window did not open: %s\n", made.error().c_str());
    return false;
  }
  cdp::CdpEvents events(cdp::k_cdp_event_capacity);
  auto host = browser->open_host("preview-bench", events);
  if (!host) {
    std::fprintf(stderr, "the page host did not open: %s\n", host.error().c_str());
    return false;
  }
  g_page = cdp::CdpConnection::over_host(*host, events);
  std::promise<void> made;
  g_shell->post([&] {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    g_bare = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_bare));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(g_bare, address.c_str());
    made.set_value();
  });
  made.get_future().get();
  const bool loaded = eventually([] {
    const auto state = cdp::cdp_evaluate(*g_page, "document.readyState");
    return state && *state == cdp::Json("complete");
  });
  if (!loaded) std::fprintf(stderr, "the page window did not load the page\n");
  // The bare view has loaded once it answers from the page.
  std::this_thread::sleep_for(500ms);
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  morvik::testing::Xvfb xvfb;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "site/index.html", "<!doctype html><title>Bench</title><p>bench</p>");
  auto site = serve_site_folder(dir / "site");
  if (!site) {
    std::fprintf(stderr, "the site server did not start: %s\n", site.error().c_str());
    return 1;
  }
  auto created = shell::GtkShell::create({});
  if (!created) {
    std::fprintf(stderr, "the window did not start: %s\n", created.error().c_str());
    return 1;
  }
  g_shell = created->get();
  int code = 0;
  std::thread driver;
  const auto ran = g_shell->run([&]() -> std::expected<void, std::string> {
    if (auto made = g_shell->create_window({.label = "main", .title = "morvik", .width = 800, .height = 600}); !made)
      return made;
    driver = std::thread([&] {
      if (open_both((*site)->address(), dir / "preview-browser"))
        benchmark::RunSpecifiedBenchmarks();
      else
        code = 1;
      g_page.reset();
      g_shell->post([] { g_shell->exit(0); });
    });
    return {};
  });
  if (driver.joinable()) driver.join();
  benchmark::Shutdown();
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return code;
}
