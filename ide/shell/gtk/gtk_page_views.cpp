/*
 * Shows preview pages as WebKit views laid over the main window and lets callers drive them with
 * browser protocol commands. Each page is a PageView kept by label and used on the main thread;
 * methods that need it hop there and wait, while a GtkPageHost only posts its command and `carry`
 * answers through the shared `done`. Many answers come later, from WebKit callbacks, load signals
 * or messages of the injected script. Events travel from those signals and messages through
 * `publish` to the listeners that open_host added.
 */
#include "ide/shell/gtk/gtk_page_views.hpp"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <vector>

#include "common/crypto/base64.hpp"
#include "common/json/nlohmann.hpp"

namespace morvik::ide::shell {

namespace {

using cdp::Json;
using namespace std::chrono_literals;

// The page's console and its uncaught errors reach the host through this handler of the page
// window's own content manager.
constexpr char k_console_handler[] = "morvikConsole";

// Runs first in every document: console calls and uncaught errors are told to the host as the
// protocol's remote objects (a value for strings, numbers and booleans, a description for all).
constexpr char k_console_script[] = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.morvikConsole;
  if (!handler) return;
  const post = (message) => { try { handler.postMessage(JSON.stringify(message)); } catch (_) {} };
  const describe = (v) => {
    const type = typeof v;
    if (type === 'string') return { type, value: v, description: v };
    if (type === 'number' || type === 'boolean') return { type, value: v, description: String(v) };
    if (type === 'undefined') return { type, description: 'undefined' };
    if (v instanceof Error) return { type: 'object', subtype: 'error', description: v.stack ? String(v.stack) : String(v) };
    let description;
    try { description = JSON.stringify(v); } catch (_) {}
    if (description === undefined) { try { description = String(v); } catch (_) { description = type; } }
    return { type: type === 'function' ? 'function' : 'object', description };
  };
  for (const name of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[name];
    console[name] = function (...args) {
      post({ kind: 'console', type: name === 'warn' ? 'warning' : name, args: args.map(describe) });
      return original.apply(this, args);
    };
  }
  const uncaught = (reason, prefix) => {
    const text = reason instanceof Error && reason.stack ? String(reason.stack) : String(reason);
    post({ kind: 'exception', description: prefix + text });
  };
  window.addEventListener('error', (e) => uncaught(e.error !== undefined && e.error !== null ? e.error : e.message, ''));
  window.addEventListener('unhandledrejection', (e) => uncaught(e.reason, '(in promise) '));
  // The host answers a pointer or key press only once the page has it, as a browser would.
  for (const type of ['mousedown', 'mouseup', 'keydown', 'keyup'])
    window.addEventListener(type, (e) => { if (e.isTrusted) post({ kind: 'input', type }); }, true);
})();)JS";

// Runs the caller's expression in the page's own world and hands back its value (awaited).
constexpr char k_evaluate_body[] = "return await (0, eval)(expression);";

// Inserts text where the page's focused field has its selection.
constexpr char k_insert_body[] = R"JS(
const el = document.activeElement;
if (document.execCommand && document.execCommand('insertText', false, text)) return true;
if (el && 'value' in el) {
  const start = el.selectionStart ?? el.value.length, end = el.selectionEnd ?? start;
  if (el.setRangeText) el.setRangeText(text, start, end, 'end'); else el.value += text;
  el.dispatchEvent(new InputEvent('input', { bubbles: true, data: text, inputType: 'insertText' }));
}
return true;)JS";

// A page that is not on the screen takes no input events: the same steps are played in the page.
constexpr char k_mouse_body[] = R"JS(
const el = document.elementFromPoint(x, y);
if (!el) return false;
const init = { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, view: window };
if (kind === 'mouseMoved') { el.dispatchEvent(new MouseEvent('mousemove', init)); return true; }
if (kind === 'mousePressed') {
  el.dispatchEvent(new MouseEvent('mousedown', init));
  if (el.focus) el.focus();
  return true;
}
el.dispatchEvent(new MouseEvent('mouseup', init));
el.dispatchEvent(new MouseEvent('click', init));
return true;)JS";

// Plays a whole Enter, press and release, for a page that is off the screen. dispatchEvent returns
// false when the page cancelled the keydown, and then no form is submitted; a TEXTAREA is left out
// because Enter means a new line there. requestSubmit is preferred because it validates and fires
// the submit event, which submit() does not.
constexpr char k_enter_body[] = R"JS(
const el = document.activeElement || document.body;
const init = { key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true };
const going = el.dispatchEvent(new KeyboardEvent('keydown', init));
el.dispatchEvent(new KeyboardEvent('keyup', init));
if (going && el.form && el.tagName !== 'TEXTAREA') el.form.requestSubmit ? el.form.requestSubmit() : el.form.submit();
return true;)JS";

// Wall clock time with its fraction. Page.loadEventFired sends it in seconds as it is; the console
// and exception events multiply it by 1000.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The pointer leads into `object` and lasts only while that is alive and unchanged. A value that
// is not an object gives null, so parameters that failed to parse simply look empty.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A member of the wrong type counts as missing: "12" in quotes gives the fallback.
double number_member(const Json& object, std::string_view key, double fallback = 0) {
  const Json* value = member(object, key);
  return value && value->is_number() ? value->get<double>() : fallback;
}

