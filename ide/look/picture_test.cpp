/*
 * Checks PNG decoding and encoding, picture comparison and strict Base64 decoding with small
 * pictures built in memory. Pictures start out in one colour and single pixels are set by column
 * and row, so expected counts can be worked out by hand. PNGs in other colour kinds are made
 * directly with libspng, and oversized ones by rewriting a good PNG's header. Paint colours and
 * error texts are written out here, so changing one in the code means changing it here too.
 */
#include "ide/look/picture.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace morvik::ide {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Picture filled(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  Picture p;
  p.width = width;
  p.height = height;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) p.rgba.insert(p.rgba.end(), pixel.begin(), pixel.end());
  return p;
}

// Pixel (x, y) starts at byte (y * width + x) * 4: in a picture 10 wide, (5, 2) starts at byte
// 100. Neither this nor set_pixel checks bounds, so the pixel must exist.
Pixel pixel_at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * p.width + x) * 4;
  return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
}

void set_pixel(Picture& p, std::uint32_t x, std::uint32_t y, Pixel pixel) {
  std::copy(pixel.begin(), pixel.end(),
            p.rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * p.width + x) * 4));
}

// A PNG of the given raw samples in the header's own colour type and depth.
std::string raw_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                    const std::vector<std::uint8_t>& samples, const spng_plte* plte = nullptr,
                    const spng_trns* trns = nullptr) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{width, height, depth, colour, 0, 0, 0};
  EXPECT_EQ(spng_set_ihdr(ctx, &header), 0);
  if (plte) {
    EXPECT_EQ(spng_set_plte(ctx, const_cast<spng_plte*>(plte)), 0);
  }
  if (trns) {
    EXPECT_EQ(spng_set_trns(ctx, const_cast<spng_trns*>(trns)), 0);
  }
  // SPNG_FMT_PNG takes the samples as already in the header's colour type and depth; the finalize
  // flag also writes the closing chunk that completes the file.
  EXPECT_EQ(spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t length = 0;
  int error = 0;
  // The buffer now belongs to the caller, so its bytes are copied into the string and it is
  // released with std::free, apart from the context.
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  std::string out(static_cast<const char*>(buffer), length);
  std::free(buffer);
  spng_ctx_free(ctx);
  return out;
}

std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 65536 becomes 00 01 00 00. The four
// bytes from `at` must already exist.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
}

// The same PNG with the header's width and height replaced and its checksum made right again.
std::string with_header_size(std::string png, std::uint32_t width, std::uint32_t height) {
  // After 8 signature bytes and a 4-byte length, the header's type stands at 12, width at 16,
  // height at 20 and checksum at 29. The checksum covers 17 bytes, type and data, so it is worked
  // out after both sides are written. A stale one would get the picture refused as damaged, not
  // judged by its size.
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32_of(std::string_view(png).substr(12, 17)));
  return png;
}

TEST(PictureDecode, TurnsEveryColourKindIntoRgba) {
  // Grey 16-bit against its high bytes at 8 bits (the encoder takes samples in the machine's order).
  std::vector<std::uint8_t> samples(4);
  // The high bytes are 0x12 and 0xAB. The second value shows that samples are cut: rounding to the
  // nearest multiple of 256 would give 0xAC.
  const std::uint16_t values[] = {0x1234, 0xABFF};
  std::memcpy(samples.data(), values, sizeof values);
  auto wide = decode_picture(raw_png(2, 1, 16, SPNG_COLOR_TYPE_GRAYSCALE, samples));
  auto narrow = decode_picture(raw_png(2, 1, 8, SPNG_COLOR_TYPE_GRAYSCALE, {0x12, 0xAB}));
  ASSERT_TRUE(wide) << wide.error();
  ASSERT_TRUE(narrow) << narrow.error();
  EXPECT_EQ(wide->rgba, narrow->rgba);
  EXPECT_EQ(pixel_at(*narrow, 1, 0), (Pixel{0xAB, 0xAB, 0xAB, 255}));

  spng_plte plte{};
  plte.n_entries = 2;
  plte.entries[0] = {10, 20, 30, 0};
  plte.entries[1] = {200, 100, 50, 0};
  // One transparency entry for two colours: entry 0 takes alpha 77, while entry 1, past the end of
  // that list, stays opaque at 255.
  spng_trns trns{};
  trns.n_type3_entries = 1;
  trns.type3_alpha[0] = 77;
  auto palette = decode_picture(raw_png(2, 1, 8, SPNG_COLOR_TYPE_INDEXED, {0, 1}, &plte, &trns));
  ASSERT_TRUE(palette) << palette.error();
  EXPECT_EQ(pixel_at(*palette, 0, 0), (Pixel{10, 20, 30, 77}));
  EXPECT_EQ(pixel_at(*palette, 1, 0), (Pixel{200, 100, 50, 255}));

  auto grey_alpha = decode_picture(raw_png(1, 1, 8, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, {9, 40}));
  ASSERT_TRUE(grey_alpha);
  EXPECT_EQ(pixel_at(*grey_alpha, 0, 0), (Pixel{9, 9, 9, 40}));

  // The odd pixel sits in the last column of the last row and the sides are unequal, so swapped
  // sides or shifted rows would show.
  Picture picture = filled(3, 2, {1, 2, 3, 4});
  set_pixel(picture, 2, 1, {250, 0, 7, 128});
  auto encoded = encode_picture(picture);
  ASSERT_TRUE(encoded) << encoded.error();
  auto back = decode_picture(*encoded);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->rgba, picture.rgba);
}

