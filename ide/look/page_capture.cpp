/*
 * Drives one browser page over its debugging port to turn an address into a PNG and, for a style
 * change, into the boxes where the change shows. capture_page opens a blank page through the
 * port's HTTP side, connects to that page's WebSocket, lets shoot do the work and then closes the
 * page. The order inside shoot matters: viewport before navigation, load before freezing, freezing
 * before measuring, and the shot before change_regions briefly puts the old value back. The first
 * step that fails ends the capture, and its sentence goes up to the caller through std::expected.
 */
#include "ide/look/page_capture.hpp"

#include <chrono>
#include <thread>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "ide/cdp/debug_port.hpp"
#include "ide/cdp/page_ops.hpp"

namespace morvik::ide {

namespace {

using cdp::Json;
using namespace std::chrono_literals;

// Run in the page with the change as its argument: every element's box and look with the change,
// then with the old value put back (undone before it returns); the boxes of the elements that
// differ, or null when nothing could be put back.
constexpr std::string_view k_region_script = R"JS(function (change) {
  const props = ["color", "background-color", "background-image", "border-top-color", "border-top-width",
    "border-radius", "font-size", "font-weight", "font-family", "line-height", "letter-spacing", "padding-top",
    "padding-left", "margin-top", "margin-left", "box-shadow", "opacity", "outline-color", "text-decoration-color",
    "fill", "stroke"];
  const elements = Array.from(document.querySelectorAll("body, body *"));
  const snapshot = () => elements.map((el) => {
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return { box: [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height],
             look: props.map((p) => style.getPropertyValue(p)).join("|") };
  });
  const after = snapshot();
  const undo = [];
  if (change.kind === "token") {
    const root = document.documentElement.style;
    const noted = root.getPropertyValue(change.var);
    root.setProperty(change.var, change.before);
    undo.push(() => noted !== "" ? root.setProperty(change.var, noted) : root.removeProperty(change.var));
  } else {
    for (const sheet of Array.from(document.styleSheets)) {
      let rules;
      try { rules = sheet.cssRules; } catch (e) { continue; }
      for (const rule of Array.from(rules)) {
        if (!rule.style || rule.selectorText !== change.selector) continue;
        const value = rule.style.getPropertyValue(change.property);
        if (value === "") continue;
        const priority = rule.style.getPropertyPriority(change.property);
        rule.style.setProperty(change.property, change.before, priority);
        undo.push(() => rule.style.setProperty(change.property, value, priority));
      }
    }
  }
  if (undo.length === 0) return null;
  const before = snapshot();
  for (const step of undo.reverse()) step();
  const places = [];
  const add = (b) => { if (b[2] > 0 && b[3] > 0) places.push({ x: b[0], y: b[1], width: b[2], height: b[3] }); };
  for (let i = 0; i < elements.length; i++) {
    if (after[i].look !== before[i].look || after[i].box.join(",") !== before[i].box.join(",")) {
      add(after[i].box);
      add(before[i].box);
    }
  }
  return places;
})JS";

// With animation:none an element shows its plain style instead of a frame that depends on when the
// shot was taken. Stopping transitions matters to k_region_script too: with one running, the
// computed style read just after the old value is put back would still be the new one, and the
// difference would be missed.
constexpr std::string_view k_freeze_style =
    "*,*::before,*::after{animation:none!important;transition:none!important;caret-color:transparent!important;"
    "scroll-behavior:auto!important}";

// Bounds the polling in wait_for_load alone; the commands before and after it are not counted.
constexpr auto k_load_limit = 30s;
// A small page loads in tens of milliseconds: asked often, its shot does not wait long after it.
constexpr auto k_load_poll = 20ms;

// An expression's value in the page; an exception is told by its description alone.
cdp::CdpOutcome page_evaluate(const cdp::CdpConnection& page, std::string_view expression) {
  return cdp::cdp_evaluate(page, expression, cdp::ExceptionWords::description);
}

