#include "ide/look/picture.hpp"

#include <spng.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "common/shared_library.hpp"

namespace morvik::ide {

namespace {

// libspng, loaded when a first picture is read or written rather than when the program starts.
constexpr const char* k_spng_library = "libspng.so.0";

struct SpngCalls {
  decltype(&::spng_ctx_free) ctx_free;
  decltype(&::spng_strerror) strerror;
  decltype(&::spng_ctx_new) ctx_new;
  decltype(&::spng_set_crc_action) set_crc_action;
  decltype(&::spng_set_image_limits) set_image_limits;
  decltype(&::spng_set_chunk_limits) set_chunk_limits;
  decltype(&::spng_set_png_buffer) set_png_buffer;
  decltype(&::spng_get_ihdr) get_ihdr;
  decltype(&::spng_decoded_image_size) decoded_image_size;
  decltype(&::spng_decode_image) decode_image;
  decltype(&::spng_decode_chunks) decode_chunks;
  decltype(&::spng_set_option) set_option;
  decltype(&::spng_set_ihdr) set_ihdr;
  decltype(&::spng_encode_image) encode_image;
  decltype(&::spng_get_png_buffer) get_png_buffer;
};

SpngCalls load_spng() {
  void* const library = open_shared_library(k_spng_library);
  SpngCalls calls{};
  resolve_library_call(library, k_spng_library, calls.ctx_free, "spng_ctx_free");
  resolve_library_call(library, k_spng_library, calls.strerror, "spng_strerror");
  resolve_library_call(library, k_spng_library, calls.ctx_new, "spng_ctx_new");
  resolve_library_call(library, k_spng_library, calls.set_crc_action, "spng_set_crc_action");
  resolve_library_call(library, k_spng_library, calls.set_image_limits, "spng_set_image_limits");
  resolve_library_call(library, k_spng_library, calls.set_chunk_limits, "spng_set_chunk_limits");
  resolve_library_call(library, k_spng_library, calls.set_png_buffer, "spng_set_png_buffer");
  resolve_library_call(library, k_spng_library, calls.get_ihdr, "spng_get_ihdr");
  resolve_library_call(library, k_spng_library, calls.decoded_image_size, "spng_decoded_image_size");
  resolve_library_call(library, k_spng_library, calls.decode_image, "spng_decode_image");
  resolve_library_call(library, k_spng_library, calls.decode_chunks, "spng_decode_chunks");
  resolve_library_call(library, k_spng_library, calls.set_option, "spng_set_option");
  resolve_library_call(library, k_spng_library, calls.set_ihdr, "spng_set_ihdr");
  resolve_library_call(library, k_spng_library, calls.encode_image, "spng_encode_image");
  resolve_library_call(library, k_spng_library, calls.get_png_buffer, "spng_get_png_buffer");
  return calls;  // the library stays loaded for the life of the process
}

// Throws std::runtime_error naming the library when it cannot be loaded or lacks a call.
const SpngCalls& spng() {
  static const SpngCalls calls = load_spng();
  return calls;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng().ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

std::string unreadable(int error) { return std::string("not a readable picture: ") + spng().strerror(error); }

constexpr std::array<std::uint8_t, 4> k_explained = {90, 169, 248, 255};
constexpr std::array<std::uint8_t, 4> k_outside = {240, 74, 74, 255};

// A matching pixel keeps a third of its distance from white.
constexpr std::uint8_t faded(std::uint8_t c) { return static_cast<std::uint8_t>(255 - (255 - c) / 3); }

// Which columns of the picture each row finds inside a place. The places are turned into row
// events once, and a row's columns are worked out again only where a place begins or ends, so the
// comparison stays one pass over the pixels however many places there are.
class PlaceRows {
 public:
  PlaceRows(const std::vector<Rect>& places, std::uint32_t width, std::uint32_t height)
      : width_(width), delta_(std::size_t{width} + 1, 0), inside_(width, 0) {
    for (const Rect& place : places) {
      // A pixel's centre c + 0.5 lies in [x, x + width) when c lies in [ceil(x - 0.5), ceil(x + width - 0.5)).
      const auto first = [](double edge, std::uint32_t limit) {
        const double v = std::ceil(edge - 0.5);
        if (!(v > 0)) return std::uint32_t{0};
        return v >= limit ? limit : static_cast<std::uint32_t>(v);
      };
      if (std::isnan(place.x) || std::isnan(place.y) || std::isnan(place.width) || std::isnan(place.height)) continue;
      const std::uint32_t c0 = first(place.x, width), c1 = first(place.x + place.width, width);
      const std::uint32_t r0 = first(place.y, height), r1 = first(place.y + place.height, height);
      if (c0 >= c1 || r0 >= r1) continue;
      events_.push_back({r0, c0, c1, +1});
      events_.push_back({r1, c0, c1, -1});
    }
    std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.row < b.row; });
  }