// Missing, of another type and empty all come back as the empty string, so callers cannot tell
// them apart.
std::string string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Judges the form only: the address must be an absolute URI, so "/index.html" fails for want of a
// scheme. `error` may be null when the caller has its own words for the failure.
bool valid_address(const std::string& address, std::string* error) {
  GError* e = nullptr;
  const bool ok = g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, &e);
  if (!ok && error) *error = e ? e->message : "not a valid URL";
  g_clear_error(&e);
  return ok;
}

// How long an input event may take to reach the page before its command is answered anyway (the
// page may not see it: it landed in a frame of its own, say).
constexpr guint k_input_patience_ms = 1000;

// What the host keeps for one page. Signal handlers hold it as a raw pointer, so close_page has to
// disconnect them before the last shared owner lets go; a pending WebKit call is such an owner and
// can outlive the entry in `views_`.
struct PageView {
  std::string label;
  WebKitWebView* view = nullptr;  // held by the overlay; null once closed
  std::vector<cdp::CdpEvents> listeners;
  // Names already installed; add_binding uses it to connect one handler per name.
  std::set<std::string> bindings;
  // Counts the scripts added by command; the new count serves as the identifier in the answer.
  std::uint64_t scripts = 0;
  // Kept beside WebKit's own setting because mouse positions must be scaled by it.
  double zoom = 1;
  // Navigations and reloads, answered when the next document commits (or the load fails), so that
  // what is asked of the page next reaches the new document.
  std::vector<std::shared_ptr<cdp::CdpDone>> navigations;
  // Input events sent to the page, by the DOM event the page will see, answered when it sees it.
  std::map<std::string, std::deque<std::shared_ptr<cdp::CdpDone>>> inputs;

  void publish(const std::string& method, Json params) {
    for (auto& listener : listeners) listener.send(cdp::CdpEvent{method, params});
  }

  // The list is emptied before the first answer goes out, so a navigation is answered once and one
  // added meanwhile waits for its own document. A single commit answers all that wait: if a second
  // navigation cancels the first, both are settled by the second one's document.
  void answer_navigations(const Json& answer) {
    for (auto& done : std::exchange(navigations, {})) done->result(answer.dump());
  }

  // Answers the oldest command waiting for this DOM event, in the order the events were sent. An
  // event nobody waits for, such as the user's own click, is ignored.
  void input_seen(const std::string& type) {
    auto found = inputs.find(type);
    if (found == inputs.end() || found->second.empty()) return;
    found->second.front()->result("{}");
    found->second.pop_front();
  }
};

// The data of one timeout. The page is held weakly, so a closed page is not kept for the timer's
// sake, while `done` is held fully and can be answered even after the page has gone.
struct InputWait {
  std::weak_ptr<PageView> page;
  std::string type;
  std::shared_ptr<cdp::CdpDone> done;
};

gboolean on_input_late(gpointer data) {
  // Takes ownership, so the data is freed on return. The timer must therefore run once only, which
  // G_SOURCE_REMOVE sees to.
  std::unique_ptr<InputWait> wait(static_cast<InputWait*>(data));
  if (auto page = wait->page.lock()) {
    auto& waiting = page->inputs[wait->type];
    // The command leaves the queue here; otherwise the next event of this type would be credited
    // to it instead of to a newer command. It is found by identity, since several commands of one
    // type can wait together.
    if (const auto found = std::ranges::find(waiting, wait->done); found != waiting.end()) waiting.erase(found);
  }
  wait->done->result("{}");
  return G_SOURCE_REMOVE;
}

// Answers `done` when the page sees its DOM event `type`, or after a second at the latest.
void await_input(const std::shared_ptr<PageView>& page, std::string type, const std::shared_ptr<cdp::CdpDone>& done) {
  // Callers do this before they send the event, so the command is already queued when the page
  // reports.
  page->inputs[type].push_back(done);
  g_timeout_add(k_input_patience_ms, &on_input_late, new InputWait{page, std::move(type), done});
}

// One command waiting for WebKit's answer.
struct Pending {
  // Settled by the callback that receives this object, on failure as well as on success.
  std::shared_ptr<cdp::CdpDone> done;
  // Set only for a screenshot that asked for an area.
  std::optional<Json> clip;
  // Keeps the PageView object, though not its widget, until WebKit has answered.
  std::shared_ptr<PageView> page;
};

// Shaped like the answer to Runtime.evaluate when the expression throws. on_console_message uses
// it too, taking `result` out to get the parameters of an exception event.
Json exception_answer(const std::string& description) {
  Json exception = Json::object();
  exception["type"] = "object";
  exception["subtype"] = "error";
  exception["description"] = description;
  Json details = Json::object();
  details["text"] = "Uncaught";
  details["exception"] = std::move(exception);
  Json answer = Json::object();
  answer["result"] = Json::object({{"type", "object"}, {"subtype", "error"}});
  answer["exceptionDetails"] = std::move(details);
  return answer;
}

