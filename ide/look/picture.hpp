#pragma once
// Pictures of pages as plain RGBA pixels: PNG decoding and encoding, and the pixel-by-pixel
// comparison of an approved picture with a new one that paints a marked picture of what changed.

#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

// Leaves the bytes of a resized buffer as they come, for a buffer that is written whole next.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// Four bytes a pixel (red, green, blue, alpha), rows top to bottom with no padding.
struct Picture {
  PixelBytes rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One place on the page, in CSS pixels of the document (equal to picture pixels).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

struct Comparison {
  std::uint64_t differing = 0;
  std::uint64_t outside = 0;  // differing pixels outside every place; 0 without places
  bool resized = false;
  Picture marked;  // as wide and as high as the new picture
};

// The largest picture decoded: a side of at most 65,535 pixels and at most this many bytes of
// pixels. Approved pictures come from the repository, so their size is not trusted.
inline constexpr std::uint32_t k_picture_side_limit = 65535;
inline constexpr std::uint64_t k_picture_byte_limit = std::uint64_t{1} << 30;

// The first image of a PNG file as 8-bit RGBA: palettes expanded, a transparency chunk made alpha,
// 16-bit samples cut to their high byte. Fails with "not a readable picture: {reason}" for bytes
// that are not a whole, undamaged PNG, or "the picture is too large" past the limits above.
std::expected<Picture, std::string> decode_picture(std::string_view png);

// An 8-bit RGBA, non-interlaced PNG of the picture, or the encoder's reason.
std::expected<std::string, std::string> encode_picture(const Picture& picture);

// When the comparison paints the marked picture: always, only when a pixel differs or the size
// changed (comparing twice then, the second time painting), or never.
enum class Marking { always, when_changed, never };

// Compares the new picture with the approved one: a pixel matches when the approved picture has a
// pixel there whose four channels are each within 2 of it. Matching pixels are faded in the marked
// picture; differing ones are painted blue (explained by a place, or when no places are given) or
// red (outside every place, counted in `outside`). A pixel is in a place when its centre lies in
// it, left and top edges included. The marked picture is empty when `marking` did not paint it.
// Never fails.
Comparison compare_pictures(const Picture& approved, const Picture& now, const std::optional<std::vector<Rect>>& places,
                            Marking marking = Marking::always);

// Standard Base64 (RFC 4648 alphabet, padded to a multiple of four, no white space) decoded
// strictly: a character outside the alphabet, padding before the end, a wrong length or bits left
// over after the last byte are refused with a sentence saying which.
std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace morvik::ide
