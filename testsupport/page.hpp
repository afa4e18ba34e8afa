#pragma once
// What a window test asks of the page through WebDriver: wait for a script to hold, run one, call a
// command as the page does, click what a selector finds once it is there, and read an element's text.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "testsupport/desktop.hpp"

namespace morvik::testing {

class Page {
 public:
  explicit Page(WebDriver& driver) : driver_(driver) {}

  bool eventually(const std::string& script, std::chrono::milliseconds limit = k_window_patience) {
    return driver_.wait_until(script, limit);
  }
  nlohmann::json run(const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
    return nlohmann::json::parse(driver_.execute(script, args.dump()));
  }
  nlohmann::json invoke(const std::string& name, const nlohmann::json& args) {
    return nlohmann::json::parse(driver_.invoke_from_page(name, args.dump()));
  }
  // Clicks what `selector` finds once it is there; false when it never came.
  bool click(const std::string& selector) {
    if (!eventually("return !!document.querySelector(" + nlohmann::json(selector).dump() + ")")) return false;
    run("document.querySelector(arguments[0]).click()", {selector});
    return true;
  }
  // Whether the keyboard comes to be on what `selector` finds.
  bool has_keyboard(const std::string& selector) {
    return eventually("const e = document.querySelector(" + nlohmann::json(selector).dump() +
                      "); return !!e && document.activeElement === e");
  }
  // Puts the keyboard on what `selector` finds once it is there and types `keys` (Enter when none
  // are given); false when it never came.
  bool press(const std::string& selector, const std::string& keys = "\uE007") {
    if (!eventually("return !!document.querySelector(" + nlohmann::json(selector).dump() + ")")) return false;
    // Pressed once the keyboard has stayed on it a moment: a room just shown may still be placing
    // the keyboard, and a key sent meanwhile lands elsewhere. Pressed anyway after a few seconds.
    run("window.__pressHeld = undefined");
    (void)eventually("const e = document.querySelector(" + nlohmann::json(selector).dump() +
                         ");"
                         "if (!e) return false;"
                         "if (document.activeElement !== e || window.__pressHeld === undefined) {"
                         "  e.focus(); window.__pressHeld = performance.now(); }"
                         "return document.activeElement === e && performance.now() - window.__pressHeld > 150;",
                     std::chrono::seconds(3));
    driver_.type(keys);
    return true;
  }
  std::string text_of(const std::string& selector) {
    const auto text = run("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", {selector});
    return text.is_string() ? text.get<std::string>() : "(none)";
  }
  // The rows of the terminal on screen, as the person reads them.
  std::string terminal_text() {
    return run("const r = document.querySelector('[data-testid=terminal] .xterm-rows');"
               "return r ? r.innerText.replace(/\\u00a0/g, ' ') : ''")
        .get<std::string>();
  }
  // Whether the terminal on screen comes to show `words`.
  bool terminal_shows(const std::string& words) {
    return eventually(
        "const r = document.querySelector('[data-testid=terminal] .xterm-rows');"
        "return !!r && r.innerText.replace(/\\u00a0/g, ' ').includes(" +
        nlohmann::json(words).dump() + ")");
  }

 private:
  WebDriver& driver_;
};

}  // namespace morvik::testing