// The protocol's remote object of a value that came back from the page.
Json remote_object(JSCValue* value) {
  Json result = Json::object();
  // Undefined has no JSON form, so it is answered by its type alone.
  if (jsc_value_is_undefined(value)) {
    result["type"] = "undefined";
    return result;
  }
  if (jsc_value_is_string(value))
    result["type"] = "string";
  else if (jsc_value_is_number(value))
    result["type"] = "number";
  else if (jsc_value_is_boolean(value))
    result["type"] = "boolean";
  else if (jsc_value_is_function(value))
    result["type"] = "function";
  else
    result["type"] = "object";
  // Null is none of the types tested above and so came out as "object". The full answer is type
  // "object", subtype "null" and value null.
  if (jsc_value_is_null(value)) result["subtype"] = "null";
  // A value that cannot be written as JSON, such as a function, gets no `value` member. The text
  // belongs to the caller and is freed once parsed.
  if (char* text = jsc_value_to_json(value, 0)) {
    auto parsed = json::parse_ordered(text);
    g_free(text);
    if (parsed) result["value"] = std::move(*parsed);
  }
  return result;
}

// Receives the result of each call_in_page, not just of Runtime.evaluate: an insert or a played
// click is therefore answered with the remote object of what its script returned.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // A script that threw or whose promise was rejected is still a `result` in the protocol, with
    // the failure in `exceptionDetails`; `error` is not used for it.
    pending->done->result(exception_answer(error ? error->message : "the script failed").dump());
    g_clear_error(&error);
    return;
  }
  Json answer = Json::object();
  answer["result"] = remote_object(value);
  g_object_unref(value);
  pending->done->result(answer.dump());
}

// Cairo hands the PNG over in pieces, so each one is added to the string behind `closure`.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Turns the finished snapshot into a base64 PNG, cut to the clip if there is one. The surface
// belongs to this function, so each way out after this point has to destroy it.
void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    pending->done->error(std::string("the page could not be pictured (") + (error ? error->message : "no picture") +
                         ")");
    g_clear_error(&error);
    return;
  }
  const int full_width = cairo_image_surface_get_width(surface);
  const int full_height = cairo_image_surface_get_height(surface);
  // The clip is the page's own to ask for: it is kept inside the picture.
  int x = 0, y = 0, width = full_width, height = full_height;
  if (pending->clip) {
    // The limits are applied while the number is still a double, because converting one outside
    // the range of int is undefined. NaN and infinity become the lower limit.
    const auto clamp = [](double v, int low, int high) {
      if (!std::isfinite(v)) return low;
      return static_cast<int>(std::clamp(std::floor(v), static_cast<double>(low), static_cast<double>(high)));
    };
    // The corner comes first because the room left for the size depends on it. In a picture 800
    // wide, x = 700.5 and width = 200 give x = 700 and a width of 100, all that is left to the
    // right.
    x = clamp(number_member(*pending->clip, "x"), 0, full_width);
    y = clamp(number_member(*pending->clip, "y"), 0, full_height);
    width = clamp(std::ceil(number_member(*pending->clip, "width")), 0, full_width - x);
    height = clamp(std::ceil(number_member(*pending->clip, "height")), 0, full_height - y);
  }
  // Reached when the clip starts at or beyond the right or bottom edge, or when its width or
  // height is missing, zero or negative.
  if (width <= 0 || height <= 0) {
    cairo_surface_destroy(surface);
    pending->done->error("the area to picture lies outside the page");
    return;
  }
  cairo_surface_t* cut = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(cut);
  // The negative offset moves the clip's corner to the corner of the new surface, and what falls
  // outside is dropped.
  cairo_set_source_surface(cr, surface, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  // Also catches a failure in the steps before it: cairo keeps an error in the surface and reports
  // it here.
  const auto written = cairo_surface_write_to_png_stream(cut, &append_png, &png);
  cairo_surface_destroy(cut);
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    pending->done->error(std::string("the picture could not be written (") + cairo_status_to_string(written) + ")");
    return;
  }
  Json answer = Json::object();
  answer["data"] = crypto::base64_encode(png);
  pending->done->result(answer.dump());
}

// Sorts what the injected console script posts: an input report settles a waiting command, while
// console calls and exceptions become protocol events. Text that is not a JSON object, and kinds
// not named here, are dropped after the reply.
gboolean on_console_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* page = static_cast<PageView*>(data);
  char* raw = jsc_value_to_string(value);
  const Json message = json::parse_ordered(raw ? raw : "").value_or(nullptr);
  g_free(raw);
  // The page's postMessage returns a promise, so a reply is due even though the script ignores it.
  // It is sent before the message is examined, which lets the paths below return freely.
  webkit_script_message_reply_return_value(reply, jsc_value_new_null(jsc_value_get_context(value)));
  if (!message.is_object()) return TRUE;
  if (string_member(message, "kind") == "input") {
    page->input_seen(string_member(message, "type"));
  } else if (string_member(message, "kind") == "console") {
    Json params = Json::object();
    params["type"] = string_member(message, "type");
    const Json* args = member(message, "args");
    params["args"] = args && args->is_array() ? *args : Json::array();
    params["executionContextId"] = 1;
    params["timestamp"] = now_seconds() * 1000;
    page->publish("Runtime.consoleAPICalled", std::move(params));
  } else if (string_member(message, "kind") == "exception") {
    Json params = exception_answer(string_member(message, "description"));
    // The event carries `exceptionDetails` only; `result` belongs to an evaluate answer.
    params.erase("result");
    params["timestamp"] = now_seconds() * 1000;
    page->publish("Runtime.exceptionThrown", std::move(params));
  }
  return TRUE;
}

