/*
 * Unpacks uncompressed PNG files into plain RGB rows and counts pixels in them. DecodeStoredPng
 * works in three passes: it walks the chunks and gathers the IDAT data, joins the stored deflate
 * blocks, then strips the filter byte from the rows. A failed check on the way yields nothing. The
 * counting functions differ only in the condition they hand to Count, which does the clipping and
 * the loop.
 */
#include "common/image_check.h"

#include <algorithm>
#include <cstring>

#include "common/png_writer.h"

namespace kesto::testing {
namespace {

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

}  // namespace

std::optional<RgbImage> DecodeStoredPng(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
  RgbImage image;
  std::vector<std::uint8_t> zlib;
  bool header = false;
  bool end = false;
  for (std::size_t at = 8; !end;) {
    // A chunk without data takes 12 bytes: length, type and checksum. The next check keeps at
    // within the file's size, so this subtraction cannot wrap.
    if (png.size() - at < 12) return std::nullopt;
    const std::uint32_t length = Get32(png, at);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::uint8_t* type = png.data() + at + 4;
    const std::uint8_t* data = type + 4;
    // The checksum covers the type and the data, hence the 4 extra bytes, and is stored right
    // behind them.
    if (Crc32(type, length + 4) != Get32(png, at + 8 + length)) return std::nullopt;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // Bit depth 8, colour type 2 (RGB), the standard compression and filter methods, no
      // interlacing.
      static const std::uint8_t kRgb8[5] = {8, 2, 0, 0, 0};
      if (length != 13 || std::memcmp(data + 8, kRgb8, 5) != 0) return std::nullopt;
      image.width = Get32(png, at + 8);
      image.height = Get32(png, at + 12);
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      zlib.insert(zlib.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      end = true;
    }
    at += 12 + std::size_t{length};
  }
  // At most 16384 pixels each way, so the size products below stay under 2^30.
  if (!header || image.width == 0 || image.height == 0 || image.width > 1u << 14 || image.height > 1u << 14) {
    return std::nullopt;
  }

  // Stored deflate blocks after the two bytes of the zlib header.
  std::vector<std::uint8_t> raw;
  std::size_t at = 2;
  for (bool last = false; !last;) {
    if (zlib.size() < at + 5) return std::nullopt;
    if ((zlib[at] & 0x06) != 0) return std::nullopt;  // a compressed block: not this writer's form
    last = (zlib[at] & 1) != 0;
    const std::size_t length = zlib[at + 1] | (std::size_t{zlib[at + 2]} << 8);
    const std::size_t check = zlib[at + 3] | (std::size_t{zlib[at + 4]} << 8);
    // The second number is the complement of the first: length 5 goes with 0xFFFA.
    if ((length ^ 0xFFFF) != check || zlib.size() - at - 5 < length) return std::nullopt;
    raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5),
               zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
    at += 5 + length;
  }

  const std::size_t rowBytes = std::size_t{image.width} * 3;
  // A row is a filter byte and its pixels: a 2 x 2 image needs 2 * (6 + 1) = 14 bytes, and its
  // second row starts at 7.
  if (raw.size() != image.height * (rowBytes + 1)) return std::nullopt;
  image.rgb.reserve(image.height * rowBytes);
  for (std::size_t y = 0; y < image.height; ++y) {
    const auto row = raw.begin() + static_cast<std::ptrdiff_t>(y * (rowBytes + 1));
    if (*row != 0) return std::nullopt;
    image.rgb.insert(image.rgb.end(), row + 1, row + 1 + static_cast<std::ptrdiff_t>(rowBytes));
  }
  return image;
}

namespace {

template <typename Accept>
std::size_t Count(const RgbImage& image, const PixelRect& area, const Accept& accept) {
  const int left = std::max(area.left, 0);
  const int top = std::max(area.top, 0);
  // Compared as long long because one side is signed and the other unsigned: a negative right edge
  // stays negative, and the loop then counts nothing.
  const int right = static_cast<int>(std::min<long long>(area.right, image.width));
  const int bottom = static_cast<int>(std::min<long long>(area.bottom, image.height));
  std::size_t count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const std::uint8_t* pixel = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      if (accept(Rgb{pixel[0], pixel[1], pixel[2]})) ++count;
    }
  }
  return count;
}

}  // namespace

std::size_t CountDarkPixels(const RgbImage& image, const PixelRect& area, int maxLuminance) {
  // The division drops the fraction. Pure red gives 299 * 255 / 1000 = 76 and counts as dark at
  // the default limit of 96; pure green gives 149 and does not.
  return Count(image, area, [&](Rgb p) { return (299 * p.r + 587 * p.g + 114 * p.b) / 1000 < maxLuminance; });
}

std::size_t CountColour(const RgbImage& image, const PixelRect& area, Rgb colour) {
  return Count(image, area, [&](Rgb p) { return p.r == colour.r && p.g == colour.g && p.b == colour.b; });
}

std::size_t CountPixels(const RgbImage& image, const PixelRect& area, bool (*accept)(Rgb pixel)) {
  return Count(image, area, accept);
}

PixelRect Whole(const RgbImage& image) {
  return PixelRect{0, 0, static_cast<int>(image.width), static_cast<int>(image.height)};
}

}  // namespace kesto::testing