// Looks a key up without throwing: null both for a value that is not an object and for a missing
// key. The pointer leads into `object`, so it is good only while that value lives unchanged. A key
// that holds JSON null still gives a pointer, which is why callers test the type as well.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A failed evaluation counts as "not loaded yet" and is asked again, so its own words are dropped;
// a page that keeps failing ends in the time-out sentence.
std::expected<void, std::string> wait_for_load(const cdp::CdpConnection& page, const std::string& address) {
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    auto state = page_evaluate(page, "document.readyState");
    if (state && state->is_string() && state->get<std::string>() == "complete") return {};
    // The clock is read after the question, so the page is asked at least once, and a page found
    // complete on a late question is still accepted.
    if (std::chrono::steady_clock::now() - began > k_load_limit)
      return std::unexpected(address + " did not finish loading.");
    std::this_thread::sleep_for(k_load_poll);
  }
}

std::expected<PageCapture, std::string> shoot(const cdp::CdpConnection& page, const std::string& address,
                                              const Size& size, const std::optional<Change>& change) {
  if (auto enabled = cdp::cdp_call(page, "Page.enable", Json::object()); !enabled)
    return std::unexpected(enabled.error());
  // Set before navigating, so the first layout and the media queries already see this width. A
  // scale factor of 1 makes one CSS pixel one picture pixel, which is what lets the boxes from
  // change_regions be laid over the PNG as they are.
  Json metrics = Json::object();
  metrics["width"] = size.width;
  metrics["height"] = size.height;
  metrics["deviceScaleFactor"] = 1;
  metrics["mobile"] = false;
  if (auto set = cdp::cdp_call(page, "Emulation.setDeviceMetricsOverride", std::move(metrics)); !set)
    return std::unexpected(set.error());
  Json go = Json::object();
  go["url"] = address;
  auto navigated = cdp::cdp_call(page, "Page.navigate", std::move(go));
  if (!navigated) return std::unexpected(navigated.error());
  // A refused connection or an unknown host comes back as a successful reply that carries
  // errorText, so a good reply alone does not mean the address opened.
  if (const Json* error = member(*navigated, "errorText"); error && error->is_string() && !error->empty())
    return std::unexpected(address + " could not be opened: " + error->get<std::string>());
  if (auto loaded = wait_for_load(page, address); !loaded) return std::unexpected(loaded.error());

  // dump() makes the CSS a quoted JavaScript string. Fonts are awaited because a late one would
  // move text and alter the height measured next. The second animation frame callback runs a frame
  // after the first, so a frame with the frozen style has gone by.
  const std::string freeze = "(async () => { const s = document.createElement('style'); s.textContent = " +
                             Json(std::string(k_freeze_style)).dump() +
                             "; document.head.append(s); await document.fonts.ready; await new Promise(r => "
                             "requestAnimationFrame(() => requestAnimationFrame(r))); return true; })()";
  if (auto frozen = page_evaluate(page, freeze); !frozen) return std::unexpected(frozen.error());

  auto measured = page_evaluate(page,
                                "Math.ceil(Math.max(document.documentElement.scrollHeight, document.body ? "
                                "document.body.scrollHeight : 0))");
  if (!measured) return std::unexpected(measured.error());
  // The viewport is the least height: at 844, a page measuring 900 is shot 900 tall and one
  // measuring 300 stays 844. An answer that is not a number falls back to the viewport too.
  double height = size.height;
  if (measured->is_number()) height = std::max(height, measured->get<double>());

  Json clip = Json::object();
  clip["x"] = 0;
  clip["y"] = 0;
  clip["width"] = size.width;
  clip["height"] = height;
  clip["scale"] = 1;
  // captureBeyondViewport lets the clip reach below the viewport, so the viewport need not be
  // enlarged, which would stretch anything sized in vh.
  Json params = Json::object();
  params["format"] = "png";
  params["captureBeyondViewport"] = true;
  params["clip"] = std::move(clip);
  auto drawn = cdp::cdp_call(page, "Page.captureScreenshot", std::move(params));
  if (!drawn) return std::unexpected(drawn.error());
  const Json* data = member(*drawn, "data");
  if (!data || !data->is_string()) return std::unexpected("the checking browser returned no picture");
  auto png = decode_base64_strict(data->get_ref<const std::string&>());
  if (!png) return std::unexpected(png.error());

  PageCapture capture{std::move(*png), std::nullopt};
  // Comes after the picture is in hand, because the script alters the live page while it measures.
  // Using the same frozen page keeps the boxes in line with the shot. When no places are known the
  // capture still succeeds, with `places` empty.
  if (change) {
    auto places = change_regions(page, *change);
    if (!places) return std::unexpected(places.error());
    capture.places = std::move(*places);
  }
  return capture;
}

}  // namespace

