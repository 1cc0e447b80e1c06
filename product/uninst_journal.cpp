#include "uninst_journal.h"

#include <algorithm>
#include <string>

#include "product_console.h"
#include "support/scoped_handle_win.h"

namespace kesto::product {
namespace {

constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The uninstall entry's journal: its "UninstallParam" value, as stored (REG_SZ).
bool ReadEntryJournal(const std::wstring& keyName, std::wstring& journal, LSTATUS& status) {
  UniqueKey key;
  status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallRoot + keyName).c_str(), 0, KEY_QUERY_VALUE, key.Put());
  if (status != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key.Get(), L"UninstallParam", nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type != REG_SZ) status = ERROR_INVALID_DATA;
  if (status != ERROR_SUCCESS) return false;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key.Get(), L"UninstallParam", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  if (status != ERROR_SUCCESS) return false;
  text.resize(std::min<std::size_t>(size / sizeof(wchar_t), text.size()));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  journal = std::move(text);
  return true;
}

// The parameter file: the UTF-16LE byte-order mark, then the journal.
bool ReadParamFile(const std::wstring& path, std::wstring& journal, DWORD& error) {
  const UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) {
    error = GetLastError();
    return false;
  }
  LARGE_INTEGER size{};
  bool read = GetFileSizeEx(file.Get(), &size) && size.QuadPart >= 2 && size.QuadPart < 64 * 1024 * 1024;
  std::string bytes;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    read = ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  error = read ? ERROR_SUCCESS : GetLastError();
  if (!read || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    if (error == ERROR_SUCCESS) error = ERROR_INVALID_DATA;
    return false;
  }
  std::wstring text((bytes.size() - 2) / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                   (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  }
  journal = std::move(text);
  return true;
}

}  // namespace

bool LoadJournal(const std::wstring& keyName, Journal& journal) {
  if (keyName.empty() || keyName.find(L'\\') != std::wstring::npos) {
    WriteLine("Not an uninstall entry of this product: " + AsciiText(keyName));
    return false;
  }
  std::wstring text;
  LSTATUS status = ERROR_SUCCESS;
  if (!ReadEntryJournal(keyName, text, status)) {
    WriteLine("The uninstall entry " + AsciiText(keyName) + " could not be read (error " + std::to_string(status) +
              "); nothing was removed.");
    return false;
  }
  Journal read = ParseJournal(text);
  if (!read.paramFile.empty()) {
    DWORD error = 0;
    if (!ReadParamFile(read.paramFile, text, error)) {
      WriteLine("The parameter file " + AsciiText(read.paramFile) + " could not be read (error " +
                std::to_string(error) + "); nothing was removed.");
      return false;
    }
    read = ParseJournal(text);
  }
  if (read.malformed) {
    WriteLine("The uninstall entry " + AsciiText(keyName) + " holds no valid journal; nothing was removed.");
    return false;
  }
  journal = std::move(read);
  return true;
}

bool SamePath(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsBelow(std::wstring_view path, std::wstring_view directory) {
  while (!directory.empty() && (directory.back() == L'\\' || directory.back() == L'/')) directory.remove_suffix(1);
  if (directory.empty() || path.size() <= directory.size() + 1) return false;
  const wchar_t separator = path[directory.size()];
  return (separator == L'\\' || separator == L'/') && SamePath(path.substr(0, directory.size()), directory);
}

std::wstring OwnPath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length < buffer.size() ? length : 0);
  return buffer;
}

}  // namespace kesto::product
