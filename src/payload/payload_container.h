#pragma once

// The payload's LZMA-alone container: the 13-byte header checked and read.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kesto {

struct PayloadContainer {
  // The properties byte and the dictionary size as stored (the decoder's input).
  std::uint8_t properties[5] = {};
  unsigned lc = 0;
  unsigned lp = 0;
  unsigned pb = 0;
  std::uint32_t statedDictionarySize = 0;
  // The dictionary the decoder works with: the stated size, at least the decoder's minimum.
  std::uint32_t dictionarySize = 0;
  std::uint64_t decompressedSize = 0;
  // The compressed data after the header.
  std::span<const std::uint8_t> compressed;
};

// Checks the header in this order: length at least 13 bytes, properties (through the LZMA SDK's
// property decoder), decompressed size stated. Failures raise InstallError without exit code.
PayloadContainer ReadContainerHeader(std::span<const std::uint8_t> resource);

}  // namespace kesto
