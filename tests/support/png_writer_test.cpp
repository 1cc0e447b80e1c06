#include "common/png_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kesto {
namespace {

TEST(PngWriter, ChunksAndChecksums) {
  // "IEND" with no data has the well-known checksum 0xAE426082.
  const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(testing::Crc32(iend, 4), 0xAE426082u);

  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};  // 2 x 2
  const std::vector<std::uint8_t> png = testing::EncodePng(2, 2, rgb);
  ASSERT_GT(png.size(), 57u);
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  EXPECT_EQ(std::vector<std::uint8_t>(png.end() - 12, png.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
  // IDAT: a zlib stream of one stored block holding the two filtered rows (7 bytes each).
  const std::size_t idat = 8 + 25;
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + idat + 4, png.begin() + idat + 8),
            (std::vector<std::uint8_t>{'I', 'D', 'A', 'T'}));
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + idat + 8, png.begin() + idat + 15),
            (std::vector<std::uint8_t>{0x78, 0x01, 1, 14, 0, 0xF1, 0xFF}));
}

}  // namespace
}  // namespace kesto
