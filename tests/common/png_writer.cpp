/*
 * Builds a PNG in memory as a signature followed by header, data and end chunks. The pixel rows
 * are first gathered into one buffer, then wrapped in a zlib stream of stored blocks, so no
 * compressor is needed. Lengths and checksums of the PNG layer are big-endian, while the lengths
 * inside the stored blocks are little-endian.
 */
#include "common/png_writer.h"

namespace kesto::testing {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so start is taken after the
  // length is written.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

// Inverting on entry and on exit lets a caller pass an earlier result as crc to continue over
// further bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Subtracting the low bit from 0 gives a mask of all ones or all zeros, which applies the
    // polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  Chunk(out, "IHDR", header);

  // The rows, each after filter byte 0, as stored deflate blocks inside a zlib stream.
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    // rgb must hold at least width * height * 3 bytes; the row copy does not check it.
    const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width * 3);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width * 3));
  }
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  std::size_t at = 0;
  do {
    // A stored block has a 16-bit length, so 70000 raw bytes become blocks of 65535 and 4465, and
    // only the second carries the final flag. The loop tests at its end, so an empty image still
    // gets one final block.
    const std::size_t length = raw.size() - at < 65535 ? raw.size() - at : 65535;
    zlib.push_back(at + length == raw.size() ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(length & 0xFF));
    zlib.push_back(static_cast<std::uint8_t>(length >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~length & 0xFF));
    zlib.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // The Adler-32 sum is taken over the raw rows, filter bytes included, not over the block
  // headers.
  Put32(zlib, (b << 16) | a);
  Chunk(out, "IDAT", zlib);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace kesto::testing
