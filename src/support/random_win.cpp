/*
 * Draws random bytes from a CryptoAPI provider held as long as the object lives. The constructor
 * makes the object the process generator and the destructor reinstates the previous one, so nested
 * generators must end in reverse order.
 */
#include "support/random_win.h"

#include "support/error_text.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

NoCrtRandom* g_process = nullptr;

}  // namespace

NoCrtRandom::NoCrtRandom() : m_previous(g_process) {
  if (!CryptAcquireContextA(&m_provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    const DWORD error = GetLastError();
    OpEx failure(u"Failed to initialize random generator, call stack:");
    // A fixed report text that logs match: the function it names is part of the text.
    failure.AddContext(ncstring(u"NoCrtRandom::Init: CryptAcquireContext() failed: ") +
                       DescribeError(kErrorKindWindows, error));
    // g_process is not yet changed here, and the destructor does not run for a constructor that
    // throws.
    throw failure;
  }
  g_process = this;
}

NoCrtRandom::~NoCrtRandom() {
  g_process = m_previous;
  CryptReleaseContext(m_provider, 0);
}

void NoCrtRandom::Fill(void* buffer, std::size_t size) {
  auto* bytes = static_cast<BYTE*>(buffer);
  while (size > 0) {
    // Keeps the size within a DWORD: 100000 bytes are filled as 65536 and then 34464.
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    if (!CryptGenRandom(m_provider, chunk, bytes)) throw WinApiError(GetLastError(), u"CryptGenRandom()");
    bytes += chunk;
    size -= chunk;
  }
}

std::uint32_t NoCrtRandom::Next32() {
  std::uint32_t value = 0;
  Fill(&value, sizeof(value));
  return value;
}

NoCrtRandom* NoCrtRandom::Process() noexcept { return g_process; }

}  // namespace kesto
