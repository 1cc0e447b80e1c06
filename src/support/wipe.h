#pragma once

#include <cstddef>

namespace kesto {

// Overwrites memory with zeros in a way the compiler does not remove as a dead store.
inline void WipeMemory(void* data, std::size_t size) noexcept {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

}  // namespace kesto
