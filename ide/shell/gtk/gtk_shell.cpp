/*
 * Runs the program's windows on GTK, each holding one WebKitGTK view, and carries messages between
 * the pages and the program. A page's call arrives in `on_script_message`, is checked against the
 * invoke key and goes to the invoke handler, or waits in a queue. Events and channel messages go
 * the other way: senders put them in a window's outbox under `windows_mutex`, and an idle callback
 * hands them to the page as one script. GTK and WebKit objects are touched on the main thread, so
 * work and late answers from other threads return through idle sources. Schemes have to be
 * registered before the first window, and `run` then holds the main loop until the last window is
 * destroyed or `exit` is called.
 */
#include "ide/shell/gtk/gtk_shell.hpp"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ide/shell/bridge.hpp"
#include "ide/shell/gtk/gtk_page_views.hpp"

namespace morvik::ide::shell {

namespace {

// One window and its web view. Events and channel messages wait in `outbox` (each one element of
// a JSON array) until the next flush on the main thread. Items are kept apart so that adding one
// never copies the others: the sending thread holds the lock only for a move.
struct Window {
  // The same text as the entry's key in `Impl::windows`; calls from this window's page carry it
  // too.
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;  // holds the view, with page windows laid over it
  // Belongs to the GTK widget tree, not to this record: a `shared_ptr<Window>` keeps the record
  // alive, but the widgets end when the window is destroyed.
  WebKitWebView* view = nullptr;
  // Guarded by `windows_mutex`, unlike the widget pointers, which are used on the main thread.
  std::deque<std::string> outbox;
  // A plain pointer back, so signal handlers that receive just the `Window` can reach the shell's
  // state.
  GtkShell::Impl* shell = nullptr;
  // Moved out and run once the window has left the map; may be empty.
  std::function<void()> on_destroyed;
};

// A page gets at most this much per hand-over, so one turn of the main loop stays short and the
// page keeps painting while a stream runs.
constexpr std::size_t k_batch_bytes = 2 * 1024 * 1024;

// The origin must be followed by the end of the address or by a slash. A bare prefix test would
// also let in a longer host name that starts with the same letters. A null address counts as
// foreign.
bool is_app_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(k_app_origin) && (u.size() == k_app_origin.size() || u[k_app_origin.size()] == '/');
}

// Takes the colour packed as red, green, blue, alpha from the highest byte to the lowest. CSS
// wants the first three as 0 to 255 but alpha as a fraction, so only alpha is divided by 255.
std::string css_colour(std::uint32_t rgba) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "rgba(%u, %u, %u, %.3f)", (rgba >> 24) & 0xff, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff,
                (rgba & 0xff) / 255.0);
  return buf;
}

// Same byte order as `css_colour`, but each part becomes a fraction: 0x336699ff gives 0.2, 0.4,
// 0.6 and 1.0.
GdkRGBA gdk_colour(std::uint32_t rgba) {
  return GdkRGBA{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                 (rgba & 0xff) / 255.0};
}

// The window's own background, drawn by GTK behind the web view.
void set_window_colour(GtkWidget* window, std::uint32_t rgba) {
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  // The provider of the last call is remembered on the window itself. It is taken off first, so
  // repeated colour changes don't pile up providers on the style context.
  auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(window), "morvik-background"));
  if (old) gtk_style_context_remove_provider(style, old);
  GtkCssProvider* css = gtk_css_provider_new();
  // The selector matches the widget name that `create_window` gives the window; changing one
  // without the other leaves the window without its colour.
  const std::string rule = "#morvik-window { background-color: " + css_colour(rgba) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Hands our reference to the window, which drops it when the next provider takes its place or
  // the window ends. This also releases the old provider, so it has to come after the removal
  // above.
  g_object_set_data_full(G_OBJECT(window), "morvik-background", css, g_object_unref);
}

}  // namespace

