/*
 * Compresses a record stream held in memory into one LZMA-alone buffer: a header with the
 * properties byte, dictionary size and decompressed size, then the encoded data. The SDK encoder
 * pulls its input and pushes its output through C callbacks, which here work on a span and a
 * vector. The header is appended before encoding starts, so the compressed bytes land straight
 * behind it in the same vector.
 */
#include "lzma_alone_encoder.h"

#include <lzma_sdk/LzmaEnc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "payload/payload_rules.h"

namespace kesto::packer {
namespace {

void* Alloc(void*, std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {&Alloc, &Free};

// base must stay the first member: the callback receives the address of base and casts it back to
// the whole struct. VectorOutStream relies on the same layout.
struct MemoryInStream {
  ISeqInStream base;
  std::span<const std::uint8_t> rest;
};

// Zero bytes together with SZ_OK tell the encoder that the input has ended.
SRes ReadMemory(void* self, void* buffer, std::size_t* size) {
  auto* in = static_cast<MemoryInStream*>(self);
  const std::size_t take = std::min(*size, in->rest.size());
  if (take != 0) std::memcpy(buffer, in->rest.data(), take);
  in->rest = in->rest.subspan(take);
  *size = take;
  return SZ_OK;
}

struct VectorOutStream {
  ISeqOutStream base;
  std::vector<std::uint8_t>* out;
};

// A std::bad_alloc must not travel through the SDK's C code, so it becomes a short write.
std::size_t WriteVector(void* self, const void* data, std::size_t size) {
  auto* stream = static_cast<VectorOutStream*>(self);
  try {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    stream->out->insert(stream->out->end(), bytes, bytes + size);
    return size;
  } catch (const std::bad_alloc&) {
    return 0;  // the encoder reports SZ_ERROR_WRITE
  }
}

struct EncoderHandle {
  CLzmaEncHandle handle = LzmaEnc_Create(&g_alloc);
  ~EncoderHandle() {
    if (handle != nullptr) LzmaEnc_Destroy(handle, &g_alloc, &g_alloc);
  }
};

}  // namespace

// Each round tests 2^shift, then the size halfway to the next power: 4096, 6144, 8192, 12288 and
// so on, so 5000 gives 6144. 0 gives 4096.
std::uint32_t StandardDictionarySize(std::uint64_t size) noexcept {
  for (unsigned shift = 12; shift < 27; ++shift) {
    if (size <= (std::uint64_t{2} << (shift - 1))) return 1u << shift;
    if (size <= (std::uint64_t{3} << (shift - 1))) return 3u << (shift - 1);
  }
  return kMaxDictionarySize;
}

std::uint32_t ChooseDictionarySize(std::uint64_t streamSize) noexcept { return StandardDictionarySize(streamSize); }

std::vector<std::uint8_t> EncodeLzmaAlone(std::span<const std::uint8_t> records, std::uint32_t dictionarySize) {
  // A standard size maps to itself; 0, 5000 or a size above 128 MiB does not and is refused.
  if (StandardDictionarySize(dictionarySize) != dictionarySize) {
    throw std::invalid_argument("the dictionary size must be 2^n or 3 * 2^n bytes, from 4096 bytes to 128 MiB");
  }
  EncoderHandle encoder;
  if (encoder.handle == nullptr) throw std::runtime_error("the LZMA encoder could not be created: out of memory");

  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  props.dictSize = dictionarySize;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.algo = 1;           // the optimising parser
  props.fb = 273;           // the longest match length the format has
  props.btMode = 1;         // binary-tree match finder
  props.numHashBytes = 4;
  props.mc = 1u << 10;      // match-finder cycles: deep search
  props.writeEndMark = 0;   // the size is stated instead
  props.numThreads = 1;
  if (LzmaEnc_SetProps(encoder.handle, &props) != SZ_OK) {
    throw std::invalid_argument("the LZMA encoder refused its settings");
  }

  std::vector<std::uint8_t> out;
  out.reserve(kLzmaAloneHeaderSize + records.size() / 2 + 4096);
  // lc, lp and pb above must agree with this byte, because a decoder learns them from here.
  out.push_back(kPayloadLzmaProperties);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(dictionarySize >> (8 * i)));
  const std::uint64_t size = records.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));

  MemoryInStream in{{&ReadMemory}, records};
  VectorOutStream sink{{&WriteVector}, &out};
  const SRes result = LzmaEnc_Encode(encoder.handle, &sink.base, &in.base, nullptr, &g_alloc, &g_alloc);
  if (result != SZ_OK) {
    throw std::runtime_error("the LZMA encoder failed with error " + std::to_string(result) +
                             (result == SZ_ERROR_MEM || result == SZ_ERROR_WRITE ? " (out of memory)" : ""));
  }
  return out;
}

}  // namespace kesto::packer
