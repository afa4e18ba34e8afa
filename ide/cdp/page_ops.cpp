/*
 * Drives an attached page by sending DevTools methods through its connection and turning each
 * reply into a plain value or an error text. Navigating and reloading send their request, pause,
 * and then poll through the same evaluate call that outside callers use, so a page counts as
 * loaded when its own script says so. Taking a picture is the one operation that moves its call to
 * another thread, because it has a shorter time limit of its own. Nothing is kept between calls.
 */
#include "ide/cdp/page_ops.hpp"

#include <cmath>
#include <future>
#include <thread>

#include "common/crypto/base64.hpp"
#include "common/runtime/runtime.hpp"

namespace morvik::ide::cdp {

namespace {

using namespace std::chrono_literals;

// Gives null for a non-object as well as for a missing key, so lookups can be chained over a reply
// of unexpected shape. The pointer leads into `object` and lasts only as long as it does.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// JSON has no form for NaN or infinity.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

CdpOutcome cdp_evaluate(const CdpConnection& page, std::string_view expression, ExceptionWords words) {
  Json params = Json::object();
  params["expression"] = expression;
  params["returnByValue"] = true;
  params["awaitPromise"] = true;
  auto answer = page.call("Runtime.evaluate", std::move(params));
  if (!answer) return answer;
  // A script that throws still gets a successful reply, so the exception has to be looked for
  // before the result is read.
  if (const Json* details = member(*answer, "exceptionDetails")) {
    const Json* exception = member(*details, "exception");
    const Json* description = exception ? member(*exception, "description") : nullptr;
    if (description && description->is_string()) return std::unexpected(description->get<std::string>());
    const Json* text = words == ExceptionWords::description_or_text ? member(*details, "text") : nullptr;
    if (text && text->is_string()) return std::unexpected(text->get<std::string>());
    return std::unexpected(std::string("the page refused it"));
  }
  // An expression that gives undefined comes back with a result but no "value" member, which ends
  // here as null rather than as an error.
  const Json* result = member(*answer, "result");
  const Json* value = result ? member(*result, "value") : nullptr;
  return value ? *value : Json(nullptr);
}

std::expected<std::string, std::string> cdp_capture_screenshot(const CdpConnection& page, std::optional<Clip> clip) {
  Json params = Json::object();
  params["format"] = "png";
  if (clip) {
    Json area = Json::object();
    area["x"] = finite_or_null(clip->x);
    area["y"] = finite_or_null(clip->y);
    area["width"] = finite_or_null(clip->width);
    area["height"] = finite_or_null(clip->height);
    area["scale"] = 1;
    params["clip"] = std::move(area);
    // The clip is measured from the document's corner, so it may lie outside the part now scrolled
    // into view.
    params["captureBeyondViewport"] = true;
  }
  // The call waits on a thread of its own so that this wait can give up first; an abandoned call
  // ends by itself within the connection's reply wait.
  auto picture = std::make_shared<std::promise<CdpOutcome>>();
  auto arrived = picture->get_future();
  // The thread shares ownership of the promise and the connection, so both outlive this function
  // when the wait below gives up. A late answer is then set on a promise nobody reads.
  // `shared_from_this` needs a connection already held by a shared_ptr.
  runtime::spawn_thread("cdp-picture", [picture, keep = page.shared_from_this(), params = std::move(params)]() mutable {
    picture->set_value(keep->call("Page.captureScreenshot", std::move(params)));
  });
  if (arrived.wait_for(5s) != std::future_status::ready) {
    return std::unexpected(
        std::string("the page did not draw a picture within 5 seconds; it may not be on the person's screen"));
  }
  auto answer = arrived.get();
  if (!answer) return std::unexpected(std::move(answer.error()));
  const Json* data = member(*answer, "data");
  if (!data || !data->is_string()) return std::unexpected(std::string("the browser returned no picture"));
  auto bytes = crypto::base64_decode(data->get_ref<const std::string&>());
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return std::move(*bytes);
}

void wait_page_ready(const CdpConnection& page) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 10s) {
    // A failed evaluation counts as not ready yet and is tried again. The time limit is looked at
    // only between polls, so a slow reply can stretch the wait.
    const auto state = cdp_evaluate(page, "document.readyState");
    if (state && state->is_string() && state->get_ref<const std::string&>() == "complete") return;
    std::this_thread::sleep_for(100ms);
  }
}

std::expected<void, std::string> cdp_navigate(const CdpConnection& page, std::string_view address) {
  Json params = Json::object();
  params["url"] = address;
  const auto answer = page.call("Page.navigate", std::move(params));
  if (!answer) return std::unexpected(answer.error());
  // A refused address also arrives as a successful reply, with the reason in "errorText"; an empty
  // text counts as no error.
  if (const Json* error = member(*answer, "errorText");
      error && error->is_string() && !error->get_ref<const std::string&>().empty()) {
    return std::unexpected("the page could not be opened: " + error->get<std::string>());
  }
  std::this_thread::sleep_for(150ms);
  wait_page_ready(page);
  return {};
}

std::expected<void, std::string> cdp_reload_page(const CdpConnection& page) {
  const auto answer = page.call("Page.reload", Json::object());
  if (!answer) return std::unexpected(answer.error());
  // Polling at once could meet the outgoing document, which still reads "complete", and return
  // before the reload has begun.
  std::this_thread::sleep_for(150ms);
  wait_page_ready(page);
  return {};
}

}  // namespace morvik::ide::cdp
