/*
 * Reads one registry value per call: the key is opened for querying only, the value's type and
 * size are checked, and a small holder closes the key on every way out. A failed registry call
 * gives an empty optional, without the Windows error code.
 */
#include "driver/registry_read_win.h"

#include "support/datavect.h"

namespace kesto {
namespace {

class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (m_key) RegCloseKey(m_key);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  // Meant for one open per holder: a second would overwrite the first handle, which would then
  // never be closed.
  HKEY* Receive() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

bool Open(HKEY root, const wchar_t* keyPath, REGSAM view, KeyHolder& key) {
  return RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | view, key.Receive()) == ERROR_SUCCESS;
}

}  // namespace

std::optional<DWORD> ReadRegistryDword(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, REGSAM view) {
  KeyHolder key;
  if (!Open(root, keyPath, view, key)) return std::nullopt;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // The size goes in as the room available and comes back as the bytes stored, so data of another
  // length is refused.
  if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<ncstring> ReadRegistryString(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, REGSAM view) {
  KeyHolder key;
  if (!Open(root, keyPath, view, key)) return std::nullopt;
  // The value may change between the size query and the read: try a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // The extra element leaves room for an odd byte count: 7 bytes give 3 + 1 elements, which is 8
    // bytes.
    datavect<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status =
        RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read);
    // The value grew since its size was asked for; the next round asks again.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // The data need not end with a terminator; it may also hold one before its end.
    std::size_t length = read / sizeof(wchar_t);
    // Six bytes holding "ab" and a terminator give length 3, cut to 2. Empty data gives an empty
    // string, not nothing.
    for (std::size_t i = 0; i < length; ++i) {
      if (buffer[i] == L'\0') {
        length = i;
        break;
      }
    }
    return ncstring(reinterpret_cast<const char16_t*>(buffer.data()), length);
  }
  return std::nullopt;
}

}  // namespace kesto