struct GtkShell::Impl {
  GtkShellOptions options;
  // The thread that builds the `Impl`, which is the one that called `create`, counts as the main
  // thread from then on.
  std::thread::id main_thread = std::this_thread::get_id();
  WebKitWebContext* context = nullptr;
  // Made once for each shell: `create_window` writes it into the bridge script of the windows, and
  // `on_script_message` compares it with what a call brings.
  std::string key = make_invoke_key();
  InvokeHandler invoke_handler;
  // Calls that came before the handler was set, while calls were held, or while those are still
  // being handed to it, in the order they came.
  std::deque<InvokeRequest> held_calls;
  // Set by `hold_calls` and cleared by `open_calls`; while it is set, calls queue even when a
  // handler exists.
  bool calls_held = false;
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  // Stays true after the windows have closed again, so `register_scheme` keeps refusing from the
  // first window on.
  bool any_window_made = false;
  int exit_code = 0;
  // True just around `gtk_main`, so that `gtk_main_quit` is not called when no loop is there to
  // quit.
  bool loop_running = false;
  // The dark theme is the default, but switching GTK to it takes a while. Nothing the main window
  // draws depends on it (its background and its page's are set here), so it is put on once the
  // loop has drawn the window and waits for the page's web process, unless a theme was chosen
  // before.
  bool theme_chosen = false;
  // The id of the waiting idle source, or 0 when none waits. The destructor needs it to take the
  // source back, since the source holds a plain pointer to this object.
  guint theme_source = 0;
  static gboolean choose_default_theme(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->theme_source = 0;
    if (!self->theme_chosen) {
      self->theme_chosen = true;
      if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    // The source goes after one run; the id was cleared at the top, so the destructor does not
    // remove a source that has already ended.
    return G_SOURCE_REMOVE;
  }
  // Called for each new window, but the two tests let it schedule just once, and not at all after
  // `set_theme`.
  void choose_default_theme_soon() {
    if (theme_chosen || theme_source) return;
    // Low priority lets drawing and the default-priority sources of this shell go first.
    theme_source = g_idle_add_full(G_PRIORITY_LOW, &Impl::choose_default_theme, this, nullptr);
  }

  // Windows: changed only on the main thread, read from any thread under `windows_mutex`.
  mutable std::mutex windows_mutex;
  // `std::less<>` lets a `string_view` be looked up without building a string. The map's pointer
  // keeps a `Window` alive for the signal handlers, which receive it as a raw pointer.
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  // True while a flush is waiting in the main loop. Guarded by `windows_mutex` together with the
  // outboxes, so a message cannot be added without a flush to come.
  bool flush_scheduled = false;

  std::shared_ptr<PageViews> page_views;  // made on first use, on the main thread

  // Guards `posted` and `drain_scheduled` together; separate from `windows_mutex`, so posting work
  // does not wait for event senders.
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;
  bool drain_scheduled = false;

  // Returns a shared pointer so the record outlives its removal from the map, for example when an
  // action on the window destroys it. Null when the label is unknown.
  std::shared_ptr<Window> find(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  // --- posting work -------------------------------------------------------------------------
  static gboolean drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->posted_mutex);
      // Taking the whole queue in one swap lets the work run without the lock, so it may itself
      // call `post`. What it posts lands in the fresh queue and runs in a later drain, which keeps
      // one turn from going on without end.
      batch.swap(self->posted);
      // Cleared under the same lock as the swap: a post that comes just after finds an empty queue
      // and a false flag, and schedules its own drain.
      self->drain_scheduled = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
  }

  // Any thread may call this, and the work runs later on the main loop even when the caller is on
  // the main thread. Three posts before the next drain add one idle source and run in their order.
  void post(std::function<void()> work) {
    bool schedule = false;
    {
      std::lock_guard lock(posted_mutex);
      posted.push_back(std::move(work));
      // Sets both flags at once: only the caller that finds no drain waiting adds a source.
      if (!drain_scheduled) schedule = drain_scheduled = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain, this, nullptr);
  }

  // --- events and channels ------------------------------------------------------------------
  static gboolean flush(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Messages are moved here under the lock and turned into scripts after it is released, so
    // building a long script does not block senders. The shared pointers keep the records alive
    // meanwhile.
    std::vector<std::pair<std::shared_ptr<Window>, std::deque<std::string>>> batches;
    {
      std::lock_guard lock(self->windows_mutex);
      // Cleared before the outboxes are read; a sender that gets the lock after this block claims
      // a new flush for its message.
      self->flush_scheduled = false;
      bool more = false;
      for (auto& [label, w] : self->windows) {
        if (w->outbox.empty()) continue;
        auto& batch = batches.emplace_back(w, std::deque<std::string>()).second;
        std::size_t bytes = 0;
        // The first item is taken whatever its size, or one above the limit would block its window
        // for good. With items of 1.5, 0.4 and 0.3 MiB the first two go now (1.9 MiB), and the
        // third, which would make 2.2, waits for the next turn.
        while (!w->outbox.empty() && (batch.empty() || bytes + w->outbox.front().size() <= k_batch_bytes)) {
          bytes += w->outbox.front().size();
          batch.push_back(std::move(w->outbox.front()));
          w->outbox.pop_front();
        }
        more = more || !w->outbox.empty();
      }
      if (more) {
        // The leftovers need another turn. Setting the flag again before the lock is let go keeps
        // senders from adding a second source beside this one.
        self->flush_scheduled = true;
        self->start_flush();
      }
    }
    for (auto& [w, items] : batches) {
      // 64 covers the fixed text around the items, and each item gets one more for its comma, so
      // the string is allocated once.
      std::size_t size = 64;
      for (const auto& item : items) size += item.size() + 1;
      std::string script;
      script.reserve(size);
      // The test in front makes the script do nothing on a page without the bridge, instead of
      // raising an error there.
      script += "window.__MORVIK__&&window.__MORVIK__.deliver([";
      for (const auto& item : items) {
        script += item;
        script += ',';
      }
      // The comma after the last item becomes the closing bracket. There is at least one item, as
      // empty outboxes were skipped above. The items `[1,"a",1]` and `[0,5,2]` give
      // `deliver([[1,"a",1],[0,5,2]])`.
      script.back() = ']';
      script += ')';
      webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
  }

  // Called under the windows lock: true when the caller must `start_flush` once it has let go of
  // the lock (the main loop's own lock is never taken while a sender holds ours).
  bool claim_flush_locked() {
    // A flush that already waits will take the new message too, so the caller has nothing to
    // start.
    if (flush_scheduled) return false;
    flush_scheduled = true;
    return true;
  }
  // The caller must have set `flush_scheduled` first, either through `claim_flush_locked` or, as
  // `flush` does, by hand under the lock.
  void start_flush() { g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::flush, this, nullptr); }

