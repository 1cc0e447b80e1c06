#pragma once

// Decodes the payload's LZMA data in output chunks of 131,072 bytes with the LZMA SDK decoder:
// its probability table and the dictionary buffer come from PayloadMemory, the SDK decodes into
// the dictionary and copies each chunk out. The decompressed stream is never held whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "payload/payload_container.h"
#include "payload/payload_memory.h"
#include "support/no_copy.h"

namespace kesto {

// What decoding a container takes, in bytes. Sizes beyond 32 bits are reported as they are;
// allocations ask for AllocationRequest(size).
struct DecoderMemoryNeed {
  std::uint64_t probabilityTable = 0;  // (1846 + (768 << (lc + lp))) entries of 16 bits
  std::uint64_t dictionary = 0;
  std::uint64_t outputChunk = 0;
  std::uint64_t Total() const noexcept { return probabilityTable + dictionary + outputChunk; }
};
DecoderMemoryNeed ComputeDecoderMemoryNeed(const PayloadContainer& container) noexcept;

class LzmaChunkDecoder : NoCopy {
 public:
  // Allocates the probability table, the dictionary and the output chunk, in this order, and
  // initialises the decoder. std::bad_alloc when memory runs out (nothing stays allocated).
  LzmaChunkDecoder(const PayloadContainer& container, PayloadMemory& memory,
                   std::size_t chunkSize = kDefaultChunkSize);
  ~LzmaChunkDecoder();

  static constexpr std::size_t kDefaultChunkSize = 0x20000;

  // Bytes of the stated decompressed size not yet produced.
  std::uint64_t Remaining() const noexcept { return m_remaining; }
  std::uint64_t Produced() const noexcept { return m_produced; }

  // Decodes the next chunk: the chunk size, or what remains when that is less. The bytes stay
  // valid until the next call. A decoder failure raises InstallError "LzmaDecode() failed: error N";
  // so does compressed data that ends (or holds an end marker) before the stated size.
  std::span<const std::uint8_t> DecodeNextChunk();

 private:
  struct Sdk;
  PayloadMemory& m_memory;
  std::unique_ptr<Sdk> m_sdk;
  WipedBlock m_dictionary;
  WipedBlock m_chunk;
  std::span<const std::uint8_t> m_input;
  std::uint64_t m_remaining = 0;
  std::uint64_t m_produced = 0;
};

}  // namespace kesto
