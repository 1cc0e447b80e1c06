#pragma once

// Writes 24-bit RGB images as PNG files (uncompressed deflate blocks): screenshots of the tests.

#include <cstdint>
#include <string>
#include <vector>

namespace kesto::testing {

// rgb holds height rows of width pixels, three bytes each, top row first.
std::vector<std::uint8_t> EncodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace kesto::testing
