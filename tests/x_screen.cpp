/*
 * Reads the root window of an X display through Xlib and turns what it holds into pictures and
 * pixel counts. The PPM, the PNG and the colour count all start from one full grab, reduced to
 * packed RGB bytes, and each call grabs afresh, so two calls can see different screens. A grab
 * that fails comes back with no bytes, which the picture calls pass on as an empty string and the
 * count as two zeros.
 */
#include "tests/x_screen.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

// Last: Xlib defines short macros (Bool, Status, None) that other headers must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvik::testing {
namespace {

// Most significant byte first, as PNG wants its integers: 1600 is 0x640 and goes out as 00 00 06
// 40.
void put_u32(std::string& out, unsigned long value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// One PNG chunk: its length, its type and data, and the CRC of the two.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  // The length covers the data alone, without the four bytes of the type, so an empty chunk has
  // length 0.
  put_u32(out, data.size());
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

}  // namespace

XScreen::XScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open X display " + display);
  // Xlib's default handler ends the process on a protocol error. With this one a failed request
  // returns to its caller, which can test the result; the handler is shared by the whole process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XScreen::~XScreen() { XCloseDisplay(display_); }

ScreenBox XScreen::whole() {
  XWindowAttributes a{};
  XGetWindowAttributes(display_, DefaultRootWindow(display_), &a);
  return {0, 0, a.width, a.height};
}

std::pair<int, int> XScreen::window_origin() {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::pair<int, int> origin{0, 0};
  long largest = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return origin;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
    // Strictly larger, so of equal windows the first listed, the lowest in the stacking order, is
    // kept.
    if (static_cast<long>(a.width) * a.height > largest) {
      largest = static_cast<long>(a.width) * a.height;
      origin = {a.x, a.y};
    }
  }
  if (children) XFree(children);
  return origin;
}

XScreen::Pixels XScreen::pixels() {
  const ::Window root = DefaultRootWindow(display_);
  XWindowAttributes a{};
  XGetWindowAttributes(display_, root, &a);
  XImage* image = XGetImage(display_, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return {};
  Pixels out{a.width, a.height, {}};
  out.rgb.reserve(static_cast<std::size_t>(a.width) * a.height * 3);
  // Each channel scaled to a byte from wherever its mask puts it.
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    // A mask of zero has no lowest set bit, and the search below would never find one.
    if (mask == 0) return '\0';
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long top = mask >> shift;
    // With a five-bit mask 0xf800 the shift is 11 and the top 31, so a channel value of 16 becomes
    // 16 * 255 / 31 = 131. An eight-bit channel is unchanged.
    return static_cast<char>(((pixel & mask) >> shift) * 255 / top);
  };
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      out.rgb += channel(pixel, image->red_mask);
      out.rgb += channel(pixel, image->green_mask);
      out.rgb += channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return out;
}

std::string XScreen::ppm() {
  const Pixels p = pixels();
  if (p.rgb.empty()) return {};
  return "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n" + p.rgb;
}

std::string XScreen::png(std::optional<ScreenBox> part) {
  const Pixels p = pixels();
  if (p.rgb.empty()) return {};
  // The part, kept to the screen.
  ScreenBox box = part.value_or(ScreenBox{0, 0, p.width, p.height});
  const int left = std::clamp(box.x, 0, p.width), top = std::clamp(box.y, 0, p.height);
  // The far edges are clamped before the sizes are taken: x -10 and width 50 give left 0, right
  // edge 40 and width 40. A box wholly off the screen ends with area 0.
  box = {left, top, std::clamp(box.x + box.width, left, p.width) - left,
         std::clamp(box.y + box.height, top, p.height) - top};
  if (box.area() == 0) return {};
  // Each row led by its filter byte, 0: none.
  std::string rows;
  const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
  for (int y = box.y; y < box.y + box.height; ++y)
    rows +=
        '\0' + p.rgb.substr(y * stride + static_cast<std::size_t>(box.x) * 3, static_cast<std::size_t>(box.width) * 3);
  // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the length
  // really written, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string deflated(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), Z_BEST_SPEED) != Z_OK)
    return {};
  deflated.resize(size);
  std::string header;
  put_u32(header, box.width);
  put_u32(header, box.height);
  // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits a channel, RGB, deflate, no filter, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", deflated);
  put_chunk(out, "IEND", "");
  return out;
}

XScreen::Count XScreen::pixels_of(Colour colour, const std::vector<ScreenBox>& boxes) {
  const Pixels p = pixels();
  Count count;
  // Where char is signed, a byte of 0xff would compare as -1 without the cast.
  const auto matches = [](char byte, bool on) { return static_cast<unsigned char>(byte) == (on ? 0xff : 0x00); };
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 3;
      if (!matches(p.rgb[at], colour.red) || !matches(p.rgb[at + 1], colour.green) ||
          !matches(p.rgb[at + 2], colour.blue))
        continue;
      // A pixel in several overlapping boxes counts once.
      if (std::any_of(boxes.begin(), boxes.end(), [&](const ScreenBox& b) { return b.holds(x, y); }))
        ++count.inside;
      else
        ++count.outside;
    }
  return count;
}

}  // namespace morvik::testing
