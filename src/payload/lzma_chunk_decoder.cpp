#include "payload/lzma_chunk_decoder.h"

#include <lzma_sdk/LzmaDec.h>

#include <algorithm>
#include <new>

#include "installer/install_error.h"
#include "payload/payload_rules.h"
#include "support/number_text.h"

namespace kesto {
namespace {

// The SDK allocates its probability table through ISzAlloc; this one takes the memory from
// PayloadMemory and wipes it on release. ISzAlloc's Free does not pass the size, so each block
// starts with a small header that records it.
struct SdkAllocator {
  ISzAlloc base;
  PayloadMemory* memory;
  bool failed;
};

constexpr std::size_t kBlockHeader = 16;

void* SdkAlloc(void* self, std::size_t size) {
  auto* allocator = static_cast<SdkAllocator*>(self);
  if (size > static_cast<std::size_t>(-1) - kBlockHeader) {
    allocator->failed = true;
    return nullptr;
  }
  try {
    auto* block = static_cast<std::uint8_t*>(allocator->memory->Allocate(size + kBlockHeader));
    *reinterpret_cast<std::size_t*>(block) = size;
    return block + kBlockHeader;
  } catch (const std::bad_alloc&) {
    // No exception may cross the SDK's C code: the SDK reports SZ_ERROR_MEM instead.
    allocator->failed = true;
    return nullptr;
  }
}

void SdkFree(void* self, void* address) {
  if (address == nullptr) return;
  auto* allocator = static_cast<SdkAllocator*>(self);
  auto* block = static_cast<std::uint8_t*>(address) - kBlockHeader;
  const std::size_t size = *reinterpret_cast<std::size_t*>(block) + kBlockHeader;
  WipeBlock(block, size);
  allocator->memory->Release(block, size);
}

[[noreturn]] void ThrowDecodeFailed(int result) {
  ncstring message(u"LzmaDecode() failed: error ");
  message += DecimalText(static_cast<std::int32_t>(result));
  throw InstallError(std::move(message), 0);
}

}  // namespace

struct LzmaChunkDecoder::Sdk {
  SdkAllocator allocator{{&SdkAlloc, &SdkFree}, nullptr, false};
  CLzmaDec state;
  bool probsAllocated = false;

  // Runs also when the decoder's constructor fails after the table was allocated.
  ~Sdk() {
    state.dic = nullptr;  // owned by the decoder's dictionary block
    if (probsAllocated) LzmaDec_FreeProbs(&state, &allocator.base);
  }
};

DecoderMemoryNeed ComputeDecoderMemoryNeed(const PayloadContainer& container) noexcept {
  DecoderMemoryNeed need;
  // lc + lp is at most 12 for valid properties; computed in 64 bits for any value.
  const unsigned shift = std::min(container.lc + container.lp, 40u);
  need.probabilityTable = (1846 + (std::uint64_t{768} << shift)) * sizeof(std::uint16_t);
  need.dictionary = container.dictionarySize;
  need.outputChunk = LzmaChunkDecoder::kDefaultChunkSize;
  return need;
}

LzmaChunkDecoder::LzmaChunkDecoder(const PayloadContainer& container, PayloadMemory& memory, std::size_t chunkSize)
    : m_memory(memory), m_sdk(std::make_unique<Sdk>()), m_input(container.compressed),
      m_remaining(container.decompressedSize) {
  m_sdk->allocator.memory = &memory;
  LzmaDec_Construct(&m_sdk->state);

  // The probability table first (the SDK computes its size from lc and lp: at most 6 MB).
  const SRes result = LzmaDec_AllocateProbs(&m_sdk->state, container.properties, kLzmaPropertiesSize,
                                            &m_sdk->allocator.base);
  if (result == SZ_ERROR_MEM || m_sdk->allocator.failed) throw std::bad_alloc();
  if (result != SZ_OK) ThrowDecodeFailed(result);
  m_sdk->probsAllocated = true;

  // Then the dictionary, into which the SDK decodes, and the output chunk.
  m_dictionary = WipedBlock(memory, AllocationRequest(ComputeDecoderMemoryNeed(container).dictionary));
  m_dictionary.SetWrittenExtent(0);
  m_chunk = WipedBlock(memory, chunkSize);
  m_chunk.SetWrittenExtent(0);

  m_sdk->state.dic = m_dictionary.data();
  m_sdk->state.dicBufSize = m_dictionary.size();
  LzmaDec_Init(&m_sdk->state);
}

LzmaChunkDecoder::~LzmaChunkDecoder() = default;

std::span<const std::uint8_t> LzmaChunkDecoder::DecodeNextChunk() {
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(m_chunk.size(), m_remaining));
  if (wanted == 0) return {};
  SizeT produced = wanted;
  SizeT consumed = m_input.size();
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes result = LzmaDec_DecodeToBuf(&m_sdk->state, m_chunk.data(), &produced, m_input.data(), &consumed,
                                          LZMA_FINISH_ANY, &status);
  m_input = m_input.subspan(consumed);
  m_remaining -= produced;
  m_produced += produced;
  m_dictionary.SetWrittenExtent(static_cast<std::size_t>(std::min<std::uint64_t>(m_produced, m_dictionary.size())));
  m_chunk.SetWrittenExtent(static_cast<std::size_t>(std::min<std::uint64_t>(m_produced, m_chunk.size())));
  if (result != SZ_OK) ThrowDecodeFailed(result);
  if (produced < wanted) {
    // The compressed data ended, or closed with an end marker, before the stated size: the
    // decoder would make no further progress.
    ThrowDecodeFailed(status == LZMA_STATUS_FINISHED_WITH_MARK ? SZ_ERROR_DATA : SZ_ERROR_INPUT_EOF);
  }
  return std::span<const std::uint8_t>(m_chunk.data(), produced);
}

}  // namespace kesto