// The data behind one binding's message handler. `page` is a plain pointer, so close_page
// disconnects the handler and deletes this before the page goes.
struct Binding {
  PageView* page;
  std::string name;
};

// Reports a call of a bound function with the name it was bound under. The payload arrives as text
// because the injected function applies String() to it; the copy is made before `raw` is freed.
gboolean on_binding_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  char* raw = jsc_value_to_string(value);
  Json params = Json::object();
  params["name"] = binding->name;
  params["payload"] = std::string(raw ? raw : "");
  params["executionContextId"] = 1;
  g_free(raw);
  webkit_script_message_reply_return_value(reply, jsc_value_new_null(jsc_value_get_context(value)));
  binding->page->publish("Runtime.bindingCalled", std::move(params));
  return TRUE;
}

// A navigation that failed is still a `result`, marked by `errorText`. Closing the page uses the
// same form for the navigations still waiting.
Json navigated(std::optional<std::string> error = std::nullopt) {
  Json answer = Json::object();
  answer["frameId"] = "main";
  if (error) answer["errorText"] = *error;
  return answer;
}

// The commit settles navigations, but the document may still be loading then. A caller that needs
// the loaded page waits for Page.loadEventFired, sent when the load has finished.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* page = static_cast<PageView*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) page->answer_navigations(navigated());
  if (event != WEBKIT_LOAD_FINISHED) return;
  Json params = Json::object();
  params["timestamp"] = now_seconds();
  page->publish("Page.loadEventFired", std::move(params));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  // A load cut short by a newer one: the newer one answers.
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  // Returning FALSE afterwards leaves WebKit to show its own error page.
  static_cast<PageView*>(data)->answer_navigations(navigated(error ? error->message : "the page did not load"));
  return FALSE;
}

// Applies to documents loaded from now on, not to the present one, and only to the top frame, so
// frames inside a page get neither console reports nor bindings. The manager keeps its own
// reference to the script.
void add_document_script(WebKitWebView* view, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// Calls `body` as an async function of the page with the named string and number arguments.
void call_in_page(WebKitWebView* view, const char* body, GVariant* arguments, Pending* pending) {
  // `pending` now belongs to on_evaluated, which deletes it. The null world name means the page's
  // own world, where its globals are visible, and -1 says the body ends at its null character.
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, &on_evaluated,
                                                 pending);
}

// The builder takes over the floating values, and the returned dictionary is floating too, for the
// WebKit call to take. Callers therefore release nothing.
GVariant* arguments_of(std::initializer_list<std::pair<const char*, GVariant*>> members) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [name, value] : members) g_variant_builder_add(&builder, "{sv}", name, value);
  return g_variant_builder_end(&builder);
}

// A real input event on the page window, as the display server would deliver it.
void send_event(WebKitWebView* view, GdkEvent* event) {
  // Takes ownership of `event`: it is dispatched at once and then freed, together with the window
  // reference it holds. Callers must not touch it afterwards. A device is set because input events
  // are expected to name the one they came from.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  GdkDevice* device = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE ? gdk_seat_get_keyboard(seat)
                                                                                     : gdk_seat_get_pointer(seat);
  if (device) gdk_event_set_device(event, device);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// `x` and `y` are widget pixels with the zoom already applied. The view must have its window,
// which `carry` makes sure of by coming here only when the view is mapped.
void send_mouse(WebKitWebView* view, const std::string& type, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  GdkEvent* event = nullptr;
  if (type == "mouseMoved") {
    event = gdk_event_new(GDK_MOTION_NOTIFY);
    // Freeing the event drops a reference to its window, so it needs one of its own here.
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.x = x;
    event->motion.y = y;
    event->motion.x_root = root_x;
    event->motion.y_root = root_y;
    event->motion.time = GDK_CURRENT_TIME;
  } else {
    // Other type names were refused in `carry`, so whatever is not a press is a release.
    event = gdk_event_new(type == "mousePressed" ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    event->button.button = 1;
    // The state describes the buttons as they were just before the event: none for a press, the
    // first button held for a release.
    event->button.state = type == "mousePressed" ? 0 : GDK_BUTTON1_MASK;
    event->button.time = GDK_CURRENT_TIME;
  }
  send_event(view, event);
}

void send_enter(WebKitWebView* view, bool press) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.keyval = GDK_KEY_Return;
  event->key.time = GDK_CURRENT_TIME;
  // The hardware keycode depends on the keyboard layout in use, so the first key that yields
  // Return is looked up. If there is none, the code keeps its initial zero and only the key value
  // identifies the key.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(view))),
                                        GDK_KEY_Return, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  send_event(view, event);
}

// Where a page window lies over the main window, kept on the clip that holds it: the overlay asks
// for it each time it lays out its children, and gets exactly this rectangle (a size request would
// only be a least size, which the overlay widens to its own edges). The clip is a window of its own
// the size of the part in view; the page inside it keeps its box's size, placed where the box lies,
// so a page partly in view is cut at the clip's edges as the interface around it is, never laid out
// again at the size of the part that shows.
constexpr char k_placed_key[] = "morvik-page-placed";

struct Placed {
  // The size before the first place_page. As it is not empty, a page made visible before it was
  // placed shows as one pixel in the overlay's corner.
  GdkRectangle shown{0, 0, 1, 1};
  bool wanted = false;  // shown by set_page_visible; on the screen only while `shown` is not empty
};

// Creates the record on first use and ties it to the widget, which deletes it when it goes. The
// reference is good only that long. Having the record is also what marks a widget as a page clip
// for on_child_position.
Placed& placed_of(GtkWidget* widget) {
  auto* placed = static_cast<Placed*>(g_object_get_data(G_OBJECT(widget), k_placed_key));
  if (!placed) {
    placed = new Placed;
    g_object_set_data_full(G_OBJECT(widget), k_placed_key, placed, [](gpointer p) { delete static_cast<Placed*>(p); });
  }
  return *placed;
}

gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  const auto* placed = static_cast<const Placed*>(g_object_get_data(G_OBJECT(widget), k_placed_key));
  // A child without the record is not a page; FALSE leaves its position to the overlay's own
  // rules.
  if (!placed) return FALSE;
  gtk_widget_get_preferred_size(widget, nullptr, nullptr);  // asked before any allocation, as GTK wants
  *allocation = placed->shown;
  return TRUE;
}

