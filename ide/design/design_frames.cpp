/*
 * Keeps a preview's frames in step with a list of sizes, lays their pages over boxes and runs a
 * script in them. A frame is an entry in the registry's `frames` map plus a page held under the
 * same key, so the key built from preview id and size name ties the two together. New frames are
 * entered first and their pages then load on threads that are all waited for before the call
 * returns. Placing a frame needs its entry, and sets the page's zoom before its emulated size.
 * Making and placing report failures as sentences, while showing and marking pass over pages they
 * cannot reach.
 */
#include "ide/design/design_frames.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/preview_pages/page_attach.hpp"

namespace morvik::ide {

using cdp::Json;

const json::Record<FrameView>& json_codec(json::Tag<FrameView>) {
  // Built once, on the first call, even when threads race for it; the returned reference stays
  // valid for the rest of the program.
  static const auto codec = json::record<FrameView>("FrameView")
                                .field("key", &FrameView::key)
                                .field("preview", &FrameView::preview)
                                .field("size", &FrameView::size);
  return codec;
}

namespace {

// Carries the numbers the frame was made with, which may differ from those in the latest list of
// sizes. The zoom is not passed on.
FrameView view_of(const Frame& frame) {
  return FrameView{frame.key, frame.preview, Size{frame.size.name, frame.size.width, frame.size.height}};
}

std::expected<void, std::string> size_page(PreviewRegistry& registry, const std::string& key, std::uint64_t width,
                                           std::uint64_t height) {
  auto page = preview_page_handle(registry, key);
  if (!page) return std::unexpected(std::move(page.error()));
  Json metrics = Json::object();
  metrics["width"] = width;
  metrics["height"] = height;
  // In the DevTools protocol a scale factor of 0 means no override, so the screen's own scale
  // stays in force and only the size is changed.
  metrics["deviceScaleFactor"] = 0;
  metrics["mobile"] = false;
  auto sized = cdp::cdp_call(*(*page)->connection, "Emulation.setDeviceMetricsOverride", std::move(metrics));
  if (!sized) return std::unexpected(std::move(sized.error()));
  return {};
}

// Rounds to a whole number between `least` and the largest 32-bit value. With `least` 0, -3 gives
// 0 and 299.6 gives 300. The range is checked before the cast because converting a double that
// does not fit the integer type is undefined.
std::uint64_t clamp_round(double value, std::uint64_t least) {
  const double rounded = std::round(value);
  // Written as a negated >= so that NaN, which fails the comparison, also ends up as `least`.
  if (!(rounded >= static_cast<double>(least))) return least;
  constexpr double most = std::numeric_limits<std::uint32_t>::max();
  return rounded > most ? static_cast<std::uint64_t>(most) : static_cast<std::uint64_t>(rounded);
}

}  // namespace

std::string frame_key(std::string_view preview, std::string_view size_name) {
  std::string key(preview);
  key += '-';
  for (std::size_t i = 0; i < size_name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(size_name[i]);
    // The lead byte has already added the character's one "-": for C3 A9, C3 falls through to the
    // last branch below and A9 is skipped here.
    if (text::is_utf8_continuation(c)) continue;
    if (c >= 'A' && c <= 'Z')
      key += static_cast<char>(c + 32);
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key += static_cast<char>(c);
    else
      key += '-';
  }
  return key;
}

std::expected<std::vector<FrameView>, std::string> make_design_frames(const std::shared_ptr<PreviewRegistry>& registry,
                                                                      const std::string& preview_id,
                                                                      const std::vector<Size>& sizes) {
  std::vector<FrameView> out;
  // The new frames' pages load together: each waits for its page to load, and one after another
  // the frames would take as long as all their loads added up.
  std::vector<std::pair<Frame, std::future<std::expected<void, std::string>>>> making;
  for (const Size& size : sizes) {
    const std::string key = frame_key(preview_id, size.name);
    // A frame that exists keeps its old numbers: "desktop" made at 1440 stays 1440 when the list
    // now says 1280. Because new frames are entered during this loop, a name listed twice is also
    // found here and loads only one page.
    if (auto found = find_frame(*registry, key)) {
      out.push_back(view_of(*found));
      continue;
    }
    // The preview is looked up only for a size that has no frame yet, so a call whose frames all
    // exist succeeds whatever state the preview is in.
    const auto preview = find_preview_by_id(*registry, preview_id);
    if (!preview) return std::unexpected("There is no preview " + preview_id + ".");
    if (preview->state != "ready" || !preview->url) return std::unexpected(preview->label + " is not ready yet.");
    const Frame frame{key, preview_id, FrameSize{size.name, size.width, size.height}};
    {
      auto frames = registry->frames.lock();
      if (!frames) return std::unexpected(std::string("the frames are unavailable"));
      (**frames)[key] = frame;
    }
    // The explicit async policy gives each load its own thread; a deferred one would run only
    // inside get(), one after another. The task holds its own copies because `key` ends with this
    // pass of the loop, and its shared pointer keeps the registry alive.
    making.emplace_back(frame,
                        std::async(std::launch::async,
                                   [registry, key, size, url = *preview->url]() -> std::expected<void, std::string> {
                                     runtime::name_this_thread("design-frame");
                                     if (!registry->preview_browser())
                                       return std::unexpected(std::string("The preview browser is not available."));
                                     if (auto attached = attach_preview_page(registry, key, url); !attached)
                                       return attached;
                                     return size_page(*registry, key, size.width, size.height);
                                   }));
    out.push_back(view_of(frame));
  }
  std::optional<std::string> failed;
  // Every load is waited for, even after one has failed. Only the first failure in the sizes'
  // order is reported; frames of the same call that did load stay, and the return below comes
  // before any unnamed frame is taken away.
  for (auto& [frame, made] : making) {
    auto done = made.get();
    if (done) continue;
    close_frame(*registry, frame.key);
    if (!failed) failed = std::move(done.error());
  }
  if (failed) return std::unexpected(std::move(*failed));
  // An empty `sizes` names nothing, so every frame of the preview is closed and the answer is
  // empty.
  for (const Frame& frame : frames_of_preview(*registry, preview_id)) {
    const bool named =
        std::any_of(sizes.begin(), sizes.end(), [&](const Size& s) { return s.name == frame.size.name; });
    if (!named) close_frame(*registry, frame.key);
  }
  return out;
}

std::expected<double, std::string> place_frame(PreviewRegistry& registry, const std::string& key,
                                               const FrameBounds& bounds, const std::optional<FrameBounds>& shown) {
  const auto frame = find_frame(registry, key);
  if (!frame) return std::unexpected("There is no frame " + key + ".");
  auto browser = registry.preview_browser();
  if (!browser) return std::unexpected(std::string("The preview browser is not available."));
  const std::string label = page_label(key);
  // At least 1, so a frame of width 0 cannot cause a division by zero below.
  const double width = std::max<double>(frame->size.width, 1);
  // The lower limit is applied to the width in whole pixels, not to the zoom. A 1440 frame in a
  // 720 box gives 720 and zoom 0.5; a 390 frame in a 50 box is raised to 98, so its zoom is
  // 98/390, just over a quarter.
  const double placed = std::max(std::round(bounds.width), std::ceil(width / 4));
  const double zoom = std::min(placed / width, 5.0);
  const shell::PageRect box{bounds.x, bounds.y, std::max(bounds.width, 1.0), std::max(bounds.height, 1.0)};
  if (auto placed_page = browser->place_page(label, box, shown ? shown->rect() : box); !placed_page)
    return std::unexpected(std::move(placed_page.error()));
  if (auto zoomed = browser->zoom_page(label, zoom); !zoomed) return std::unexpected(std::move(zoomed.error()));
  // The entry is looked up again because the frame may have been closed since the first lookup;
  // the zoom is stored only if the key is still there, and only after the browser has accepted it.
  if (auto frames = registry.frames.lock())
    if (const auto found = (*frames)->find(key); found != (*frames)->end()) found->second.zoom = zoom;
  // The emulated width is the placed one, not the frame's: 720 at zoom 0.5 corresponds to the
  // frame's 1440. The height is at least 1 because the protocol reads 0 as no override.
  if (auto sized = size_page(registry, key, clamp_round(placed, 0), clamp_round(bounds.height, 1)); !sized)
    return std::unexpected(std::move(sized.error()));
  return zoom;
}

void show_pages(PreviewRegistry& registry, const std::vector<std::string>& keys) {
  auto browser = registry.preview_browser();
  if (!browser) return;
  // The keys are copied out first so that the lock on the pages is not held during the browser
  // calls below.
  std::vector<std::string> held;
  if (auto pages = registry.pages.lock())
    for (const auto& [key, page] : **pages) held.push_back(key);
  for (const auto& key : held) {
    const bool wanted = std::find(keys.begin(), keys.end(), key) != keys.end();
    // The on-screen state is recorded only when the browser carried out the change, so the
    // registry does not claim a switch that failed.
    if (browser->set_page_visible(page_label(key), wanted)) set_preview_on_screen(registry, key, wanted);
  }
}

std::vector<std::string> mark_in_frames(PreviewRegistry& registry, const std::string& preview,
                                        const std::optional<std::string>& selector) {
  // Dumping as JSON adds the quotes and escapes those inside, so a selector such as a[href="x"]
  // arrives in the script as one string literal.
  const std::string argument = selector ? Json(*selector).dump() : std::string("null");
  std::vector<std::string> marked;
  for (const Frame& frame : frames_of_preview(registry, preview)) {
    auto page = preview_page_handle(registry, frame.key);
    if (!page) continue;
    auto answer =
        cdp::cdp_evaluate(*(*page)->connection, "window.__morvik ? window.__morvik.mark(" + argument + ") : false");
    // Only a plain true counts. A failed evaluation, another type of answer, or a page where
    // `__morvik` is not set leaves the frame out without ending the loop.
    if (answer && answer->is_boolean() && answer->get<bool>()) marked.push_back(frame.key);
  }
  return marked;
}

}  // namespace morvik::ide