TEST(PictureDecode, RefusesDamagedTruncatedAndOversizedPictures) {
  const std::string good = *encode_picture(filled(8, 8, {10, 200, 30, 255}));
  // Tries each shorter length, from no bytes to one byte missing. The longest cuts keep all the
  // image data and lose only part of the closing chunk.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto cut = decode_picture(std::string_view(good).substr(0, n));
    ASSERT_FALSE(cut) << "cut at " << n << " of " << good.size();
    EXPECT_TRUE(cut.error().starts_with("not a readable picture: ")) << cut.error();
  }

  std::string bad_crc = good;
  // The closing chunk takes the last 12 bytes and the checksum the 4 before it, so this is the
  // fourth-last byte of the image data.
  bad_crc[bad_crc.size() - 20] ^= 0x01;  // inside the image data, under its checksum
  auto damaged = decode_picture(bad_crc);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().starts_with("not a readable picture: ")) << damaged.error();

  auto text = decode_picture("GIF89a and then some bytes");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("not a readable picture: "));

  // A header that promises more rows than the data holds.
  auto short_data = decode_picture(with_header_size(good, 8, 9));
  ASSERT_FALSE(short_data);
  EXPECT_TRUE(short_data.error().starts_with("not a readable picture: ")) << short_data.error();

  // The first two pass the side limit by one. 65535 by 65535 keeps to it but needs about 17
  // billion bytes, over the 2^30 allowed. The exact message matters: the data still holds only 8
  // rows, so decoding it before checking the size would give the other error.
  for (auto [w, h] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
           {65536, 1}, {1, 65536}, {65535, 65535}, {0x7FFFFFFF, 0x7FFFFFFF}}) {
    auto huge = decode_picture(with_header_size(good, w, h));
    ASSERT_FALSE(huge) << w << "x" << h;
    EXPECT_EQ(huge.error(), "the picture is too large") << w << "x" << h;
  }
}