  // The columns of row `row` (rows are asked for in order, from the top): non-zero inside a place.
  const std::vector<std::uint8_t>& row(std::uint32_t row) {
    bool changed = false;
    while (next_ < events_.size() && events_[next_].row <= row) {
      const Event& e = events_[next_++];
      delta_[e.first] += e.step;
      delta_[e.last] -= e.step;
      changed = true;
    }
    if (changed) {
      std::int32_t depth = 0;
      for (std::uint32_t c = 0; c < width_; ++c) {
        depth += delta_[c];
        inside_[c] = depth > 0 ? 1 : 0;
      }
    }
    return inside_;
  }

 private:
  struct Event {
    std::uint32_t row;
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t step;
  };
  std::uint32_t width_;
  std::vector<Event> events_;
  std::size_t next_ = 0;
  std::vector<std::int32_t> delta_;
  std::vector<std::uint8_t> inside_;
};

// Two pixels at a time in one 64-bit word: 255 - c is split into 16-bit lanes, where
// (v * 171) >> 9 equals v / 3 for every v up to 255, and alpha is set whole.
std::uint64_t faded_pair(std::uint64_t pixels) {
  constexpr std::uint64_t lanes = 0x00FF00FF00FF00FFull;
  constexpr std::uint64_t third = 0x007F007F007F007Full;
  const std::uint64_t distance = ~pixels;
  const std::uint64_t low = (((distance & lanes) * 171) >> 9) & third;
  const std::uint64_t high = ((((distance >> 8) & lanes) * 171) >> 9) & third;
  constexpr std::uint64_t alpha =
      std::endian::native == std::endian::little ? 0xFF000000FF000000ull : 0x000000FF000000FFull;
  return ~(low | (high << 8)) | alpha;
}

void fade_row(const std::uint8_t* from, std::uint8_t* to, std::uint32_t pixels) {
  std::uint32_t i = 0;
  for (; i + 2 <= pixels; i += 2) {
    std::uint64_t pair;
    std::memcpy(&pair, from + 4 * std::size_t{i}, 8);
    pair = faded_pair(pair);
    std::memcpy(to + 4 * std::size_t{i}, &pair, 8);
  }
  for (; i < pixels; ++i) {
    to[4 * i] = faded(from[4 * i]);
    to[4 * i + 1] = faded(from[4 * i + 1]);
    to[4 * i + 2] = faded(from[4 * i + 2]);
    to[4 * i + 3] = 255;
  }
}

bool pixel_matches(const std::uint8_t* a, const std::uint8_t* b) {
  for (int k = 0; k < 4; ++k)
    if (std::abs(int{a[k]} - int{b[k]}) > 2) return false;
  return true;
}

}  // namespace

