#pragma once

// Compresses a record stream into the payload's LZMA-alone container with the LZMA SDK encoder:
// properties lc=3 lp=0 pb=2, the decompressed size stated (no end marker), the encoder at its
// strongest settings. Single-threaded and free of time or address dependencies: the same input
// gives the same bytes on every build.

#include <cstdint>
#include <span>
#include <vector>

namespace kesto::packer {

inline constexpr std::uint32_t kMaxDictionarySize = 128u << 20;

// The dictionary sizes that LZMA-alone decoders accept: 2^n or 3 * 2^(n-1) bytes. The smallest
// such size that is at least the given one, from 4096 bytes up to 128 MiB.
std::uint32_t StandardDictionarySize(std::uint64_t size) noexcept;

// The smallest dictionary that covers a stream of this size (it is the installer's memory need):
// StandardDictionarySize(streamSize).
std::uint32_t ChooseDictionarySize(std::uint64_t streamSize) noexcept;

// dictionarySize: one of the standard sizes (StandardDictionarySize). Throws std::runtime_error
// when the encoder fails (memory) and std::invalid_argument for any other dictionary size.
std::vector<std::uint8_t> EncodeLzmaAlone(std::span<const std::uint8_t> records, std::uint32_t dictionarySize);

}  // namespace kesto::packer
