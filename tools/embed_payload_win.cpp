// kesto-embed: a copy of the installer that carries another payload.
//   kesto-embed INSTALLER PAYLOAD OUTPUT
// Copies INSTALLER to OUTPUT and replaces its resource "BINARY" 130 with the bytes of PAYLOAD
// (BeginUpdateResourceW, UpdateResourceW, EndUpdateResourceW). The benchmarks and the end-to-end
// tests use it to run the real installer over payloads they generate. Exit code 0 on success, 1
// on failure (with a message), 2 on a usage error.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr WORD kPayloadId = 130;
constexpr WORD kLanguageNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

int Fail(const wchar_t* what, const std::wstring& path) {
  const DWORD error = GetLastError();
  std::fwprintf(stderr, L"kesto-embed: %ls failed for %ls: error %lu\n", what, path.c_str(), error);
  return 1;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
  return TRUE;
}

// The languages under which the installer holds its payload (windres picks one by default).
std::vector<WORD> PayloadLanguages(const std::wstring& installer) {
  std::vector<WORD> languages;
  const HMODULE module = LoadLibraryExW(installer.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return languages;
  EnumResourceLanguagesW(module, L"BINARY", MAKEINTRESOURCEW(kPayloadId), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  FreeLibrary(module);
  return languages;
}

bool ReadWhole(const std::wstring& path, std::vector<char>& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      DWORD read = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
      ok = ReadFile(file, bytes.data() + done, piece, &read, nullptr) && read != 0;
      done += read;
    }
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fwprintf(stderr, L"usage: kesto-embed INSTALLER PAYLOAD OUTPUT\n");
    return 2;
  }
  const std::wstring installer = argv[1], payloadPath = argv[2], output = argv[3];
  std::vector<char> payload;
  if (!ReadWhole(payloadPath, payload)) return Fail(L"reading the payload", payloadPath);
  if (payload.empty()) {
    std::fwprintf(stderr, L"kesto-embed: the payload %ls is empty\n", payloadPath.c_str());
    return 1;
  }
  if (!CopyFileW(installer.c_str(), output.c_str(), FALSE)) return Fail(L"CopyFileW", output);

  std::vector<WORD> languages = PayloadLanguages(installer);
  const WORD language = languages.empty() ? kLanguageNeutral : languages.front();
  bool done = false;
  if (const HANDLE update = BeginUpdateResourceW(output.c_str(), FALSE)) {
    bool replaced = true;
    // Other languages of the old payload go; the first one takes the new bytes.
    for (std::size_t i = 1; i < languages.size() && replaced; ++i) {
      replaced = UpdateResourceW(update, L"BINARY", MAKEINTRESOURCEW(kPayloadId), languages[i], nullptr, 0) != FALSE;
    }
    replaced = replaced && UpdateResourceW(update, L"BINARY", MAKEINTRESOURCEW(kPayloadId), language, payload.data(),
                                           static_cast<DWORD>(payload.size())) != FALSE;
    done = EndUpdateResourceW(update, replaced ? FALSE : TRUE) != FALSE && replaced;
  }
  if (!done) {
    const int code = Fail(L"replacing resource BINARY 130", output);
    DeleteFileW(output.c_str());
    return code;
  }
  return 0;
}
