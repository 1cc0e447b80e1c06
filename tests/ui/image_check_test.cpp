// Reading back the screenshots of the message boxes and finding text in them: a blank picture
// must count as no text.
#include "common/image_check.h"

#include <gtest/gtest.h>

#include "common/png_writer.h"

namespace kesto::testing {
namespace {

// A white 40 x 20 image with a black 3 x 2 "stroke" at (10, 5) and one at (35, 15).
RgbImage Sample() {
  RgbImage image;
  image.width = 40;
  image.height = 20;
  image.rgb.assign(40 * 20 * 3, 0xFF);
  const auto paint = [&image](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Rows lie one after another without padding, three bytes to a pixel, so (10, 5) starts at
    // byte (5 * 40 + 10) * 3 = 630. The 40 must match the width set above.
    std::uint8_t* pixel = &image.rgb[(static_cast<std::size_t>(y) * 40 + x) * 3];
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
  };
  for (int y = 5; y < 7; ++y) {
    for (int x = 10; x < 13; ++x) paint(x, y, 0, 0, 0);
  }
  // A single pixel outside the first stroke's area, so that clipping can be tested on its own.
  paint(35, 15, 0, 0, 0);
  paint(20, 10, 0x80, 0x80, 0x80);  // mid grey: no stroke
  paint(21, 10, 0x00, 0x00, 0xFF);  // pure blue is dark (luminance 29)
  return image;
}

TEST(DecodeStoredPng, GivesBackWhatEncodePngWrote) {
  const RgbImage sample = Sample();
  const auto decoded = DecodeStoredPng(EncodePng(sample.width, sample.height, sample.rgb));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 40u);
  EXPECT_EQ(decoded->height, 20u);
  EXPECT_EQ(decoded->rgb, sample.rgb);
}

TEST(DecodeStoredPng, LargeImageSpansSeveralStoredBlocks) {
  RgbImage big;
  big.width = 300;
  // Each row carries a filter byte before its 900 colour bytes, and a stored block holds at most
  // 65,535 bytes, which is why the reader has to join two.
  big.height = 100;  // 90,100 bytes of rows: two blocks
  // The cast wraps at 256 and the pattern repeats only after 256 bytes, so bytes lost or shifted
  // where the blocks meet would change the comparison.
  for (std::size_t i = 0; i < 300 * 100 * 3; ++i) big.rgb.push_back(static_cast<std::uint8_t>(i * 7));
  const auto decoded = DecodeStoredPng(EncodePng(big.width, big.height, big.rgb));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->rgb, big.rgb);
}

TEST(DecodeStoredPng, DamagedOrForeignFilesAreRefused) {
  const RgbImage sample = Sample();
  const std::vector<std::uint8_t> png = EncodePng(sample.width, sample.height, sample.rgb);
  std::vector<std::uint8_t> damaged = png;
  damaged[60] ^= 0x01;  // inside the image data: the chunk's check fails
  EXPECT_FALSE(DecodeStoredPng(damaged).has_value());
  // 40 bytes cut the file inside the second chunk's header: the signature takes 8, the first chunk
  // 25, and the next length and type would end at 41.
  EXPECT_FALSE(DecodeStoredPng(std::vector<std::uint8_t>(png.begin(), png.begin() + 40)).has_value());
  EXPECT_FALSE(DecodeStoredPng({}).has_value());
}

struct DarkCase {
  const char* name;
  // Left, top, right, bottom, with the right column and the bottom row excluded: {10, 5, 13, 7}
  // covers 3 * 2 = 6 pixels.
  PixelRect area;
  std::size_t dark;
};

class CountDarkPixelsCases : public ::testing::TestWithParam<DarkCase> {};

TEST_P(CountDarkPixelsCases, CountsStrokesInsideTheArea) {
  EXPECT_EQ(CountDarkPixels(Sample(), GetParam().area), GetParam().dark);
}

// The whole image gives 8: six stroke pixels, the single black one and the blue one.
// PartOfTheStroke keeps only x 11 and 12 of row 6. An area reaching past the image counts just the
// part inside it, and one wholly outside gives 0.
INSTANTIATE_TEST_SUITE_P(
    Areas, CountDarkPixelsCases,
    ::testing::ValuesIn(std::vector<DarkCase>{
        {"WholeImage", {0, 0, 40, 20}, 3 * 2 + 1 + 1},
        {"StrokeOnly", {10, 5, 13, 7}, 6},
        {"RightAndBottomExcluded", {0, 0, 10, 5}, 0},
        {"PartOfTheStroke", {11, 6, 20, 20}, 2},
        {"GreyIsNotDark", {20, 10, 21, 11}, 0},
        {"ClippedToTheImage", {30, 12, 400, 400}, 1},
        {"OutsideTheImage", {-50, -50, -1, -1}, 0},
        {"Empty", {10, 5, 10, 7}, 0},
    }),
    [](const ::testing::TestParamInfo<DarkCase>& info) { return std::string(info.param.name); });

TEST(CountDarkPixels, BlankCaptureHasNone) {
  for (const std::uint8_t shade : {std::uint8_t{0xFF}, std::uint8_t{0xF0}, std::uint8_t{0xC0}}) {
    RgbImage blank;
    blank.width = 300;
    blank.height = 120;
    blank.rgb.assign(300 * 120 * 3, shade);
    // The shade is widened to int so that a failure prints a number and not a character.
    EXPECT_EQ(CountDarkPixels(blank, {0, 0, 300, 120}), 0u) << int{shade};
  }
}

TEST(CountColour, ExactColourOnlyInsideTheArea) {
  const RgbImage image = Sample();
  EXPECT_EQ(CountColour(image, Whole(image), Rgb{0, 0, 0}), 7u);
  EXPECT_EQ(CountColour(image, Whole(image), Rgb{0, 0, 0xFF}), 1u);
  EXPECT_EQ(CountColour(image, Whole(image), Rgb{0, 0, 0xFE}), 0u);
  // The left half holds the six stroke pixels and is otherwise white; the grey pixel at x = 20
  // falls on the excluded right edge.
  EXPECT_EQ(CountColour(image, {0, 0, 20, 20}, Rgb{0xFF, 0xFF, 0xFF}), 20u * 20u - 6u);
  // White, grey and black have equal channels, so only the blue pixel has more blue than red.
  EXPECT_EQ(CountPixels(image, {20, 0, 400, 400}, [](Rgb p) { return p.b > p.r; }), 1u);
}

}  // namespace
}  // namespace kesto::testing