// The overlay lays every page window out where it was placed.
void place_pages_exactly(GtkOverlay* overlay) {
  // On the overlay the same key holds a mere flag that the signal is connected, so later pages do
  // not connect it again. It is no `Placed`, and placed_of must not be called on the overlay.
  if (g_object_get_data(G_OBJECT(overlay), k_placed_key)) return;
  g_object_set_data(G_OBJECT(overlay), k_placed_key, GINT_TO_POINTER(1));
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(&on_child_position), nullptr);
}

// Whole pixels inside `r`: its edges rounded inwards, so the page window never takes a pixel more.
GdkRectangle inner_pixels(const PageRect& r) {
  // Keeps NaN and infinity out and limits the rest to a million either way, so the conversions to
  // int below stay in range.
  const auto finite = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0.0; };
  // The thousandth absorbs rounding noise: 10.0004 stays 10 and does not jump to 11. With x = 10.4
  // and width = 99.8 the left edge becomes 11 and the right edge, at 110.2, becomes 110, so the
  // width is 99.
  const double left = std::ceil(finite(r.x) - 1e-3), top = std::ceil(finite(r.y) - 1e-3);
  const double right = std::floor(finite(r.x) + std::max(0.0, finite(r.width)) + 1e-3);
  const double bottom = std::floor(finite(r.y) + std::max(0.0, finite(r.height)) + 1e-3);
  return GdkRectangle{static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::max(0.0, right - left)),
                      static_cast<int>(std::max(0.0, bottom - top))};
}

// A page window's clip: a fixed container with a window of its own, which cuts its child at its edges.
GtkWidget* new_clip(GtkWidget* view) {
  GtkWidget* clip = gtk_fixed_new();
  // A GtkFixed has no window by default and would not cut its child. This has to be set before the
  // widget is realized.
  gtk_widget_set_has_window(clip, TRUE);
  gtk_fixed_put(GTK_FIXED(clip), view, 0, 0);
  // Only the view is shown here. The clip stays hidden until apply_placement shows it, and the
  // view with it.
  gtk_widget_show(view);
  return clip;
}

// Relies on new_clip having made the view a direct child of its clip, and on a view that is not
// closed yet.
GtkWidget* clip_of(WebKitWebView* view) { return gtk_widget_get_parent(GTK_WIDGET(view)); }

// The page window on the screen or off it, as it is wanted and where it was placed.
void apply_placement(GtkWidget* widget) {
  const Placed& placed = placed_of(widget);
  if (placed.wanted && placed.shown.width > 0 && placed.shown.height > 0) {
    gtk_widget_show(widget);
    // Showing a widget that is already visible changes nothing, so the resize is what makes the
    // overlay ask for the new rectangle.
    gtk_widget_queue_resize(widget);
  } else {
    gtk_widget_hide(widget);
  }
}

// Owns the pages, their bindings and the web context they share. It must be held by a shared_ptr,
// because work posted to the main thread keeps the object alive through shared_from_this.
class GtkPageViews final : public PageViews, public std::enable_shared_from_this<GtkPageViews> {
 public:
  GtkPageViews(PageViewsSeam seam, std::filesystem::path folder) : seam_(std::move(seam)), folder_(std::move(folder)) {}

