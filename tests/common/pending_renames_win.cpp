/*
 * Moves the pending-rename value between the registry and a raw form of type and bytes, and
 * converts that form to and from a list of strings. Reading and writing keep the bytes untouched,
 * so a saved value can be restored exactly, including the state of being absent. The list
 * conversions work in memory only and mirror each other.
 */
#include "common/pending_renames_win.h"

namespace kesto::testing {
namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kValue[] = L"PendingFileRenameOperations";

}  // namespace

RawPendingRenames ReadRealPendingRenames() {
  RawPendingRenames value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  // The first query has no buffer and only learns the size; the second fetches the bytes.
  if (RegQueryValueExW(key, kValue, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.assign(size, '\0');
    value.present = RegQueryValueExW(key, kValue, nullptr, &value.type, reinterpret_cast<BYTE*>(value.data.data()),
                                     &size) == ERROR_SUCCESS;
    // The second query updates size, so this drops the padding if the value shrank between the
    // calls.
    value.data.resize(size);
  }
  RegCloseKey(key);
  return value;
}

bool WriteRealPendingRenames(const RawPendingRenames& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  LSTATUS status = ERROR_SUCCESS;
  if (value.present) {
    status = RegSetValueExW(key, kValue, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                            static_cast<DWORD>(value.data.size()));
  } else {
    status = RegDeleteValueW(key, kValue);
    // A value that is already gone is the state asked for, so it counts as success.
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

RawPendingRenames PendingRenamesOf(const std::vector<std::wstring>& entries) {
  std::wstring units;
  // Empty entries still get their terminator and keep their place: {"a", ""} becomes a 0 0 plus
  // the list's closing 0, four units.
  for (const std::wstring& entry : entries) units += entry + L'\0';
  units += L'\0';
  RawPendingRenames value;
  value.present = true;
  value.type = REG_MULTI_SZ;
  value.data.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
  return value;
}

std::vector<std::wstring> PendingEntriesOf(const RawPendingRenames& value) {
  std::vector<std::wstring> entries;
  if (!value.present) return entries;
  const auto* units = reinterpret_cast<const wchar_t*>(value.data.data());
  std::size_t count = value.data.size() / 2;
  // Only the list's closing zero is dropped. For a 0 0 0 the count falls from 4 to 3, and the loop
  // returns "a" and "", not a third, empty entry.
  if (count > 0 && units[count - 1] == 0) --count;
  for (std::size_t at = 0; at < count;) {
    std::wstring entry(units + at);
    at += entry.size() + 1;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace kesto::testing
