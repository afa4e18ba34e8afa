/*
 * Matches the call's full name against a chain of literals: the first match handles the call and
 * returns, and a name that matches none is rejected at the end. Arguments are read leniently, so a
 * missing one, or one of the wrong type, turns into an empty string or false instead of an error.
 * Window, theme and fact commands answer before `handle` returns; dialogs answer from their
 * callback and the opener from a thread, each holding its own copy of the responder.
 */
#include "ide/shell/plugins.hpp"

#include <nlohmann/json.hpp>
#include <thread>

#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "ide/context/capabilities.hpp"
#include "ide/shell/opener.hpp"

namespace morvik::ide::shell {
namespace {

using Json = nlohmann::ordered_json;

// A missing key, a null and a number all read as "", so callers cannot tell them from an empty
// string.
std::string text_of(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  return value && value->is_string() ? std::string(value->string()) : std::string();
}

// Only a JSON `true` counts; 1 and "true" both read as false.
bool flag_of(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  return value && value->kind == json::Kind::boolean && value->boolean_value;
}

void answer(const Responder& r, const Json& value) { r.resolve_json(value.dump()); }

void answer_void(const Responder& r, const std::expected<void, std::string>& result) {
  if (result)
    r.resolve_json("null");
  else
    r.reject(result.error());
}

}  // namespace

Plugins::Plugins(Shell& shell, PluginFacts facts, PageEmit page_emit)
    : shell_(shell), facts_(std::move(facts)), page_emit_(std::move(page_emit)) {}

void Plugins::handle(InvokeRequest request) {
  // `r` refers into `request`, which ends with this call, so work that may answer later captures a
  // copy of it.
  const Responder& r = request.responder;
  // Arguments that are not a JSON object count as none.
  const auto document = json::parse(request.args_json, json::Keys::last_wins);
  // Text that does not parse leaves `args` on this empty value, where the lookups below find
  // nothing and fall back to their defaults.
  const json::Value none;
  const json::Value& args = document ? document->root() : none;
  const std::string& key = request.name;
  const std::string& window = request.window;

  auto window_action = [&](WindowAction a) { answer_void(r, shell_.window_action(window, a)); };

  if (key == "plugin:app|version") return answer(r, facts_.version);
  if (key == "plugin:app|name") return answer(r, facts_.name);
  if (key == "plugin:app|identifier") return answer(r, facts_.identifier);
  if (key == "plugin:app|shell_version") return answer(r, facts_.shell_version);
  if (key == "plugin:app|supports_multiple_windows") return answer(r, true);
  if (key == "plugin:app|bundle_type") return answer(r, nullptr);

  // Nothing is registered here: the shell's `emit` hands events to every window, whether or not
  // its page listens.
  if (key == "plugin:event|listen" || key == "plugin:event|unlisten") return answer(r, nullptr);
  if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    const std::string name = text_of(args, "event");
    const json::Value* payload = args.find("payload");
    // An event sent without a payload carries JSON null; otherwise the parsed value is written out
    // again as text.
    std::string text = "null";
    if (payload) {
      json::Writer w;
      w.value(*payload);
      text = w.take();
    }
    // An empty `page_emit_` refuses the event just as a refused name does; testing it first
    // matters because calling an empty `std::function` throws.
    if (!page_emit_ || !page_emit_(name, std::move(text)))
      return r.reject("The event name " + Json(name).dump() + " is not allowed.");
    return answer(r, nullptr);
  }

  if (key == "plugin:window|close") return window_action(WindowAction::close);
  if (key == "plugin:window|destroy") return window_action(WindowAction::destroy);
  if (key == "plugin:window|minimize") return window_action(WindowAction::minimize);
  if (key == "plugin:window|toggle_maximize" || key == "plugin:window|internal_toggle_maximize")
    return window_action(WindowAction::toggle_maximize);
  if (key == "plugin:window|start_dragging") return window_action(WindowAction::start_dragging);
  if (key == "plugin:window|is_maximized") {
    auto v = shell_.is_maximized(window);
    return v ? answer(r, *v) : r.reject(v.error());
  }
  if (key == "plugin:window|is_visible") {
    auto v = shell_.is_visible(window);
    return v ? answer(r, *v) : r.reject(v.error());
  }
  if (key == "plugin:window|title") {
    auto v = shell_.window_title(window);
    return v ? answer(r, *v) : r.reject(v.error());
  }
  if (key == "plugin:window|get_all_windows") return answer(r, shell_.window_labels());
  if (key == "plugin:window|theme") return answer(r, shell_.theme() == Theme::dark ? "dark" : "light");
  if (key == "plugin:window|set_theme") {
    // Anything but the two names, a null or missing theme included, goes back to following the
    // system.
    const std::string theme = text_of(args, "theme");
    if (theme == "dark")
      shell_.set_theme(Theme::dark);
    else if (theme == "light")
      shell_.set_theme(Theme::light);
    else
      shell_.set_theme(std::nullopt);
    return answer(r, nullptr);
  }

  if (key == "plugin:dialog|message") {
    MessageDialog d{text_of(args, "title"), text_of(args, "message"), text_of(args, "kind"), text_of(args, "okLabel"),
                    text_of(args, "cancelLabel")};
    // `text_of` gives "" for a missing kind, which replaces the struct's own default, so it is set
    // again here.
    if (d.kind.empty()) d.kind = "info";
    return shell_.message_dialog(window, std::move(d), [r](bool ok) { answer(r, ok); });
  }
  if (key == "plugin:dialog|open") {
    OpenDialog d{text_of(args, "title"), flag_of(args, "directory"), flag_of(args, "multiple"),
                 text_of(args, "defaultPath")};
    // Copied out because `d` is moved into the call, while the callback needs the flag afterwards.
    const bool multiple = d.multiple;
    return shell_.open_dialog(window, std::move(d), [r, multiple](std::optional<std::vector<std::string>> paths) {
      // A cancelled dialog and an empty list both answer null, which also keeps `front` below from
      // reading an empty vector.
      if (!paths || paths->empty()) return answer(r, nullptr);
      // With `multiple` the page gets an array even for one path; without it, a plain string
      // holding the first path.
      if (multiple) return answer(r, *paths);
      answer(r, paths->front());
    });
  }

  if (key == "plugin:opener|open_url") {
    const std::string url = text_of(args, "url");
    // The scope check comes before the thread starts, so a refused address never reaches the
    // opener.
    if (!context::opener_url_in_scope(url)) return r.reject(context::opener_refusal(url));
    // The opener's verdict can take a moment: it is waited for off the window's thread.
    std::thread([r, url] { answer_void(r, open_with_system(url)); }).detach();
    // The call is still unanswered here; the thread's copy of `r` keeps it open until the verdict
    // is in.
    return;
  }

  r.reject("Command " + key + " is not available in this window shell.");
}

}  // namespace morvik::ide::shell