  std::expected<void, std::string> make_page(const std::string& label, const std::string& address) override {
    return on_main([=, this]() -> std::expected<void, std::string> {
      std::string error;
      if (!valid_address(address, &error)) return std::unexpected(error);
      // A label in use keeps its view, listeners, bindings and placement, and merely loads the new
      // address.
      if (auto found = views_.find(label); found != views_.end()) {
        webkit_web_view_load_uri(found->second->view, address.c_str());
        return {};
      }
      GtkOverlay* overlay = seam_.main_overlay();
      if (!overlay) return std::unexpected(std::string("the IDE's window is gone"));
      auto page = std::make_shared<PageView>();
      page->label = label;
      WebKitUserContentManager* ucm = webkit_user_content_manager_new();
      // Connected before the handler is registered, so no message can arrive without a receiver.
      g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + k_console_handler).c_str(),
                       G_CALLBACK(&on_console_message), page.get());
      webkit_user_content_manager_register_script_message_handler_with_reply(ucm, k_console_handler, nullptr);
      WebKitSettings* settings = webkit_settings_new();
      webkit_settings_set_enable_developer_extras(settings, g_getenv("MORVIK_IDE_DEVTOOLS") != nullptr);
      // Drawn by the view itself, so the clip around it cuts what it draws.
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      page->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "user-content-manager",
                                                ucm, "settings", settings, nullptr));
      g_object_unref(settings);
      g_object_unref(ucm);
      // Must come before the first load, or the first document would run without console and input
      // reports.
      add_document_script(page->view, k_console_script);
      g_signal_connect(page->view, "load-changed", G_CALLBACK(&on_load_changed), page.get());
      g_signal_connect(page->view, "load-failed", G_CALLBACK(&on_load_failed), page.get());
      GtkWidget* widget = new_clip(GTK_WIDGET(page->view));
      // Called for its side effect: the record marks the clip before the overlay first lays it
      // out.
      placed_of(widget);
      place_pages_exactly(overlay);
      gtk_overlay_add_overlay(overlay, widget);
      webkit_web_view_load_uri(page->view, address.c_str());
      // Moving the shared_ptr leaves the PageView where it is, so the raw pointers given to the
      // signals above stay good.
      views_[label] = std::move(page);
      return {};
    });
  }

  std::expected<void, std::string> place_page(const std::string& label, const PageRect& box,
                                              const PageRect& shown) override {
    // `box` is where the whole page lies and `shown` the part in view. With a box from 100 to 500
    // and a shown part from 200 to 500, the clip starts at 200 and the view sits at 100 - 200 =
    // -100 inside it, so its first 100 pixels are cut off.
    return with_view(label, [=](PageView& page) -> std::expected<void, std::string> {
      GtkWidget* widget = clip_of(page.view);
      GdkRectangle within{};
      const GdkRectangle whole = inner_pixels(box), part = inner_pixels(shown);
      // No overlap becomes an empty rectangle, which makes apply_placement hide the page while its
      // wish to be visible is kept.
      if (!gdk_rectangle_intersect(&whole, &part, &within)) within = GdkRectangle{whole.x, whole.y, 0, 0};
      gtk_widget_set_size_request(GTK_WIDGET(page.view), std::max(1, whole.width), std::max(1, whole.height));
      gtk_fixed_move(GTK_FIXED(widget), GTK_WIDGET(page.view), whole.x - within.x, whole.y - within.y);
      placed_of(widget).shown = within;
      apply_placement(widget);
      return {};
    });
  }

  std::expected<void, std::string> zoom_page(const std::string& label, double factor) override {
    return with_view(label, [=](PageView& page) -> std::expected<void, std::string> {
      if (!std::isfinite(factor) || factor <= 0) return std::unexpected(std::string("a zoom factor must be above 0"));
      // `carry` needs the factor to turn page coordinates into widget pixels.
      page.zoom = factor;
      webkit_web_view_set_zoom_level(page.view, factor);
      return {};
    });
  }

  std::expected<void, std::string> set_page_visible(const std::string& label, bool visible) override {
    return with_view(label, [=](PageView& page) -> std::expected<void, std::string> {
      // Records the wish even if nothing can show yet: a page with an empty placement appears when
      // place_page next gives it an area.
      placed_of(clip_of(page.view)).wanted = visible;
      apply_placement(clip_of(page.view));
      return {};
    });
  }

  std::expected<void, std::string> focus_main_window() override {
    return on_main([this]() -> std::expected<void, std::string> {
      if (WebKitWebView* main = seam_.main_view()) gtk_widget_grab_focus(GTK_WIDGET(main));
      return {};
    });
  }

  std::expected<void, std::string> close_page(const std::string& label) override {
    return on_main([=, this]() -> std::expected<void, std::string> {
      auto found = views_.find(label);
      if (found == views_.end()) return std::unexpected(gone(label));
      // The local owner keeps the page alive to the end of the work, while erasing the entry makes
      // later commands find it gone.
      auto page = std::move(found->second);
      views_.erase(found);
      page->listeners.clear();  // the page's event channels end with their other holders
      // No load signal will come once the handlers are disconnected, so the waiting navigations
      // are answered here. Waiting inputs are left to their timers.
      page->answer_navigations(navigated("the preview page was closed"));
      g_signal_handlers_disconnect_by_data(page->view, page.get());
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(page->view), page.get());
      // The handlers go first, then their data, and all of it while the view still exists to name
      // its content manager.
      for (Binding* binding : bindings_[page.get()]) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(page->view), binding);
        delete binding;
      }
      bindings_.erase(page.get());
      gtk_widget_destroy(clip_of(page->view));
      // Calls still pending may hold this PageView, and the view inside it has just been destroyed
      // with its clip.
      page->view = nullptr;
      return {};
    });
  }

  std::expected<void, std::string> navigate_page(const std::string& label, const std::string& address) override {
    std::string error;
    if (!valid_address(address, &error)) return std::unexpected(error);
    // Starts the load and returns without waiting for the document, unlike the Page.navigate
    // command, which is answered at the commit.
    return with_view(label, [=](PageView& page) -> std::expected<void, std::string> {
      webkit_web_view_load_uri(page.view, address.c_str());
      return {};
    });
  }

  std::expected<std::shared_ptr<cdp::CdpHost>, std::string> open_host(const std::string& label,
                                                                      cdp::CdpEvents events) override;

  // Carries one protocol command to the page of `label` (main thread).
  void carry(const std::string& label, const std::string& method, const std::string& params_text,
             const std::shared_ptr<cdp::CdpDone>& done);

  void post(std::function<void()> work) { seam_.post(std::move(work)); }

 private:
  static std::string gone(const std::string& label) { return "the preview page " + label + " is gone"; }

  template <class Work>
  auto on_main(Work work) -> decltype(work()) {
    using Answer = decltype(work());
    // Posting and waiting on the main thread would block the very loop that has to run the work.
    if (seam_.on_main_thread()) return work();
    // Shared, because the work may run after the caller has given up waiting and must still find a
    // promise to fill.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    // `keep` holds this object until the job has run. The work is copied in, so it must own its
    // values and not refer to the caller's locals.
    seam_.post([promise, work, keep = shared_from_this()]() mutable { promise->set_value(work()); });
    // Giving up does not withdraw the job: after this error the work may still be carried out.
    if (answer.wait_for(10s) != std::future_status::ready)
      return Answer(std::unexpected(std::string("the window did not answer within 10 seconds")));
    return answer.get();
  }

  template <class Work>
  std::expected<void, std::string> with_view(const std::string& label, Work work) {
    // The lookup happens inside the job because `views_` belongs to the main thread. The page
    // reference given to `work` is meant for that call only.
    return on_main([=, this]() -> std::expected<void, std::string> {
      auto found = views_.find(label);
      if (found == views_.end()) return std::unexpected(gone(label));
      return work(*found->second);
    });
  }

  WebKitWebContext* context() {
    // Made when the first page needs it and shared by the later ones, so they have cookies and
    // storage in common, kept under `folder_`.
    if (!context_) {
      const std::string data = folder_.string();
      const std::string cache = (folder_ / "cache").string();
      WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
          "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
      context_ = webkit_web_context_new_with_website_data_manager(manager);
      g_object_unref(manager);
      // This model turns WebKit's resource caching off.
      webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }
    return context_;
  }

  void add_binding(PageView& page, const std::string& name) {
    // A name bound before is done already; a second handler would report each call twice.
    if (!page.bindings.insert(name).second) return;
    auto* binding = new Binding{&page, name};
    bindings_[&page].push_back(binding);
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(page.view);
    g_signal_connect(ucm, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(&on_binding_message),
                     binding);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, name.c_str(), nullptr);
    // Written as JSON, the name is a proper script string whatever quotes or backslashes it holds.
    const std::string quoted = Json(name).dump();
    const std::string script = "window[" + quoted + "] = (payload) => { window.webkit.messageHandlers[" + quoted +
                               "].postMessage(String(payload)); };";
    // The document script covers the pages to come and the evaluation below covers the one already
    // loaded.
    add_document_script(page.view, script);
    webkit_web_view_evaluate_javascript(page.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  PageViewsSeam seam_;
  std::filesystem::path folder_;
  WebKitWebContext* context_ = nullptr;
  // Main thread only.
  std::map<std::string, std::shared_ptr<PageView>> views_;
  // Owns the Binding objects until close_page deletes them.
  std::map<PageView*, std::vector<Binding*>> bindings_;
};