  // --- the invoke bridge --------------------------------------------------------------------
  struct PendingReply {
    // This and `js` each carry a reference taken in `on_script_message`, which `finish_reply`
    // gives back.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    bool ok;
    std::string text;
  };

  // Main thread only. Consumes `p`: it answers the page, drops both references and deletes the
  // struct, so `p` must not be used afterwards.
  static void finish_reply(PendingReply* p) {
    const std::string wire = wire_answer(p->ok, p->text);
    GBytes* bytes = g_bytes_new(wire.data(), wire.size());
    JSCValue* value = jsc_value_new_string_from_bytes(p->js, bytes);
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
  }

  static gboolean finish_reply_idle(gpointer data) {
    finish_reply(static_cast<PendingReply*>(data));
    return G_SOURCE_REMOVE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* self = w->shell;
    // Looks at the page the view shows now, so a view that has moved to a foreign address can't
    // call commands even if it holds the message handler.
    if (!is_app_page(webkit_web_view_get_uri(w->view))) {
      webkit_script_message_reply_return_error_message(reply, "Only the program's own pages may call commands.");
      // TRUE tells WebKit that the message was handled and a reply was given or will follow; the
      // refusals return it as well.
      return TRUE;
    }
    // WebKit allocates this text for the caller, so it is copied and then freed with `g_free`.
    char* raw = jsc_value_to_string(value);
    std::string message = raw ? raw : "";
    g_free(raw);
    auto call = parse_wire_call(message);
    // A call that can't be parsed and a call with a wrong key get the same answer.
    if (!call || !invoke_key_matches(self->key, call->key)) {
      webkit_script_message_reply_return_error_message(reply, "The call carried no valid invoke key.");
      return TRUE;
    }
    // The handler may answer long after this function returns, so the reply and the script context
    // it needs are kept alive until `finish_reply`.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    Responder responder(std::string(call->name), [self, reply, js](bool ok, std::string text) {
      auto* p = new PendingReply{reply, js, ok, std::move(text)};
      // An answer given on the main thread goes out at once. One from another thread takes a turn
      // through the main loop, because the reply and script objects belong there.
      if (self->on_main_thread())
        finish_reply(p);
      else
        g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::finish_reply_idle, p, nullptr);
    });
    InvokeRequest request{std::string(call->name), w->label, std::string(call->args_json), responder};
    // The last test keeps the order: while older calls still wait, a new one queues behind them
    // rather than overtaking them.
    if (self->invoke_handler && !self->calls_held && self->held_calls.empty())
      self->invoke_handler(std::move(request));
    else
      self->held_calls.push_back(std::move(request));
    return TRUE;
  }

  // Hands the held calls to the handler, on the main loop's next turn, in order.
  void release_held_calls() {
    if (held_calls.empty()) return;
    // Posted rather than run here, so `set_invoke_handler` and `open_calls` return before any held
    // call is handled.
    post([this] {
      // The conditions are read again for each call, since handling one may call `hold_calls`.
      // What is left then stays queued until `open_calls` or `set_invoke_handler` releases it.
      while (!held_calls.empty() && invoke_handler && !calls_held) {
        InvokeRequest request = std::move(held_calls.front());
        // Removed before the handler runs, so the queue holds just the calls not yet handed over
        // if the handler comes back into this shell.
        held_calls.pop_front();
        invoke_handler(std::move(request));
      }
    });
  }

  // --- schemes ------------------------------------------------------------------------------
  struct SchemeData {
    // WebKit keeps this struct as the user data of the scheme and frees it through the function
    // given in `register_scheme`.
    Impl* self;
    SchemeHandler handler;
  };

  struct PendingResponse {
    // Holds the reference taken in `on_scheme_request`; `finish_response` drops it.
    WebKitURISchemeRequest* request;
    SchemeResponse response;
  };

  // Main thread only, and consumes `p`. The body is either an open file or bytes in memory; both
  // become an input stream with a known length.
  static void finish_response(PendingResponse* p) {
    auto& r = p->response;
    GBytes* bytes = nullptr;
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (r.file) {
      // Streamed from the open file: WebKit reads it as the page takes it, and closes it.
      length = static_cast<gint64>(r.file->size());
      // The size is asked for before `release` gives the descriptor away. TRUE makes the stream
      // the one that closes it.
      stream = g_unix_input_stream_new(r.file->release(), TRUE);
    } else {
      // Copies the body, so the stream does not depend on `p`, which is deleted below while WebKit
      // may still be reading.
      bytes = g_bytes_new(r.body.data(), r.body.size());
      stream = g_memory_input_stream_new_from_bytes(bytes);
      length = static_cast<gint64>(r.body.size());
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      // WebKit takes the content type through its own setter, so this header goes in both places.
      // Header names ignore case, hence `content-type` matches too.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(p->request, response);
    // The request and the response hold what they still need; these calls drop just the references
    // made here.
    g_object_unref(response);
    g_object_unref(stream);
    if (bytes) g_bytes_unref(bytes);
    g_object_unref(p->request);
    delete p;
  }

  static gboolean finish_response_idle(gpointer data) {
    finish_response(static_cast<PendingResponse*>(data));
    return G_SOURCE_REMOVE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* d = static_cast<SchemeData*>(data);
    SchemeRequest req;
    // `?:` with nothing between yields the left side unless it is null, so a null from WebKit
    // becomes an empty string here, and GET for the method.
    req.uri = webkit_uri_scheme_request_get_uri(request) ?: "";
    req.path = webkit_uri_scheme_request_get_path(request) ?: "";
    req.method = webkit_uri_scheme_request_get_http_method(request) ?: "GET";
    // Without this reference the request could end when the signal returns, before a handler that
    // answers later is done.
    g_object_ref(request);
    Impl* self = d->self;
    // Shared by the copies of the answering function. The atomic exchange lets the first answer
    // through and drops later ones, even from two threads at once; a second pass would finish the
    // request and drop its reference twice.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    d->handler(req, [self, request, answered](SchemeResponse response) {
      if (answered->exchange(true)) return;
      auto* p = new PendingResponse{request, std::move(response)};
      if (self->on_main_thread())
        finish_response(p);
      else
        g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::finish_response_idle, p, nullptr);
    });
  }

  // --- windows ------------------------------------------------------------------------------
  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* self = w->shell;
    const std::string label = w->label;  // erasing the entry ends `w`
    // Moved out before the erase, which may free the record that holds it.
    auto destroyed = std::move(w->on_destroyed);
    bool last = false;
    {
      std::lock_guard lock(self->windows_mutex);
      self->windows.erase(label);
      // Settled under the lock and before the callback runs, so a window made by the callback does
      // not change the decision to quit.
      last = self->windows.empty();
    }
    // Runs without the lock, so the callback may use the shell's methods that take
    // `windows_mutex`, which can't be locked twice by one thread.
    if (destroyed) destroyed();
    // A last window closed during `setup` needs no quit: `run` finds the map empty and does not
    // start the loop.
    if (last && self->loop_running) gtk_main_quit();
  }

  // Links opened in a new window, or with Ctrl or Shift held, go to the system's handler.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // FALSE leaves the decision to WebKit's default handling; it is also the answer for ordinary
    // clicks and for schemes not listed below.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool outside =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (!outside) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view u = uri ? uri : "";
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
      if (u.starts_with(scheme)) {
        GError* error = nullptr;
        // A failed launch is dropped without a message, and the navigation is still ignored, so
        // the program's window stays on its page.
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Null before the main window exists and after it has closed. The view itself must be used on
  // the main thread.
  WebKitWebView* main_view() const {
    auto w = find("main");
    return w ? w->view : nullptr;
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->main_view();
  }

  // Under automation the driver's session ending (deleted, or the driver gone) is taken as the
  // person closing every window: each gets the close request a window manager sends, and the
  // program ends by the road it takes for them.
  WebKitAutomationSession* automation_session = nullptr;
  static void on_automation_session_gone(gpointer data, GObject* session) {
    auto* self = static_cast<Impl*>(data);
    // The session is already ending here, so its address is only compared, not used as an object.
    // The end of an older session than the current one is ignored.
    if (self->automation_session != reinterpret_cast<WebKitAutomationSession*>(session)) return;
    self->automation_session = nullptr;
    // Posted so that the windows close on a later turn, not in the middle of the session's
    // disposal.
    self->post([self] { self->close_every_window(); });
  }
  void close_every_window() {
    std::vector<std::string> open;
    {
      // The labels are copied and the lock released before the closing starts, because a window
      // that is destroyed takes the same lock in `on_window_destroyed`.
      std::lock_guard lock(windows_mutex);
      for (const auto& [label, w] : windows) open.push_back(label);
    }
    // Each is looked up again: closing one (the main window) may have ended others.
    for (const std::string& label : open)
      if (auto w = find(label)) gtk_window_close(GTK_WINDOW(w->window));
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A new session replaces the old one, whose end no longer matters to this shell. The stored
    // pointer is still valid here, as the weak reference clears it when the session goes.
    if (self->automation_session)
      g_object_weak_unref(G_OBJECT(self->automation_session), &Impl::on_automation_session_gone, self);
    self->automation_session = session;
    g_object_weak_ref(G_OBJECT(session), &Impl::on_automation_session_gone, self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options.application_name.c_str());
    guint64 major = 0, minor = 0, micro = 0;
    // Parts the text lacks stay 0: "1.2" is reported as 1.2.0.
    std::sscanf(self->options.application_version.c_str(), "%lu.%lu.%lu", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's request for a view is answered with the main window's existing one; null if
    // that window is gone.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_create_view), self);
  }
};

// True without a render node, whatever the variable says. With one, an empty value, "0" and
// "false" leave painting to the graphics card, while "1" or any other text asks for the processor.
bool paint_on_processor(bool has_render_node, std::string_view always_software) {
  const bool software_asked = !always_software.empty() && always_software != "0" && always_software != "false";
  return !has_render_node || software_asked;
}

// Works through the environment, which child processes copy as they start, so it has to run before
// WebKit starts a web process.
void choose_web_painting() {
  // A value already set wins, whatever it is.
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
  bool render_node = false;
  std::error_code ec;
  // A missing `/dev/dri` sets `ec` instead of throwing; the loop is skipped and counts as no
  // render node.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) render_node = true;
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (paint_on_processor(render_node, software ? software : "")) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The idle source and the weak reference both hold a raw pointer to the `Impl`, so they are taken
// back before it is freed.
GtkShell::~GtkShell() {
  if (impl_->theme_source) g_source_remove(impl_->theme_source);
  if (impl_->automation_session)
    g_object_weak_unref(G_OBJECT(impl_->automation_session), &Impl::on_automation_session_gone, impl_.get());
}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(GtkShellOptions options) {
  // `gtk_init_check` reports a missing display as a result, where `gtk_init` would end the
  // program.
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected("Morvik needs a graphical display, and none could be opened (is DISPLAY set?).");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // An ephemeral manager keeps website data in memory, so nothing of it is there at the next
  // start.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // A small memory cache, so that what the page's head asks for ahead (its faces) is taken from
  // there when the page uses it; with no memory cache at all every such file was read twice.
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    // The `Impl` stays at the same address when its `unique_ptr` moves into the shell below, so
    // the pointer remains right.
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(&Impl::on_automation_started), impl.get());
  }
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

// Asks the library loaded at run time, which may be newer than the headers the program was built
// with.
std::string GtkShell::engine_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

// `setup` runs on the calling thread before the loop starts; its error is returned and no loop
// runs. The call blocks until the loop ends.
std::expected<int, std::string> GtkShell::run(const std::function<std::expected<void, std::string>()>& setup) {
  if (auto ready = setup(); !ready) return std::unexpected(ready.error());
  {
    std::lock_guard lock(impl_->windows_mutex);
    // With no window open, no closing window could end the loop, so it is not entered. A code set
    // through `exit` during `setup` is still returned.
    if (impl_->windows.empty()) return impl_->exit_code;
  }
  impl_->loop_running = true;
  gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

std::expected<void, std::string> GtkShell::register_scheme(std::string scheme, SchemeHandler handler) {
  if (impl_->any_window_made) return std::unexpected("a scheme must be registered before any window exists");
  // Owned by the web context from the next call on; the lambda there deletes it when the context
  // lets go of the scheme.
  auto* data = new Impl::SchemeData{impl_.get(), std::move(handler)};
  webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), &Impl::on_scheme_request, data,
                                         [](gpointer d) { delete static_cast<Impl::SchemeData*>(d); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  // Pages of the scheme count as a secure context, and the next line lets them take part in
  // cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return {};
}

// Main thread: the handler and the queue have no lock. Calls that came earlier are handed over on
// a later turn.
void GtkShell::set_invoke_handler(InvokeHandler handler) {
  impl_->invoke_handler = std::move(handler);
  impl_->release_held_calls();
}

void GtkShell::hold_calls() { impl_->calls_held = true; }

void GtkShell::open_calls() {
  // Cleared before the release, since the posted loop stops at once while calls are held.
  impl_->calls_held = false;
  impl_->release_held_calls();
}

void GtkShell::post(std::function<void()> work) { impl_->post(std::move(work)); }

// Any thread may call this. `payload_json` must already be valid JSON, as it goes into the script
// unchanged: the name `saved` with the payload `{}` becomes `[1,"saved",{}]`.
void GtkShell::emit(std::string_view name, std::string payload_json) {
  // Names pass the name rule, so they need no escaping inside a JSON string.
  std::string item;
  item.reserve(name.size() + payload_json.size() + 10);
  item += "[1,\"";
  item += name;
  item += "\",";
  item += payload_json;
  item += "]";
  bool start = false;
  {
    std::lock_guard lock(impl_->windows_mutex);
    // Without a window the event is dropped, not kept for one made later.
    if (impl_->windows.empty()) return;
    // With one window the text is moved into its outbox; with several, each gets its own copy.
    if (impl_->windows.size() == 1) {
      impl_->windows.begin()->second->outbox.push_back(std::move(item));
    } else {
      for (auto& [label, w] : impl_->windows) w->outbox.push_back(item);
    }
    // Claimed under the lock, started after it, so two senders can't both add a source.
    start = impl_->claim_flush_locked();
  }
  if (start) impl_->start_flush();
}

// Like `emit`, but for one window and with a leading 0 and the channel's number: channel 7 with
// the payload `true` becomes `[0,7,true]`.
void GtkShell::send_channel(std::string_view window, std::uint64_t channel, std::string payload_json) {
  std::string item = "[0," + std::to_string(channel) + ",";
  item += payload_json;
  item += "]";
  bool start = false;
  {
    std::lock_guard lock(impl_->windows_mutex);
    auto it = impl_->windows.find(window);
    // A window that has closed while a stream runs is an ordinary case, so its messages are
    // dropped quietly.
    if (it == impl_->windows.end()) return;
    it->second->outbox.push_back(std::move(item));
    start = impl_->claim_flush_locked();
  }
  if (start) impl_->start_flush();
}

// Main thread only. The window enters the map once its widgets are built and before its page
// starts to load.
std::expected<void, std::string> GtkShell::create_window(const WindowOptions& o) {
  if (impl_->find(o.label)) return std::unexpected("a window labelled " + o.label + " already exists");
  impl_->any_window_made = true;
  auto w = std::make_shared<Window>();
  w->label = o.label;
  w->shell = impl_.get();
  w->on_destroyed = o.on_destroyed;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The name has to match the detail after `::` in the signal below, or the page's messages reach
  // no handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "morvik", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::morvik", G_CALLBACK(&Impl::on_script_message), w.get());
  // The script itself refuses to define the bridge outside the app origin, so the key never
  // reaches another page.
  std::string script = "if (location.protocol === 'morvik:' && location.host === 'app') ";
  // The `if` before it governs just the first statement of this text, so `bridge_script` has to
  // give a single expression or block for the origin test to cover it.
  script += bridge_script(impl_->key, o.label);
  // Runs in the top frame only, so embedded frames get no bridge, and at document start, so the
  // page's own scripts find it ready.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = webkit_settings_new();
  // The variable's presence is what counts: even an empty value turns the developer tools on.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("MORVIK_IDE_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Under automation every window can be driven: the session starts on the main window and
  // switches to the others by their handles.
  const bool automated = impl_->options.automation;
  // Built with `g_object_new` because the context and the automation flag can be set only while
  // the view is constructed.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager",
                                         ucm, "settings", settings, "is-controlled-by-automation", automated, nullptr));
  // The view holds its own references to the settings and the content manager.
  g_object_unref(settings);
  g_object_unref(ucm);
  // Appends a full alpha byte: 0x1e1e2e becomes 0x1e1e2eff. A transparent window starts opaque as
  // well, until `set_background` gives it another alpha.
  const std::uint32_t opaque = (o.background_rgb << 8) | 0xff;
  GdkRGBA background = gdk_colour(opaque);
  webkit_web_view_set_background_color(w->view, &background);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), nullptr);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(w->window, "morvik-window");
  if (o.transparent) {
    // A window with an alpha channel, so a see-through background shows what lies behind it
    // (a screen without a compositor has no such visual, and the window stays opaque).
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      // The visual must be set before the window is realized, so it comes well ahead of the first
      // show.
      gtk_widget_set_visual(w->window, visual);
      gtk_widget_set_app_paintable(w->window, TRUE);
    }
  }
  set_window_colour(w->window, opaque);
  gtk_window_set_title(GTK_WINDOW(w->window), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), o.width, o.height);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = o.min_width;
    hints.min_height = o.min_height;
    // Both minimums go in together; a side left at 0 sets no lower bound of its own.
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(w->window), o.decorated);
  gtk_window_set_resizable(GTK_WINDOW(w->window), o.resizable);
  if (o.centered) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  w->overlay = gtk_overlay_new();
  // Added as the overlay's main child, which fills the window; the page windows come on top as
  // overlay children.
  gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(w->view));
  gtk_container_add(GTK_CONTAINER(w->window), w->overlay);
  gtk_widget_show(w->overlay);
  // The handler gets a raw pointer, which stays valid because the map entry made next lives until
  // this very handler erases it.
  g_signal_connect(w->window, "destroy", G_CALLBACK(&Impl::on_window_destroyed), w.get());
  {
    std::lock_guard lock(impl_->windows_mutex);
    // From here on `emit` and `send_channel` can reach the window.
    impl_->windows[o.label] = w;
  }
  // The page may come with or without its leading slash: `settings` and `/settings` give the same
  // address.
  const std::string address = std::string(k_app_origin) + (o.page.starts_with('/') ? "" : "/") + o.page;
  webkit_web_view_load_uri(w->view, address.c_str());
  impl_->choose_default_theme_soon();
  // Showing a window does not show its children, so the view is shown even when the window stays
  // hidden; a later `WindowAction::show` then reveals both.
  gtk_widget_show(GTK_WIDGET(w->view));
  if (o.visible) gtk_widget_show(w->window);
  return {};
}

