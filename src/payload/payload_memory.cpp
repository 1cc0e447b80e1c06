#include "payload/payload_memory.h"

#include <cstring>

namespace kesto {
namespace {

class HeapPayloadMemory final : public PayloadMemory {
 public:
  void* Allocate(std::size_t size) override { return ::operator new(size == 0 ? 1 : size); }
  void Release(void* block, std::size_t) noexcept override { ::operator delete(block); }
};

}  // namespace

PayloadMemory& DefaultPayloadMemory() noexcept {
  static HeapPayloadMemory memory;
  return memory;
}

void WipeBlock(void* block, std::size_t size) noexcept {
  if (block == nullptr || size == 0) return;
  std::memset(block, 0, size);
  // The block is about to be freed: tell the compiler that its contents are still read, so that
  // the memset is not dropped as a dead store.
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

std::size_t AllocationRequest(std::uint64_t size) noexcept {
  if (size > 0xFFFFFFFFu) return static_cast<std::size_t>(0xFFFFFFFFu);
  return static_cast<std::size_t>(size);
}

}  // namespace kesto
