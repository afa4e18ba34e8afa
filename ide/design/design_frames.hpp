#pragma once
// The design room's frames: one running preview shown in several pages at once, one per size, each
// a page window of its own in the preview browser; laid over the boxes the interface draws, shown
// and hidden as the room says, and an element outlined in all of them together. The frames and
// pages themselves are the preview registry's; this decides when they come and go and how they are
// laid out.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/look/look_config.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/page_commands.hpp"

namespace morvik::ide {

// A frame's box, read as a preview page's is.
using FrameBounds = PageBounds;

// A frame as the interface receives it.
struct FrameView {
  std::string key;
  std::string preview;
  Size size;
};
const json::Record<FrameView>& json_codec(json::Tag<FrameView>);

// The preview's id, "-" and the size name's slug: ASCII letters in lower case, digits kept, any
// other character "-" (one for each character, however many bytes it takes).
std::string frame_key(std::string_view preview, std::string_view size_name);

// Makes (or keeps) one frame per size, in the sizes' order, and takes away the preview's frames of
// sizes no longer named. "There is no preview {id}.", "{label} is not ready yet.", "the frames are
// unavailable", "The preview browser is not available." or the page's own sentence; a frame whose
// page could not be made is forgotten again.
std::expected<std::vector<FrameView>, std::string> make_design_frames(const std::shared_ptr<PreviewRegistry>& registry,
                                                                      const std::string& preview,
                                                                      const std::vector<Size>& sizes);

// Lays the frame's page over `bounds`, zoomed so the frame's whole width fits (between a quarter
// and five times), covering only `shown` of it (the part in view; all of it when not given);
// answers the zoom. "There is no frame {key}." or the browser's sentence.
std::expected<double, std::string> place_frame(PreviewRegistry& registry, const std::string& key,
                                               const FrameBounds& bounds,
                                               const std::optional<FrameBounds>& shown = std::nullopt);

// Shows exactly the pages of `keys` (preview ids and frame keys) and hides every other one.
void show_pages(PreviewRegistry& registry, const std::vector<std::string>& keys);

// Outlines the element `selector` finds in every frame of the preview (none: takes the outlines
// away); answers the keys of the frames where it was found, narrowest first.
std::vector<std::string> mark_in_frames(PreviewRegistry& registry, const std::string& preview,
                                        const std::optional<std::string>& selector);

}  // namespace morvik::ide
