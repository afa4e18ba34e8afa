#pragma once
// The screen of a private X server as the X server itself holds it. A page window (the preview's
// page, a design frame) is a view of its own laid over the interface, which WebDriver's screenshots
// never show: what is really on the screen is read from here. Xlib stays inside x_screen.cpp, whose
// short macros (Bool, Status, None) no other source may see.

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace morvik::testing {

// A rectangle in screen pixels.
struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  long area() const { return static_cast<long>(width) * height; }
};

class XScreen {
 public:
  // Opens `display`; throws when it cannot.
  explicit XScreen(const std::string& display);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  // The screen's own rectangle.
  ScreenBox whole();
  // The top-left corner of the largest window on the screen (the program's, with no window manager).
  std::pair<int, int> window_origin();

  // The screen as a picture: binary PPM, or PNG (no filter, deflated) of the part `part` names (the
  // whole screen when none). Empty when it cannot be read.
  std::string ppm();
  std::string png(std::optional<ScreenBox> part = std::nullopt);

  // The pixels of one colour, given by its channels being all on or all off ({true, false, true} is
  // #ff00ff): how many lie in `boxes` and how many outside them, on the whole screen.
  struct Colour {
    bool red, green, blue;
  };
  struct Count {
    long inside = 0;
    long outside = 0;
  };
  Count pixels_of(Colour colour, const std::vector<ScreenBox>& boxes);

 private:
  // The screen's pixels, three bytes (red, green, blue) each, row after row, and its size.
  struct Pixels {
    int width = 0, height = 0;
    std::string rgb;
  };
  Pixels pixels();

  _XDisplay* display_;
};

}  // namespace morvik::testing
