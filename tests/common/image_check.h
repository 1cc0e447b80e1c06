#pragma once

// Reading back the screenshots of the tests (PNG files as EncodePng writes them) and looking for
// drawn text in them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kesto::testing {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // height rows of width pixels, three bytes each, top row first
};

// The image of a PNG file in the form EncodePng writes (8-bit RGB, one IDAT chunk of stored
// deflate blocks, filter 0 on every row); nothing for anything else or a damaged file.
std::optional<RgbImage> DecodeStoredPng(const std::vector<std::uint8_t>& png);

// A rectangle of pixels: left and top included, right and bottom excluded.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The number of pixels inside the rectangle (clipped to the image) whose luminance
// (0.299 R + 0.587 G + 0.114 B) is below maxLuminance: the strokes of dark text on a light ground.
std::size_t CountDarkPixels(const RgbImage& image, const PixelRect& area, int maxLuminance = 96);

// A colour as three bytes, red first.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// The number of pixels inside the rectangle (clipped to the image) of exactly that colour.
std::size_t CountColour(const RgbImage& image, const PixelRect& area, Rgb colour);

// The number of pixels inside the rectangle (clipped) that the test accepts.
std::size_t CountPixels(const RgbImage& image, const PixelRect& area, bool (*accept)(Rgb pixel));

// The whole picture as a rectangle.
PixelRect Whole(const RgbImage& image);

}  // namespace kesto::testing
