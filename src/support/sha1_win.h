#pragma once

// SHA-1 digests from the system's cryptography: CNG ("bcrypt.dll", Windows 6.0 and later), or the
// CryptoAPI hash where CNG is missing.

#include <cstddef>
#include <cstdint>

#include "support/guard_name.h"

namespace ZARoz {

enum class Sha1Provider {
  kBest,       // CNG when "bcrypt.dll" loads, else the CryptoAPI
  kCng,        // CNG only
  kCryptoApi,  // the CryptoAPI only
};

// Raises NtStatusError ("BCryptOpenAlgorithmProvider()", "BCryptCreateHash()", "BCryptHashData()",
// "BCryptFinishHash()"), WinApiError ("CryptAcquireContext()", "CryptCreateHash()",
// "CryptHashData()", "CryptGetHashParam()") or, for CNG alone on a system without it, WinApiError
// "GetProcAddress(...)".
void Sha1Digest(const std::uint8_t* data, std::size_t size, std::uint8_t (&digest)[kSha1DigestSize],
                Sha1Provider provider = Sha1Provider::kBest);

}  // namespace ZARoz
