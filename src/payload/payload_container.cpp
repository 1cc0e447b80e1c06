/*
 * Turns the front of a resource into a PayloadContainer and hands the rest on as a view, so the
 * resource must outlive the container; nothing is decompressed here. The length check comes first
 * because the later reads use fixed offsets within those 13 bytes.
 */
#include "payload/payload_container.h"

#include <lzma_sdk/LzmaDec.h>

#include "installer/install_error.h"
#include "payload/payload_rules.h"

namespace kesto {
namespace {

// The property check of the payload: the SDK's decoder of the five property bytes.
bool LzmaDecodeProperties(const std::uint8_t* data, PayloadContainer& out) {
  CLzmaProps props;
  if (LzmaProps_Decode(&props, data, kLzmaPropertiesSize) != SZ_OK) return false;
  out.lc = props.lc;
  out.lp = props.lp;
  out.pb = props.pb;
  out.dictionarySize = props.dicSize;
  return true;
}

// Goes from the highest byte down, so that each shift makes room for the next lower one: 00 00 02
// 00 gives 0x20000.
std::uint64_t ReadLittleEndian(const std::uint8_t* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

PayloadContainer ReadContainerHeader(std::span<const std::uint8_t> resource) {
  if (resource.size() < kLzmaAloneHeaderSize) {
    throw InstallError(u"WriteFilesFromLzmaStream: insufficient stream length", 0);
  }
  PayloadContainer container;
  for (std::size_t i = 0; i < kLzmaPropertiesSize; ++i) container.properties[i] = resource[i];
  if (!LzmaDecodeProperties(resource.data(), container)) {
    throw InstallError(u"LzmaDecodeProperties() failed: incorrect stream properties", 0);
  }
  // Kept apart from dictionarySize, which the SDK raises to its minimum: a stated 1024 stays 1024
  // here and becomes 4096 there.
  container.statedDictionarySize = static_cast<std::uint32_t>(ReadLittleEndian(resource.data() + 1, 4));
  container.decompressedSize = ReadLittleEndian(resource.data() + kLzmaPropertiesSize, 8);
  if (container.decompressedSize == kLzmaUnknownSize) {
    throw InstallError(u"WriteFilesFromLzmaStream: end-of-stream marker not supported", 0);
  }
  container.compressed = resource.subspan(kLzmaAloneHeaderSize);
  return container;
}

}  // namespace kesto
