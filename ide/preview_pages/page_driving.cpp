/*
 * Clicks an element through the page's own pick script, which finds and outlines it and returns
 * its position, then sends mouse events to that point over the DevTools connection. Separately, it
 * polls the registry until a preview settles. Both functions sleep on the calling thread and
 * return failures as ready-made sentences.
 */
#include "ide/preview_pages/page_driving.hpp"

#include <thread>

#include "ide/cdp/page_ops.hpp"

namespace morvik::ide {

using namespace std::chrono_literals;

std::expected<std::string, std::string> click_on_page(const cdp::CdpConnection& page, const std::string& target) {
  // The target travels as a JSON string literal, so no text of it can change the expression.
  const std::string expression = "window.__morvik.flash(window.__morvik.find(" + cdp::Json(target).dump() + "))";
  auto found = cdp::cdp_evaluate(page, expression);
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->is_null()) return std::unexpected("Nothing on the page matches \"" + target + "\".");
  // The element stays outlined meanwhile, so the person sees what is about to be clicked.
  std::this_thread::sleep_for(450ms);
  // An answer that is not an object is mapped to end(), so it shares one path with a missing key
  // or a value that is not a number: all read as 0.0.
  const auto number = [&](std::string_view key) {
    const auto v = found->is_object() ? found->find(key) : found->end();
    return v != found->end() && v->is_number() ? v->get<double>() : 0.0;
  };
  const double x = number("x");
  const double y = number("y");
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    cdp::Json params{{"type", type}, {"x", x}, {"y", y}};
    // The move comes first and carries a position alone, so the page sees the pointer arrive
    // before the press. The press and the release carry the button and a click count of 1, which
    // makes the pair one left click.
    if (std::string_view(type) != "mouseMoved") {
      params["button"] = "left";
      params["clickCount"] = 1;
    }
    if (auto sent = page.call("Input.dispatchMouseEvent", std::move(params)); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
  }
  std::this_thread::sleep_for(150ms);
  const auto text_of = [&](std::string_view key, std::string fallback) {
    const auto v = found->is_object() ? found->find(key) : found->end();
    return v != found->end() && v->is_string() ? v->get<std::string>() : fallback;
  };
  return "Clicked " + text_of("name", "it") + " \"" + text_of("text", "") + "\".";
}

std::expected<Preview, std::string> wait_for_preview(PreviewRegistry& registry, const std::string& id,
                                                     std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Looked up afresh on each pass, because the start changes the record from another thread
    // while this one sleeps.
    const auto preview = find_preview_by_id(registry, id);
    if (!preview) return std::unexpected(std::string("The preview was closed."));
    if (preview->state == "ready") return *preview;
    if (preview->state == "failed") return std::unexpected(preview->problem.value_or("The preview could not start."));
    // Tested after the state, so a preview that is ready on this pass is returned even when the
    // limit has already run out.
    if (std::chrono::steady_clock::now() - start > limit) {
      return std::unexpected(std::string("The preview did not come up within two minutes."));
    }
    std::this_thread::sleep_for(200ms);
  }
}

}  // namespace morvik::ide