// Lets a caller send commands to one page from another thread. It holds the views weakly, so a
// host that is kept does not keep them. The page is looked up by label each time: if it was closed
// and made again under the same label, commands reach the new page, but the old listener gets no
// events from it.
class GtkPageHost final : public cdp::CdpHost {
 public:
  GtkPageHost(std::weak_ptr<GtkPageViews> views, std::string label)
      : views_(std::move(views)), label_(std::move(label)) {}
  void call(std::string method, std::string params_json, cdp::CdpDone done) override {
    auto views = views_.lock();
    if (!views) {
      done.error("the preview page is gone (the window has closed)");
      return;
    }
    // A job the main loop never runs drops `done` with it: the caller learns the page is gone.
    auto shared = std::make_shared<cdp::CdpDone>(std::move(done));
    // std::function needs a copyable target, hence the shared `done`. The strong `views` in the
    // capture keeps the object until the command has been carried.
    views->post([views, label = label_, method = std::move(method), params = std::move(params_json), shared] {
      views->carry(label, method, params, shared);
    });
  }

 private:
  std::weak_ptr<GtkPageViews> views_;
  std::string label_;
};

std::expected<std::shared_ptr<cdp::CdpHost>, std::string> GtkPageViews::open_host(const std::string& label,
                                                                                  cdp::CdpEvents events) {
  // The listener is added, not replaced, so several hosts of one page each receive its events.
  auto opened = with_view(label, [events](PageView& page) -> std::expected<void, std::string> {
    page.listeners.push_back(events);
    return {};
  });
  if (!opened) return std::unexpected("the preview page could not be reached: " + opened.error());
  return std::make_shared<GtkPageHost>(weak_from_this(), label);
}