TEST(PictureCompare, CountsAndMarksWhatDiffers) {
  const Picture base = filled(4, 3, {100, 100, 100, 255});
  {
    auto same = compare_pictures(base, base, std::nullopt);
    EXPECT_EQ(same.differing, 0u);
    EXPECT_EQ(same.outside, 0u);
    EXPECT_FALSE(same.resized);
    EXPECT_EQ(same.marked.rgba, filled(4, 3, {204, 204, 204, 255}).rgba);
  }
  {
    Picture black = filled(1, 1, {0, 0, 0, 0});
    // Matching pixels come out opaque even where the picture is transparent; black fades to 255 -
    // 255 / 3 = 170.
    EXPECT_EQ(pixel_at(compare_pictures(black, black, std::nullopt).marked, 0, 0), (Pixel{170, 170, 170, 255}));
    Picture white = filled(1, 1, {255, 255, 255, 255});
    EXPECT_EQ(pixel_at(compare_pictures(white, white, std::nullopt).marked, 0, 0), (Pixel{255, 255, 255, 255}));
  }
  {
    // Every level of every channel fades to 255 - (255 - c) / 3, in any column.
    Picture levels = filled(257, 1, {0, 0, 0, 0});
    // Red runs from 0 to 255 and wraps to 0 in the last column. 257 is one more than a multiple of
    // 16, so code taking several pixels at a time also meets a leftover one.
    for (std::uint32_t x = 0; x < 257; ++x) {
      const auto c = static_cast<std::uint8_t>(x % 256);
      set_pixel(levels, x, 0, {c, static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c / 2), c});
    }
    const Picture marked = compare_pictures(levels, levels, std::nullopt).marked;
    const auto fade = [](std::uint8_t c) { return static_cast<std::uint8_t>(255 - (255 - c) / 3); };
    for (std::uint32_t x = 0; x < 257; ++x) {
      const Pixel p = pixel_at(levels, x, 0);
      EXPECT_EQ(pixel_at(marked, x, 0), (Pixel{fade(p[0]), fade(p[1]), fade(p[2]), 255})) << x;
    }
  }
  struct Case {
    std::string_view label;
    Pixel now;
    bool differs;
  };
  // The tolerance of 2 is inclusive and applies to each channel by itself, alpha too: 102 against
  // 100 matches, 103 does not.
  for (const auto& c : std::initializer_list<Case>{{"red +2", {102, 100, 100, 255}, false},
                                                   {"green -2", {100, 98, 100, 255}, false},
                                                   {"blue +3", {100, 100, 103, 255}, true},
                                                   {"alpha -3", {100, 100, 100, 252}, true},
                                                   {"alpha -2", {100, 100, 100, 253}, false}}) {
    Picture now = base;
    set_pixel(now, 1, 1, c.now);
    auto compared = compare_pictures(base, now, std::nullopt);
    EXPECT_EQ(compared.differing, c.differs ? 1u : 0u) << c.label;
    if (c.differs) {
      EXPECT_EQ(pixel_at(compared.marked, 1, 1), (Pixel{90, 169, 248, 255})) << c.label;
    }
  }
}

TEST(PictureCompare, TellsPixelsInsideThePlacesFromThoseOutside) {
  const Picture base = filled(10, 10, {0, 0, 0, 255});
  const Picture now = filled(10, 10, {255, 255, 255, 255});
  struct Case {
    std::string_view label;
    std::vector<Rect> places;
    std::uint64_t outside;
  };
  // All 100 pixels differ, so `outside` is 100 less the pixels whose centre lies in a place. An
  // empty list gives 100, unlike std::nullopt, which gives 0. The overlapping boxes hold 9 pixels
  // each and share columns and rows 3 and 4, so 9 + 9 - 4 = 14 are inside and 86 outside.
  for (const auto& c : std::initializer_list<Case>{
           {"no places known yet is every pixel outside", {}, 100},
           {"the whole picture", {{0, 0, 10, 10}}, 0},
           // Centres at 2.5 .. 4.5 lie in [2, 5): columns 2, 3, 4; rows likewise.
           {"a box", {{2, 2, 3, 3}}, 91},
           // The centre 4.5 lies on the right edge of [1.5, 4.5): outside; 1.5 on the left edge: inside.
           {"edges", {{1.5, 1.5, 3, 3}}, 91},
           {"overlapping places count once", {{2, 2, 3, 3}, {3, 3, 3, 3}}, 100 - 9 - 9 + 4},
           {"a place grown past the picture's edges", {{-1, -1, 12, 12}}, 0},
           {"a place beyond the picture", {{20, 20, 5, 5}}, 100},
           {"an empty place", {{3, 3, 0, 5}}, 100},
       }) {
    auto compared = compare_pictures(base, now, c.places);
    EXPECT_EQ(compared.differing, 100u) << c.label;
    EXPECT_EQ(compared.outside, c.outside) << c.label;
  }
  auto marked = compare_pictures(base, now, std::vector<Rect>{{2, 2, 3, 3}}).marked;
  EXPECT_EQ(pixel_at(marked, 2, 2), (Pixel{90, 169, 248, 255}));
  // The centre at 5.5 is past the box's right edge at 5; the next pixel's centre, 1.5, is left of
  // its edge at 2.
  EXPECT_EQ(pixel_at(marked, 5, 2), (Pixel{240, 74, 74, 255}));
  EXPECT_EQ(pixel_at(marked, 1, 4), (Pixel{240, 74, 74, 255}));
}

