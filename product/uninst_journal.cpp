/*
 * Turns the key name of an uninstall entry into the journal of what the uninstaller may remove.
 * LoadJournal takes the journal text from the registry, swaps it for the parameter file's text
 * when the entry names one, and parses it. The result then passes through Confined, measured
 * against a directory that ConfinementOf derives from the registry entry alone. A failure at any
 * earlier step prints one line and hands nothing to the caller. SamePath and IsBelow make the
 * decisions, for registry keys as well as for file paths.
 */
#include "uninst_journal.h"

#include <algorithm>
#include <string>

#include "product_console.h"
#include "support/scoped_handle_win.h"

namespace kesto::product {
namespace {

constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A REG_SZ value of the uninstall entry; empty when it cannot be read.
std::wstring ReadEntryValue(const std::wstring& keyName, const wchar_t* name) {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallRoot + keyName).c_str(), 0, KEY_QUERY_VALUE, key.Put()) !=
      ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
  // One unit more than the stored size leaves room for a value written without a terminator.
  // "C:\App" stored with its terminator takes 14 bytes, so the buffer gets 8 units; the second
  // query sets size back to 14, and trimming the null leaves 6.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(std::min<std::size_t>(size / sizeof(wchar_t), text.size()));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// The directory the removal is confined to: the entry's "InstallDir", else the folder of the
// parameter file the entry names, else the journal's working directory as the entry itself holds it
// (never one read from a file: a file in the installation may be changed by whoever can change
// the installation).
std::wstring ConfinementOf(const std::wstring& keyName, const Journal& entryJournal) {
  std::wstring root = ReadEntryValue(keyName, L"InstallDir");
  if (root.empty() && !entryJournal.paramFile.empty()) {
    const std::size_t slash = entryJournal.paramFile.find_last_of(L'\\');
    // "C:\App\setup.dat" gives "C:\App". A name without a backslash leaves root empty, so the
    // working directory is tried next.
    if (slash != std::wstring::npos) root = entryJournal.paramFile.substr(0, slash);
  }
  if (root.empty()) root = entryJournal.workDir;
  while (root.size() > 3 && root.back() == L'\\') root.pop_back();
  return root;
}

// The journal without what lies outside the installation: files and programs inside the
// directory, directories inside it, it or above it (removed only when empty), registry keys of the
// entry itself or below the maker's own key. Each entry left out is named.
Journal Confined(Journal journal, const std::wstring& keyName, const std::wstring& root) {
  const auto skipped = [](const char* kind, const std::wstring& entry) {
    WriteLine(std::string("Skipped ") + kind + " outside the installation: " + AsciiText(entry));
  };
  // An empty root matches nothing, so without a known directory every file, program and directory
  // is left out; registry keys are still judged on their own.
  const auto inside = [&root](const std::wstring& path) { return !root.empty() && IsBelow(path, root); };
  // Rebuilds the list in its original order. An entry is moved only once it is allowed, so its
  // text is still whole when skipped prints it.
  const auto keep = [&](std::vector<std::wstring>& entries, const char* kind, auto allowed) {
    std::vector<std::wstring> kept;
    for (std::wstring& entry : entries) {
      if (allowed(entry)) {
        kept.push_back(std::move(entry));
      } else {
        skipped(kind, entry);
      }
    }
    entries = std::move(kept);
  };
  keep(journal.files, "file", inside);
  keep(journal.killProcesses, "program", inside);
  // With the root "C:\Halvern\Kesto", the parent "C:\Halvern" passes through the last test, while
  // its sibling "C:\Halvern\Other" fails all three.
  keep(journal.directories, "directory", [&](const std::wstring& path) {
    return !root.empty() && (SamePath(path, root) || inside(path) || IsBelow(root, path));
  });
  // Written without the HKEY_LOCAL_MACHINE prefix, because the parser has already cut that from
  // the journal's keys.
  const std::wstring ownKey = std::wstring(kUninstallRoot) + keyName;
  keep(journal.registryKeys, "registry key", [&](const std::wstring& key) {
    return SamePath(key, ownKey) || IsBelow(key, L"SOFTWARE\\Halvern");
  });
  return journal;
}

// The uninstall entry's journal: its "UninstallParam" value, as stored (REG_SZ).
bool ReadEntryJournal(const std::wstring& keyName, std::wstring& journal, LSTATUS& status) {
  UniqueKey key;
  status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kUninstallRoot + keyName).c_str(), 0, KEY_QUERY_VALUE, key.Put());
  if (status != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key.Get(), L"UninstallParam", nullptr, &type, nullptr, &size);
  // The query succeeds for other value types too, so the status is replaced to give the caller an
  // error to print.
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
  // At least two bytes are needed for the byte-order mark tested below, and the upper bound keeps
  // the allocation and the DWORD read length in range.
  bool read = GetFileSizeEx(file.Get(), &size) && size.QuadPart >= 2 && size.QuadPart < 64 * 1024 * 1024;
  std::string bytes;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    read = ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
  }
  error = read ? ERROR_SUCCESS : GetLastError();
  // A failed read may leave bytes empty, so read must be tested before the first two bytes are
  // touched.
  if (!read || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    if (error == ERROR_SUCCESS) error = ERROR_INVALID_DATA;
    return false;
  }
  // Six bytes FF FE 22 00 2D 00 give (6 - 2) / 2 = 2 units, a quote and a hyphen. An odd last byte
  // is dropped.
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
  // The name is appended to the Uninstall path: an empty one would open the parent of all entries,
  // and a backslash would reach a deeper key.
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
  // Copied before the parameter file replaces read, since the confinement must rest on the
  // registry's own values.
  const Journal entryJournal = read;
  if (!read.paramFile.empty()) {
    DWORD error = 0;
    if (!ReadParamFile(read.paramFile, text, error)) {
      WriteLine("The parameter file " + AsciiText(read.paramFile) + " could not be read (error " +
                std::to_string(error) + "); nothing was removed.");
      return false;
    }
    // Parsing the file overwrites the whole journal. Putting the name back lets Remove recognise
    // this file and delete it last, and a "-paramFile=" inside the file is not followed.
    const std::wstring paramFile = read.paramFile;
    read = ParseJournal(text);
    read.paramFile = paramFile;
  }
  if (read.malformed) {
    WriteLine("The uninstall entry " + AsciiText(keyName) + " holds no valid journal; nothing was removed.");
    return false;
  }
  journal = Confined(std::move(read), keyName, ConfinementOf(keyName, entryJournal));
  return true;
}

bool SamePath(std::wstring_view a, std::wstring_view b) {
  // The lengths are passed explicitly because a view, such as the prefix IsBelow cuts out, need
  // not end in a null.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsBelow(std::wstring_view path, std::wstring_view directory) {
  while (!directory.empty() && (directory.back() == L'\\' || directory.back() == L'/')) directory.remove_suffix(1);
  // Something must follow the separator: neither "C:\App" nor "C:\App\" lies below "C:\App".
  if (directory.empty() || path.size() <= directory.size() + 1) return false;
  const wchar_t separator = path[directory.size()];
  // The separator test keeps "C:\App2\x" out of "C:\App": the unit at index 6 is "2", although the
  // first six match.
  return (separator == L'\\' || separator == L'/') && SamePath(path.substr(0, directory.size()), directory);
}

std::wstring OwnPath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length equal to the buffer size means the path was cut short; that case and a failure both
  // give an empty string.
  buffer.resize(length < buffer.size() ? length : 0);
  return buffer;
}

}  // namespace kesto::product