std::vector<std::string> GtkShell::window_labels() const {
  std::lock_guard lock(impl_->windows_mutex);
  std::vector<std::string> out;
  // The map is sorted, so the labels come in alphabetical order, not in the order the windows were
  // made.
  for (const auto& [label, w] : impl_->windows) out.push_back(label);
  return out;
}

std::expected<void, std::string> GtkShell::window_action(std::string_view label, WindowAction action) {
  auto w = impl_->find(label);
  if (!w) return std::unexpected("there is no window labelled " + std::string(label));
  GtkWindow* win = GTK_WINDOW(w->window);
  switch (action) {
    case WindowAction::close:
      // A request, as if the window's close button was pressed, which a handler may still refuse;
      // `destroy` below asks nobody.
      gtk_window_close(win);
      break;
    case WindowAction::destroy:
      // Runs `on_window_destroyed` before returning, which erases the map entry; the local `w`
      // keeps the record alive until this function ends.
      gtk_widget_destroy(w->window);
      break;
    case WindowAction::minimize:
      gtk_window_iconify(win);
      break;
    case WindowAction::unminimize:
      gtk_window_deiconify(win);
      break;
    case WindowAction::toggle_maximize:
      if (gtk_window_is_maximized(win))
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
      break;
    case WindowAction::show:
      gtk_widget_show(w->window);
      break;
    case WindowAction::focus:
      gtk_window_present(win);
      break;
    case WindowAction::start_dragging: {
      GdkDisplay* display = gtk_widget_get_display(w->window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return std::unexpected("there is no pointer to drag the window with");
      gint x = 0, y = 0;
      // Gives the position on the whole screen, not within the window, which is what the move call
      // expects.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      // Button 1 is the left one: the window manager ends the move when it is released.
      gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
  }
  return {};
}

std::expected<bool, std::string> GtkShell::is_maximized(std::string_view label) const {
  auto w = impl_->find(label);
  if (!w) return std::unexpected("there is no window labelled " + std::string(label));
  return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w->window)));
}