// Each branch either answers `done` here or hands it on to a callback, a navigation list or an
// input queue that will.
void GtkPageViews::carry(const std::string& label, const std::string& method, const std::string& params_text,
                         const std::shared_ptr<cdp::CdpDone>& done) {
  const auto found = views_.find(label);
  if (found == views_.end()) {
    done->error("the preview page is gone (" + gone(label) + ")");
    return;
  }
  PageView& page = *found->second;
  WebKitWebView* view = page.view;
  // Text that is not JSON becomes null, and the member helpers then treat each parameter as
  // missing.
  const Json params = json::parse_ordered(params_text).value_or(nullptr);
  // Allocates what the WebKit callback will take over and delete; it is to be passed to exactly
  // one call.
  const auto pending = [&](std::optional<Json> clip = std::nullopt) {
    return new Pending{done, std::move(clip), found->second};
  };
  // Nothing to switch on: events are published to the listeners whether or not their domain was
  // enabled.
  if (method == "Page.enable" || method == "Runtime.enable" || method == "DOM.enable" || method == "CSS.enable" ||
      method == "Network.enable") {
    done->result("{}");
  } else if (method == "Emulation.setDeviceMetricsOverride") {
    // A page window's width and zoom are what it lays out at; the frame is sized by placing it.
    done->result("{}");
  } else if (method == "Runtime.addBinding") {
    const std::string name = string_member(params, "name");
    if (name.empty()) return done->error("a binding needs a name");
    add_binding(page, name);
    done->result("{}");
  } else if (method == "Page.addScriptToEvaluateOnNewDocument") {
    add_document_script(view, string_member(params, "source"));
    Json answer = Json::object();
    answer["identifier"] = std::to_string(++page.scripts);
    done->result(answer.dump());
  } else if (method == "Runtime.evaluate") {
    // The expression travels as an argument and not as part of the script's source, so it needs no
    // quoting.
    call_in_page(view, k_evaluate_body,
                 arguments_of({{"expression", g_variant_new_string(string_member(params, "expression").c_str())}}),
                 pending());
  } else if (method == "Page.navigate") {
    const std::string address = string_member(params, "url");
    if (!valid_address(address, nullptr)) return done->result(navigated("Cannot navigate to invalid URL").dump());
    // Listed before the load starts, so its signals find the command waiting.
    page.navigations.push_back(done);
    webkit_web_view_load_uri(view, address.c_str());
  } else if (method == "Page.reload") {
    page.navigations.push_back(done);
    webkit_web_view_reload(view);
  } else if (method == "Page.captureScreenshot") {
    const Json* clip = member(params, "clip");
    // A clip may reach below the part in view, so the whole document is pictured and on_snapshot
    // cuts it.
    const bool whole = clip && clip->is_object();
    webkit_web_view_get_snapshot(view, whole ? WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT : WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &on_snapshot,
                                 pending(whole ? std::optional<Json>(*clip) : std::nullopt));
  } else if (method == "Input.dispatchMouseEvent") {
    const std::string type = string_member(params, "type");
    // Page coordinates become widget pixels: at zoom 0.5, x = 200 lands at 100. The script for an
    // unmapped page gets the unscaled numbers, because elementFromPoint counts in page units.
    const double x = number_member(params, "x") * page.zoom, y = number_member(params, "y") * page.zoom;
    if (type != "mouseMoved" && type != "mousePressed" && type != "mouseReleased")
      return done->error("the preview page refused " + method + " (no mouse event " + type + ")");
    if (gtk_widget_get_mapped(GTK_WIDGET(view))) {
      // The injected script reports presses and releases but no moves, so waiting for one would
      // only run into the timeout.
      if (type == "mouseMoved")
        done->result("{}");
      else
        await_input(found->second, type == "mousePressed" ? "mousedown" : "mouseup", done);
      send_mouse(view, type, x, y);
    } else {
      call_in_page(view, k_mouse_body,
                   arguments_of({{"kind", g_variant_new_string(type.c_str())},
                                 {"x", g_variant_new_double(number_member(params, "x"))},
                                 {"y", g_variant_new_double(number_member(params, "y"))}}),
                   pending());
    }
  } else if (method == "Input.insertText") {
    call_in_page(view, k_insert_body,
                 arguments_of({{"text", g_variant_new_string(string_member(params, "text").c_str())}}), pending());
  } else if (method == "Input.dispatchKeyEvent") {
    if (string_member(params, "key") != "Enter")
      return done->error("the preview page refused " + method + " (only Enter is carried)");
    const bool down = string_member(params, "type") == "keyDown";
    if (gtk_widget_get_mapped(GTK_WIDGET(view))) {
      // GTK passes key events to the focused widget, so without this Enter could go elsewhere in
      // the window.
      gtk_widget_grab_focus(GTK_WIDGET(view));
      await_input(found->second, down ? "keydown" : "keyup", done);
      send_enter(view, down);
    } else if (down) {
      // This script plays the release as well, so the keyUp command that follows has nothing left
      // to do and is just answered.
      call_in_page(view, k_enter_body, nullptr, pending());
    } else {
      done->result("{}");
    }
  } else {
    done->error("the preview page refused " + method + " (this browser does not carry it)");
  }
}

}  // namespace

std::shared_ptr<PageViews> make_gtk_page_views(PageViewsSeam seam, std::filesystem::path data_folder) {
  return std::make_shared<GtkPageViews>(std::move(seam), std::move(data_folder));
}

}  // namespace morvik::ide::shell
