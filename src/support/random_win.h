#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "support/no_copy.h"

namespace kesto {

// The process random generator over CryptoAPI. The run creates it once; while it lives,
// NoCrtRandom::Process() returns it.
class NoCrtRandom : NoCopy {
 public:
  // Raises OpEx "Failed to initialize random generator, call stack:" when no provider is available.
  NoCrtRandom();
  ~NoCrtRandom();

  // Fills the buffer with random bytes; raises WinApiError for "CryptGenRandom()" on failure.
  void Fill(void* buffer, std::size_t size);
  std::uint32_t Next32();

  // The live process generator, or null outside the run.
  static NoCrtRandom* Process() noexcept;

 private:
  HCRYPTPROV m_provider = 0;
  NoCrtRandom* m_previous;
};

}  // namespace kesto