std::expected<bool, std::string> GtkShell::is_visible(std::string_view label) const {
  auto w = impl_->find(label);
  if (!w) return std::unexpected("there is no window labelled " + std::string(label));
  // Reads the widget's own flag, which minimizing does not clear, so a minimized window still
  // counts as visible.
  return static_cast<bool>(gtk_widget_get_visible(w->window));
}

std::expected<std::string, std::string> GtkShell::window_title(std::string_view label) const {
  auto w = impl_->find(label);
  if (!w) return std::unexpected("there is no window labelled " + std::string(label));
  const char* t = gtk_window_get_title(GTK_WINDOW(w->window));
  return std::string(t ? t : "");
}

std::expected<void, std::string> GtkShell::set_background(std::string_view label, Surface surface, std::uint32_t rgba) {
  auto w = impl_->find(label);
  if (!w) return std::unexpected("there is no window labelled " + std::string(label));
  // The window's colour lies behind the web view, so it shows only where the view's own background
  // lets it through.
  if (surface == Surface::window) {
    set_window_colour(w->window, rgba);
  } else {
    const GdkRGBA colour = gdk_colour(rgba);
    webkit_web_view_set_background_color(w->view, &colour);
  }
  return {};
}

// Gives the `GtkWidget` pointer, not a window id of the display system. The caller gets no
// reference, so it ends with the window.
void* GtkShell::native_window(std::string_view label) const {
  auto w = impl_->find(label);
  return w ? static_cast<void*>(w->window) : nullptr;
}

