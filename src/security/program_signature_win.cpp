/*
 * Verifies a program file with WinVerifyTrust and copies the signer's subject and issuer names out
 * of the verification state. The file is opened first, then the three wintrust.dll functions are
 * resolved, then one call verifies and a second one closes the state. Failures before the
 * verification go through Failed, so callers get a SignatureFacts in each case and tell the
 * outcomes apart by its trust value and hasSigner.
 */
#include "security/program_signature_win.h"

#include <windows.h>
// After <windows.h>, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "support/dll_loader_win.h"
#include "support/lazy_singleton.h"
#include "support/nc_string.h"
#include "support/scoped_handle_win.h"
#include "support/system_paths_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// "wintrust.dll", loaded quietly from the system directory.
class WintrustDll : public ZARoz::DllLoader {
 public:
  WintrustDll() { Init(L"wintrust.dll", kQuiet | kAlteredSearchPath | kSystemDirectory); }
  ZARoz::DllFunction<LONG(WINAPI*)(HWND, GUID*, LPVOID)> WinVerifyTrust{*this, "WinVerifyTrust"};
  ZARoz::DllFunction<CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE)> WTHelperProvDataFromStateData{
      *this, "WTHelperProvDataFromStateData"};
  ZARoz::DllFunction<CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD)>
      WTHelperGetProvSignerFromChain{*this, "WTHelperGetProvSignerFromChain"};
};

class DelayLoadWintrustDll : public LazySingleton<DelayLoadWintrustDll> {
 public:
  WintrustDll dll;
};

// Copies the encoded name, because the blob points into the provider's state, which is closed
// before ReadProgramSignature returns.
std::vector<std::uint8_t> BlobBytes(const CERT_NAME_BLOB& blob) {
  return std::vector<std::uint8_t>(blob.pbData, blob.pbData + blob.cbData);
}

// Error 2 becomes 0x80070002. An error of 0 would convert to 0, which means a valid signature, so
// E_FAIL takes its place; setting trust also replaces the default, which would read as "no
// signature".
SignatureFacts Failed(DWORD error) {
  SignatureFacts facts;
  facts.trust = error != 0 ? HRESULT_FROM_WIN32(error) : static_cast<std::uint32_t>(E_FAIL);
  return facts;
}

}  // namespace

SignatureFacts ReadProgramSignature(std::u16string_view path) {
  const ncstring name(path);
  // Held while it is verified: nobody may write, rename or delete the file meanwhile.
  UniqueFileHandle file(CreateFileW(WinText(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return Failed(GetLastError());

  WintrustDll& dll = DelayLoadWintrustDll::Get().dll;
  auto verify = dll.WinVerifyTrust.TryGet();
  auto providerData = dll.WTHelperProvDataFromStateData.TryGet();
  auto signerOf = dll.WTHelperGetProvSignerFromChain.TryGet();
  if (verify == nullptr || providerData == nullptr || signerOf == nullptr) {
    // When WinVerifyTrust itself was found but a helper was not, its own error is 0 and
    // ERROR_PROC_NOT_FOUND stands in.
    return Failed(dll.WinVerifyTrust.Error() != 0 ? dll.WinVerifyTrust.Error() : ERROR_PROC_NOT_FOUND);
  }

  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = WinText(name);
  // With the handle given, the verification reads the file already held open rather than opening
  // the path anew.
  fileInfo.hFile = file.Get();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // Keeps the provider's state after the call so the signer can be read from it; it has to be
  // released by the closing call below.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

  SignatureFacts facts;
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no interactive user.
  facts.trust = static_cast<std::uint32_t>(verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data));
  // The signer is read whatever the verification returned, so hasSigner can be true beside a
  // nonzero trust. JudgePublisher relies on this for the installer, whose own trust value it does
  // not look at.
  if (data.hWVTStateData != nullptr) {
    if (CRYPT_PROVIDER_DATA* provider = providerData(data.hWVTStateData)) {
      // Signer 0 is the primary signer, not a countersigner, and element 0 of its chain is the
      // signing certificate itself.
      CRYPT_PROVIDER_SGNR* signer = signerOf(provider, 0, FALSE, 0);
      if (signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain != nullptr &&
          signer->pasCertChain[0].pCert != nullptr && signer->pasCertChain[0].pCert->pCertInfo != nullptr) {
        const CERT_INFO& info = *signer->pasCertChain[0].pCert->pCertInfo;
        facts.hasSigner = true;
        facts.subject = BlobBytes(info.Subject);
        facts.issuer = BlobBytes(info.Issuer);
      }
    }
    LastErrorKeeper keep;
    // Frees the state that provider and signer point into, so nothing may use them afterwards. The
    // result is dropped to keep the verification's answer in facts.trust.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  }
  return facts;
}

SignatureFacts ReadOwnSignature() {
  ncstring path;
  NcErr error;
  if (!TryGetModuleFileName(path, error)) return Failed(error.code != 0 ? error.code : ERROR_INVALID_FUNCTION);
  return ReadProgramSignature(path.view());
}

}  // namespace kesto