TEST(PictureCompare, ComparesOnlyTheNewPicturesRowsAndColumns) {
  const Picture base = filled(4, 4, {50, 60, 70, 255});
  const Picture taller = filled(4, 6, {50, 60, 70, 255});
  auto grown = compare_pictures(base, taller, std::nullopt);
  // Rows 4 and 5 have no approved pixel, so their 2 * 4 pixels differ although the colour is the
  // same.
  EXPECT_EQ(grown.differing, 8u);
  EXPECT_TRUE(grown.resized);
  EXPECT_EQ(grown.marked.height, 6u);

  const Picture shorter = filled(4, 2, {50, 60, 70, 255});
  auto cut = compare_pictures(base, shorter, std::nullopt);
  // Approved rows that the new picture lacks are not counted; only `resized` tells of them.
  EXPECT_EQ(cut.differing, 0u);
  EXPECT_TRUE(cut.resized);

  const Picture wider = filled(5, 4, {50, 60, 70, 255});
  auto widened = compare_pictures(base, wider, std::nullopt);
  EXPECT_EQ(widened.differing, 4u);
  EXPECT_EQ(pixel_at(widened.marked, 4, 0), (Pixel{90, 169, 248, 255}));
  EXPECT_EQ(pixel_at(widened.marked, 3, 0), (Pixel{187, 190, 194, 255}));
}

TEST(PictureCompare, PaintsTheMarkedPictureOnlyWhenAskedOrWhenThePictureChanged) {
  const Picture base = filled(4, 4, {50, 60, 70, 255});
  Picture changed = base;
  changed.rgba[0] = 200;
  const std::optional<std::vector<Rect>> places = std::vector<Rect>{{0, 0, 1, 1}};
  struct Case {
    Picture now;
    Marking marking;
    bool painted;
  };
  // The shorter picture has no differing pixel and is still painted, because a changed size alone
  // is enough for when_changed.
  for (const Case& c : std::initializer_list<Case>{{base, Marking::when_changed, false},
                                                   {changed, Marking::when_changed, true},
                                                   {filled(4, 2, {50, 60, 70, 255}), Marking::when_changed, true},
                                                   {changed, Marking::never, false}}) {
    const Comparison always = compare_pictures(base, c.now, places, Marking::always);
    const Comparison compared = compare_pictures(base, c.now, places, c.marking);
    EXPECT_EQ(compared.differing, always.differing);
    EXPECT_EQ(compared.outside, always.outside);
    EXPECT_EQ(compared.resized, always.resized);
    EXPECT_EQ(compared.marked.rgba, c.painted ? always.marked.rgba : PixelBytes{});
    EXPECT_EQ(compared.marked.height, c.painted ? always.marked.height : 0u);
  }
}

TEST(Base64Strict, DecodesPaddedTextAndRefusesEverythingElse) {
  struct Good {
    std::string_view text;
    std::string_view bytes;
  };
  for (const auto& c : std::initializer_list<Good>{
           {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}, {"+/+/", "\xfb\xff\xbf"}})
    EXPECT_EQ(decode_base64_strict(c.text).value_or("(refused)"), c.bytes) << c.text;
  struct Bad {
    std::string_view text;
    std::string_view said;
  };
  // Length is judged first, so the line break in "Zm9v\n" is reported as a wrong length. Positions
  // count from 1. In "Zh==" the h stands for 33, binary 100001: two bits finish the byte and 0001
  // is left over, where the g of "Zg==" leaves 0000.
  for (const auto& c : std::initializer_list<Bad>{
           {"Zg=", "3 characters long, which is not a multiple of four"},
           {"Zg", "not a multiple of four"},
           {"Zm 9", "a character outside its alphabet, at character 3"},
           {"Zm9v\n", "not a multiple of four"},
           {"Zm-v", "outside its alphabet"},
           {"Z===", "padding before its end, at character 2"},
           {"Zg==Zm9v", "padding before its end, at character 3"},
           {"Zh==", "bits left over after its last byte"},
           {"Zm9=", "bits left over after its last byte"},
       }) {
    auto decoded = decode_base64_strict(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_TRUE(decoded.error().starts_with("the picture's Base64 text ")) << decoded.error();
    EXPECT_NE(decoded.error().find(c.said), std::string::npos) << c.text << " gave " << decoded.error();
  }
}

}  // namespace
}  // namespace morvik::ide