void GtkShell::set_theme(std::optional<Theme> theme) {
  // Set before anything else, so a default still waiting in the main loop does not overwrite the
  // choice, even when that choice is to follow the system.
  impl_->theme_chosen = true;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (theme)
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::dark, nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

Theme GtkShell::theme() const {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = TRUE;
  // Until a theme is chosen or the default has been put on, the answer is dark, the theme about to
  // be applied, not GTK's present setting.
  if (settings && impl_->theme_chosen) g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? Theme::dark : Theme::light;
}

// Returns at once; `done` gets true for the OK button and false for any other response, including
// closing the dialog. With an unknown window label the dialog opens without a parent.
void GtkShell::message_dialog(std::string_view window, MessageDialog d, std::function<void(bool)> done) {
  auto w = impl_->find(window);
  GtkMessageType type = d.kind == "error"     ? GTK_MESSAGE_ERROR
                        : d.kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
  const bool question = !d.cancel_label.empty();
  GtkWidget* dialog =
      gtk_message_dialog_new(w ? GTK_WINDOW(w->window) : nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                             d.title.empty() ? d.message.c_str() : d.title.c_str());
  if (!d.title.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", d.message.c_str());
  if (question) gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.empty() ? "OK" : d.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The callback has to outlive this function, so it sits on the heap. The closure's destroy
  // function below deletes it when the signal is disconnected, which happens as the dialog is
  // destroyed.
  auto* cb = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* f = static_cast<std::function<void(bool)>*>(data);
        (*f)(response == GTK_RESPONSE_OK);
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      cb, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

// `done` gets no value on cancelling or closing, and the list of paths on accepting, even when
// just one file may be chosen.
void GtkShell::open_dialog(std::string_view window, OpenDialog d,
                           std::function<void(std::optional<std::vector<std::string>>)> done) {
  auto w = impl_->find(window);
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      d.title.empty() ? (d.directory ? "Choose a folder" : "Choose a file") : d.title.c_str(),
      w ? GTK_WINDOW(w->window) : nullptr,
      d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "Cancel", GTK_RESPONSE_CANCEL,
      "Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), d.multiple);
  if (!d.default_path.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), d.default_path.c_str());
  auto* cb = new Done(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* f = static_cast<Done*>(data);
        std::optional<std::vector<std::string>> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
          paths.emplace();
          // Both the list and the strings in it belong to the caller: each name is copied and
          // freed in the loop, the list after it.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dlg));
          for (GSList* it = files; it; it = it->next) {
            paths->emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
          }
          g_slist_free(files);
        }
        (*f)(std::move(paths));
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      cb, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void GtkShell::save_dialog(std::string_view window, SaveDialog d,
                           std::function<void(std::optional<std::string>)> done) {
  auto w = impl_->find(window);
  using Done = std::function<void(std::optional<std::string>)>;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(d.title.c_str(), w ? GTK_WINDOW(w->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                  "Cancel", GTK_RESPONSE_CANCEL, "Save", GTK_RESPONSE_ACCEPT, nullptr);
  // GTK asks before accepting the name of an existing file, so `done` gets a path the person has
  // already agreed to replace.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!d.file_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), d.file_name.c_str());
  // The extension comes without its dot: `txt` becomes the pattern `*.txt`. The filter chooses
  // which files are listed; it does not add the extension to the name typed.
  if (!d.extension.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, d.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, ("*." + d.extension).c_str());
    // The chooser takes over the new filter, so it is not released here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  auto* cb = new Done(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* f = static_cast<Done*>(data);
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
          // Null when the choice has no local path; `done` then gets no value, as on cancelling.
          if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
            path = name;
            g_free(name);
          }
        }
        (*f)(std::move(path));
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      cb, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

// One object serves the shell's whole life: the folder of the first call counts, and later ones
// are ignored.
std::shared_ptr<PageViews> GtkShell::page_views(const std::filesystem::path& data_folder) {
  if (impl_->page_views) return impl_->page_views;
  // The functions of the seam hold this plain pointer, so they must not be called once the shell
  // is gone, though others may still share the page views.
  Impl* impl = impl_.get();
  PageViewsSeam seam;
  seam.post = [impl](std::function<void()> work) { impl->post(std::move(work)); };
  seam.on_main_thread = [impl] { return impl->on_main_thread(); };
  seam.main_overlay = [impl]() -> GtkOverlay* {
    // Looked up on each call, since the main window may be made after the page views or close
    // before them.
    auto w = impl->find("main");
    return w ? GTK_OVERLAY(w->overlay) : nullptr;
  };
  seam.main_view = [impl] { return impl->main_view(); };
  impl_->page_views = make_gtk_page_views(std::move(seam), data_folder);
  return impl_->page_views;
}

// Main thread only. The loop ends without closing the windows first, and `run` returns the code;
// before the loop starts, only the code is recorded.
void GtkShell::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop_running) gtk_main_quit();
}

}  // namespace morvik::ide::shell