std::expected<Picture, std::string> decode_picture(std::string_view png) {
  SpngContext ctx(spng().ctx_new(0));
  if (!ctx) return std::unexpected("not a readable picture: out of memory");
  // Ancillary chunks with a bad checksum are refused too: a damaged file is not an approved picture.
  spng().set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng().set_image_limits(ctx.get(), k_picture_side_limit, k_picture_side_limit);
  spng().set_chunk_limits(ctx.get(), std::size_t{64} << 20, std::size_t{64} << 20);
  if (int e = spng().set_png_buffer(ctx.get(), png.data(), png.size())) return std::unexpected(unreadable(e));
  spng_ihdr header{};
  if (int e = spng().get_ihdr(ctx.get(), &header)) {
    if (e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT)
      return std::unexpected("the picture is too large");
    return std::unexpected(unreadable(e));
  }
  const std::uint64_t bytes = std::uint64_t{header.width} * header.height * 4;
  if (bytes > k_picture_byte_limit) return std::unexpected("the picture is too large");
  std::size_t size = 0;
  if (int e = spng().decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return std::unexpected(unreadable(e));
  Picture picture;
  picture.width = header.width;
  picture.height = header.height;
  picture.rgba.assign(size, 0);
  if (int e = spng().decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return std::unexpected(unreadable(e));
  // The chunks after the image, up to the end chunk: a file cut short after its pixels is still
  // a file cut short.
  if (int e = spng().decode_chunks(ctx.get())) return std::unexpected(unreadable(e));
  // The decoder stops at the end chunk's name without its checksum, so the last bytes are looked at here.
  constexpr std::string_view end_chunk("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  if (!png.ends_with(end_chunk))
    return std::unexpected("not a readable picture: the file does not end with its end chunk");
  return picture;
}

std::expected<std::string, std::string> encode_picture(const Picture& picture) {
  SpngContext ctx(spng().ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::unexpected("the marked picture could not be encoded: out of memory");
  const auto failed = [](int e) {
    return std::string("the marked picture could not be encoded: ") + spng().strerror(e);
  };
  spng().set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = picture.width;
  header.height = picture.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int e = spng().set_ihdr(ctx.get(), &header)) return std::unexpected(failed(e));
  if (int e =
          spng().encode_image(ctx.get(), picture.rgba.data(), picture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return std::unexpected(failed(e));
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng().get_png_buffer(ctx.get(), &length, &error);
  if (!buffer) return std::unexpected(failed(error));
  std::string out(static_cast<const char*>(buffer), length);
  std::free(buffer);
  return out;
}

namespace {

// One pass over the new picture's pixels, counting what differs and, when `Paint`, painting the
// marked picture as it goes.
template <bool Paint>
void compare_into(const Picture& approved, const Picture& now, const std::optional<std::vector<Rect>>& places,
                  Comparison& result) {
  if constexpr (Paint) {
    result.marked.width = now.width;
    result.marked.height = now.height;
    result.marked.rgba.resize(now.rgba.size());
  }
  std::optional<PlaceRows> rows;
  if (places) rows.emplace(*places, now.width, now.height);
  const std::size_t stride = std::size_t{now.width} * 4;
  const std::size_t approved_stride = std::size_t{approved.width} * 4;
  const std::uint32_t shared_width = std::min(approved.width, now.width);
  for (std::uint32_t y = 0; y < now.height; ++y) {
    const std::uint8_t* in = now.rgba.data() + y * stride;
    std::uint8_t* out = Paint ? result.marked.rgba.data() + y * stride : nullptr;
    const std::uint8_t* old = y < approved.height ? approved.rgba.data() + y * approved_stride : nullptr;
    // Most rows of a page are unchanged: compare them whole first.
    if (old && shared_width == now.width && std::memcmp(in, old, stride) == 0) {
      if constexpr (Paint) fade_row(in, out, now.width);
      continue;
    }
    const std::vector<std::uint8_t>* inside = nullptr;
    for (std::uint32_t x = 0; x < now.width; ++x) {
      const std::uint8_t* pixel = in + 4 * std::size_t{x};
      if (old && x < shared_width && pixel_matches(pixel, old + 4 * std::size_t{x})) {
        if constexpr (Paint) fade_row(pixel, out + 4 * std::size_t{x}, 1);
        continue;
      }
      ++result.differing;
      const std::array<std::uint8_t, 4>* colour = &k_explained;
      if (rows) {
        if (!inside) inside = &rows->row(y);
        if (!(*inside)[x]) {
          colour = &k_outside;
          ++result.outside;
        }
      }
      if constexpr (Paint) std::memcpy(out + 4 * std::size_t{x}, colour->data(), 4);
    }
  }
}

}  // namespace

Comparison compare_pictures(const Picture& approved, const Picture& now, const std::optional<std::vector<Rect>>& places,
                            Marking marking) {
  Comparison result;
  result.resized = approved.width != now.width || approved.height != now.height;
  if (marking == Marking::always) {
    compare_into<true>(approved, now, places, result);
    return result;
  }
  compare_into<false>(approved, now, places, result);
  // The marked picture is painted only for a picture that changed: most shots are the same, and a
  // whole page's fresh buffer costs more than comparing it.
  if (marking == Marking::when_changed && (result.differing > 0 || result.resized)) {
    Comparison painted;
    compare_into<true>(approved, now, places, painted);
    result.marked = std::move(painted.marked);
  }
  return result;
}

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static const auto values = [&] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
      table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
  }();
  if (text.size() % 4 != 0)
    return std::unexpected("the picture's Base64 text is " + std::to_string(text.size()) +
                           " characters long, which is not a multiple of four");
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  const std::size_t data = text.size() - padding;
  for (std::size_t i = 0; i < data; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::int8_t v = values[c];
    if (v < 0)
      return std::unexpected(c == '=' ? "the picture's Base64 text has padding before its end, at character " +
                                            std::to_string(i + 1)
                                      : "the picture's Base64 text holds a character outside its alphabet, at "
                                        "character " +
                                            std::to_string(i + 1));
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  if (padding == 2) {
    if (bits & 0xF) return std::unexpected("the picture's Base64 text has bits left over after its last byte");
    out.push_back(static_cast<char>(bits >> 4));
  } else if (padding == 1) {
    if (bits & 0x3) return std::unexpected("the picture's Base64 text has bits left over after its last byte");
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return out;
}

}  // namespace morvik::ide
