/*
 * Computes a SHA-1 digest through one of two system interfaces: CNG functions looked up at run
 * time in a DLL, or the CryptoAPI called directly. Sha1Digest chooses the path, and both paths run
 * the same steps: open a provider, create a hash, feed it the data in pieces, then read the
 * result. Local guard structs release the handles on return and on a throw alike. The loaded DLL
 * is shared through a singleton, while the provider and hash handles belong to a single call.
 */
#include "support/sha1_win.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <wincrypt.h>

#include <cstring>
#include <limits>

#include "support/dll_loader_win.h"
#include "support/exceptions.h"
#include "support/last_error_keeper_win.h"

namespace ZARoz {
namespace {

using BcryptAlgorithm = void*;
using BcryptHash = void*;

// "bcrypt.dll", loaded quietly from the system directory: it does not exist before Windows 6.0.
class BCryptDll : public DllLoader {
 public:
  // The DllFunction members are constructed before this body runs, so they receive *this while the
  // DLL is not yet loaded.
  BCryptDll() { Init(L"bcrypt.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }
  DllFunction<LONG(WINAPI*)(BcryptAlgorithm*, LPCWSTR, LPCWSTR, ULONG)> BCryptOpenAlgorithmProvider{
      *this, "BCryptOpenAlgorithmProvider"};
  DllFunction<LONG(WINAPI*)(BcryptAlgorithm, ULONG)> BCryptCloseAlgorithmProvider{*this,
                                                                                  "BCryptCloseAlgorithmProvider"};
  DllFunction<LONG(WINAPI*)(BcryptAlgorithm, BcryptHash*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG)> BCryptCreateHash{
      *this, "BCryptCreateHash"};
  DllFunction<LONG(WINAPI*)(BcryptHash, PUCHAR, ULONG, ULONG)> BCryptHashData{*this, "BCryptHashData"};
  DllFunction<LONG(WINAPI*)(BcryptHash, PUCHAR, ULONG, ULONG)> BCryptFinishHash{*this, "BCryptFinishHash"};
  DllFunction<LONG(WINAPI*)(BcryptHash)> BCryptDestroyHash{*this, "BCryptDestroyHash"};
};

class DelayLoadBCryptDll : public kesto::LazySingleton<DelayLoadBCryptDll> {
 public:
  BCryptDll dll;
};

// Data is hashed in pieces that fit the calls' 32-bit lengths.
constexpr std::size_t kPiece = std::numeric_limits<DWORD>::max() / 2;

void CheckStatus(LONG status, const char16_t* callName) {
  // As a signed number, an NTSTATUS is negative when its top bit is set, so warnings (0x8...)
  // throw as well as errors (0xC...). The cast back keeps the bits: 0xC000000D arrives negative
  // and is reported as 0xC000000D.
  if (status < 0) throw kesto::NtStatusError(static_cast<std::uint32_t>(status), callName);
}

void CngSha1(const std::uint8_t* data, std::size_t size, std::uint8_t (&digest)[kSha1DigestSize]) {
  BCryptDll& dll = DelayLoadBCryptDll::Get().dll;
  BcryptAlgorithm algorithm = nullptr;
  CheckStatus(dll.BCryptOpenAlgorithmProvider(&algorithm, L"SHA1", nullptr, 0), u"BCryptOpenAlgorithmProvider()");
  // Declared only after the open succeeded, so a failed open leaves nothing to close.
  struct CloseAlgorithm {
    BCryptDll& dll;
    BcryptAlgorithm algorithm;
    ~CloseAlgorithm() {
      kesto::LastErrorKeeper keep;
      dll.BCryptCloseAlgorithmProvider(algorithm, 0);
    }
  } closeAlgorithm{dll, algorithm};
  BcryptHash hash = nullptr;
  CheckStatus(dll.BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), u"BCryptCreateHash()");
  // Declared after closeAlgorithm and therefore destroyed before it: the hash goes while its
  // provider is still open.
  struct DestroyHash {
    BCryptDll& dll;
    BcryptHash hash;
    ~DestroyHash() {
      kesto::LastErrorKeeper keep;
      dll.BCryptDestroyHash(hash);
    }
  } destroyHash{dll, hash};
  // kPiece is 2147483647, so 5000000000 bytes go in as two full pieces and one of 705032706. With
  // size 0 the loop is skipped and the result is the digest of empty input.
  for (std::size_t at = 0; at < size; at += kPiece) {
    const std::size_t piece = size - at < kPiece ? size - at : kPiece;
    // The call takes a non-const pointer but only reads the input, hence the const_cast.
    CheckStatus(dll.BCryptHashData(hash, const_cast<PUCHAR>(data + at), static_cast<ULONG>(piece), 0),
                u"BCryptHashData()");
  }
  std::uint8_t result[kSha1DigestSize] = {};
  CheckStatus(dll.BCryptFinishHash(hash, result, kSha1DigestSize, 0), u"BCryptFinishHash()");
  // The caller's array is written only here, after the last check, so a throw leaves it as it was.
  std::memcpy(digest, result, kSha1DigestSize);
}

void CryptoApiSha1(const std::uint8_t* data, std::size_t size, std::uint8_t (&digest)[kSha1DigestSize]) {
  HCRYPTPROV provider = 0;
  // CRYPT_VERIFYCONTEXT asks for no stored key container; hashing needs no persistent keys.
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    throw kesto::WinApiError(GetLastError(), u"CryptAcquireContext()");
  }
  struct ReleaseProvider {
    HCRYPTPROV provider;
    ~ReleaseProvider() {
      kesto::LastErrorKeeper keep;
      CryptReleaseContext(provider, 0);
    }
  } releaseProvider{provider};
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) {
    throw kesto::WinApiError(GetLastError(), u"CryptCreateHash()");
  }
  struct DestroyHash {
    HCRYPTHASH hash;
    ~DestroyHash() {
      kesto::LastErrorKeeper keep;
      CryptDestroyHash(hash);
    }
  } destroyHash{hash};
  for (std::size_t at = 0; at < size; at += kPiece) {
    const std::size_t piece = size - at < kPiece ? size - at : kPiece;
    if (!CryptHashData(hash, data + at, static_cast<DWORD>(piece), 0)) {
      // The error code is read while the exception is being built, before unwinding runs the
      // guards and their own API calls.
      throw kesto::WinApiError(GetLastError(), u"CryptHashData()");
    }
  }
  std::uint8_t result[kSha1DigestSize] = {};
  // In: the buffer's size; out: the length of the hash value.
  DWORD length = kSha1DigestSize;
  if (!CryptGetHashParam(hash, HP_HASHVAL, result, &length, 0) || length != kSha1DigestSize) {
    // A wrong length can come with a successful call, when the last error says nothing about it,
    // so it gets a code of its own.
    throw kesto::WinApiError(length != kSha1DigestSize ? ERROR_INVALID_DATA : GetLastError(), u"CryptGetHashParam()");
  }
  std::memcpy(digest, result, kSha1DigestSize);
}

}  // namespace

void Sha1Digest(const std::uint8_t* data, std::size_t size, std::uint8_t (&digest)[kSha1DigestSize],
                Sha1Provider provider) {
  static const std::uint8_t kNothing = 0;
  // A null pointer must come with size 0: just one byte stands behind the replacement.
  if (data == nullptr) data = &kNothing;
  switch (provider) {
    case Sha1Provider::kCng:
      return CngSha1(data, size, digest);
    case Sha1Provider::kCryptoApi:
      return CryptoApiSha1(data, size, digest);
    case Sha1Provider::kBest:
      break;
  }
  // Only the loading of the DLL decides. Once CNG is chosen, a failure in it is thrown and the
  // CryptoAPI is not tried.
  if (DelayLoadBCryptDll::Get().dll.Module() != nullptr) return CngSha1(data, size, digest);
  CryptoApiSha1(data, size, digest);
}

}  // namespace ZARoz