const json::Union<Change>& json_codec(json::Tag<Change>) {
  // The kinds and field names here are the ones k_region_script reads from its argument, so
  // renaming one means changing both.
  static const auto codec = json::Union<Change>::internal("Change", "kind")
                                .fields("token", json::Record<PageTokenChange>::variant("Change", "Token")
                                                     .field("var", &PageTokenChange::var)
                                                     .field("before", &PageTokenChange::before))
                                .fields("declaration", json::Record<DeclarationChange>::variant("Change", "Declaration")
                                                           .field("selector", &DeclarationChange::selector)
                                                           .field("property", &DeclarationChange::property)
                                                           .field("before", &DeclarationChange::before));
  return codec;
}

std::string change_json_text(const Change& change) { return json::write_text(change); }

std::optional<Rect> read_rect(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 4) return std::nullopt;
    for (const Json& n : value)
      if (!n.is_number()) return std::nullopt;
    return Rect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
  }
  if (!value.is_object()) return std::nullopt;
  Rect rect;
  // Each key is paired with the member it fills. The first missing or non-number key turns the
  // whole place down, so a half-filled Rect is never returned.
  for (auto [key, field] :
       {std::pair{"x", &Rect::x}, {"y", &Rect::y}, {"width", &Rect::width}, {"height", &Rect::height}}) {
    const Json* n = member(value, key);
    if (!n || !n->is_number()) return std::nullopt;
    rect.*field = n->get<double>();
  }
  return rect;
}

std::expected<std::optional<std::vector<Rect>>, std::string> change_regions(const cdp::CdpConnection& page,
                                                                            const Change& change) {
  // The parentheses make the script a function expression, called at once with the change's JSON
  // as an object literal.
  auto value = page_evaluate(page, "(" + std::string(k_region_script) + ")(" + change_json_text(change) + ")");
  if (!value) return std::unexpected(value.error());
  // No list is not the same as an empty one. In compare_pictures, without a list no difference
  // counts as outside, while with an empty list every difference does.
  if (!value->is_array()) return std::optional<std::vector<Rect>>{};
  std::vector<Rect> places;
  for (const Json& element : *value) {
    auto rect = read_rect(element);
    // One unreadable box drops them all, since a shortened list would make differences in the lost
    // place count as outside.
    if (!rect) return std::optional<std::vector<Rect>>{};
    places.push_back(*rect);
  }
  return std::optional<std::vector<Rect>>{std::move(places)};
}

std::expected<PageCapture, std::string> capture_page(std::uint16_t port, const std::string& address, const Size& size,
                                                     const std::optional<Change>& change) {
  // Starting on about:blank leaves shoot time to set the viewport before the address is requested.
  auto opened = cdp::debug_port_request(port, "PUT", "/json/new?about:blank");
  if (!opened) return std::unexpected(opened.error());
  const auto answer = json::parse_ordered(*opened);
  if (!answer) return std::unexpected("the checking browser's answer was unreadable: " + answer.error());
  const Json* id = member(*answer, "id");
  if (!id || !id->is_string()) return std::unexpected("the checking browser opened no page");
  const std::string page_id = id->get<std::string>();
  auto page = cdp::CdpConnection::connect("ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/" + page_id);
  if (!page) return std::unexpected(page.error());
  // The outcome is held rather than returned at once, so the page is closed after success and
  // failure alike. The result of closing is ignored so that it cannot replace the shot's.
  auto shot = shoot(**page, address, size, change);
  (void)cdp::debug_port_request(port, "GET", "/json/close/" + page_id);
  return shot;
}

}  // namespace morvik::ide
