#pragma once

// Memory of the payload decoder: the probability table, the dictionary, the output chunk and the
// header buffer. Each block is wiped before it is given back (it held decompressed product data)
// and released on every path. The source of the memory is replaceable, so that tests can make an
// allocation fail and check that every block came back wiped.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "support/no_copy.h"

namespace kesto {

class PayloadMemory {
 public:
  // A block of the given size; std::bad_alloc when there is none.
  virtual void* Allocate(std::size_t size) = 0;
  // Gives back a block that Allocate returned, already wiped.
  virtual void Release(void* block, std::size_t size) noexcept = 0;

 protected:
  ~PayloadMemory() = default;
};

// The process heap (operator new and delete).
PayloadMemory& DefaultPayloadMemory() noexcept;

// Zeroes a block in a way the compiler keeps (large blocks: memset speed).
void WipeBlock(void* block, std::size_t size) noexcept;

// Converts a size computed in 64 bits to an allocation request: a size beyond 32 bits requests
// 0xFFFFFFFF bytes, which fails, instead of a truncated size that might succeed.
std::size_t AllocationRequest(std::uint64_t size) noexcept;

// One block of memory, wiped and released when the object dies. Only the first WipeExtent()
// bytes are wiped: the part that was ever written.
class WipedBlock : NoCopy {
 public:
  WipedBlock() noexcept = default;
  WipedBlock(PayloadMemory& memory, std::size_t size)
      : m_memory(&memory), m_data(static_cast<std::uint8_t*>(memory.Allocate(size))), m_size(size), m_written(size) {}
  WipedBlock(WipedBlock&& other) noexcept
      : m_memory(other.m_memory),
        m_data(std::exchange(other.m_data, nullptr)),
        m_size(std::exchange(other.m_size, 0)),
        m_written(std::exchange(other.m_written, 0)) {}
  WipedBlock& operator=(WipedBlock&& other) noexcept {
    if (this != &other) {
      Reset();
      m_memory = other.m_memory;
      m_data = std::exchange(other.m_data, nullptr);
      m_size = std::exchange(other.m_size, 0);
      m_written = std::exchange(other.m_written, 0);
    }
    return *this;
  }
  ~WipedBlock() { Reset(); }

  std::uint8_t* data() const noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }

  // Limits the wiping to the first bytes (the caller tracks how far the block was written).
  void SetWrittenExtent(std::size_t written) noexcept { m_written = written < m_size ? written : m_size; }

  void Reset() noexcept {
    if (m_data != nullptr) {
      WipeBlock(m_data, m_written);
      m_memory->Release(m_data, m_size);
      m_data = nullptr;
    }
    m_size = 0;
    m_written = 0;
  }

 private:
  PayloadMemory* m_memory = nullptr;
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_written = 0;
};

}  // namespace kesto
