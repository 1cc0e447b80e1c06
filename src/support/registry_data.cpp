/*
 * Converts between the raw forms the registry uses and the values the registry objects work with:
 * key paths to a root and subkey, view numbers to access bits, and little-endian UTF-16 bytes to
 * and from strings and lists. The functions share no state and make no system calls. Each decoder
 * builds its result in a local and moves it out last, so refused data leaves the caller's value as
 * it was.
 */
#include "support/registry_data.h"

#include <cstring>

namespace ZARoz {
namespace {

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only text is folded, so lower must already be in lower case.
bool EqualsAsciiFolded(std::u16string_view text, std::u16string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != lower[i]) return false;
  }
  return true;
}

// The 16-bit unit at index i of little-endian data.
char16_t UnitAt(const std::uint8_t* data, std::size_t i) {
  // Built from single bytes, so data needs no 16-bit alignment; the caller keeps 2 * i + 1 inside
  // the data.
  return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
}

}  // namespace

RegRoot RegRootFromName(std::u16string_view name) {
  struct Row {
    std::u16string_view name;
    RegRoot root;
  };
  static constexpr Row kRoots[] = {
      {u"hkey_classes_root", RegRoot::kClassesRoot},   {u"hkey_current_config", RegRoot::kCurrentConfig},
      {u"hkey_current_user", RegRoot::kCurrentUser},   {u"hkcu", RegRoot::kCurrentUser},
      {u"hkey_local_machine", RegRoot::kLocalMachine}, {u"hklm", RegRoot::kLocalMachine},
      {u"hkey_users", RegRoot::kUsers},                {u"hkey_performance_data", RegRoot::kPerformanceData},
      {u"hkey_dyn_data", RegRoot::kDynData},
  };
  for (const Row& row : kRoots) {
    if (EqualsAsciiFolded(name, row.name)) return row.root;
  }
  return RegRoot::kNone;
}

KeyPath ParseKeyPath(std::u16string_view path) {
  const std::size_t slash = path.find(u'\\');
  if (slash == std::u16string_view::npos) return {RegRootFromName(path), {}};
  // The subkey is a view into path and is valid only as long as that text. "HKLM\" gives an empty
  // subkey, just as "HKLM" does.
  return {RegRootFromName(path.substr(0, slash)), path.substr(slash + 1)};
}

std::uint32_t RegViewAccessBits(std::uint32_t view, bool underWow64) {
  if (!underWow64) return 0;
  if (view == kRegView64) return kKeyWow64_64Key;
  if (view == kRegView32) return kKeyWow64_32Key;
  return 0;
}

std::uint32_t DecodeRegString(const std::uint8_t* data, std::size_t size, ncstring& text) {
  const std::size_t n = size & ~static_cast<std::size_t>(1);
  if (n == 0) {
    text.clear();
    return 0;
  }
  const std::size_t units = n / 2;
  // This check also bounds the scan below, which has no limit of its own.
  if (UnitAt(data, units - 1) != 0) return kErrorInvalidData;
  ncstring result;
  std::size_t length = 0;
  while (UnitAt(data, length) != 0) ++length;
  result.reserve(length);
  for (std::size_t i = 0; i < length; ++i) result.push_back(UnitAt(data, i));
  text = std::move(result);
  return 0;
}

std::uint32_t DecodeMultiString(const std::uint8_t* data, std::size_t size, ncvector<ncstring>& list) {
  const std::size_t units = (size & ~static_cast<std::size_t>(1)) / 2;
  ncvector<ncstring> result;
  if (units != 0) {
    if (UnitAt(data, units - 1) != 0) return kErrorInvalidData;
    // One null unit, or the two null units an empty list is written as: no entries.
    const bool empty = units == 1 || (units == 2 && UnitAt(data, 0) == 0);
    if (!empty) {
      // Leaves out the null that ends the list, if there is one. "a", 0, "b", 0, 0 is five units
      // and unit 3 is null, so end is 4; without the last null, unit 2 is "b" and end is again 4.
      // Both give two entries. Unit end - 1 is null either way, which stops the inner scan in
      // time.
      const std::size_t end = UnitAt(data, units - 2) == 0 ? units - 1 : units;
      std::size_t index = 0;
      while (index < end) {
        ncstring& entry = result.emplace_back();
        while (UnitAt(data, index) != 0) entry.push_back(UnitAt(data, index++));
        ++index;
      }
    }
  }
  list = std::move(result);
  return 0;
}

datavect<std::uint8_t> EncodeMultiString(const ncvector<ncstring>& list) {
  // Starts at 1 for the null that ends the list: "a" and "bc" need 1 + 2 + 3 = 6 units, 12 bytes.
  std::size_t units = 1;
  list.ForEach([&units](const ncstring& entry) { units += entry.size() + 1; });
  if (list.empty()) units = 2;
  datavect<std::uint8_t> data(units * 2);  // zero-filled: every terminator is already in place
  std::size_t at = 0;
  list.ForEach([&](const ncstring& entry) {
    for (char16_t c : entry) {
      data[at++] = static_cast<std::uint8_t>(c & 0xFF);
      data[at++] = static_cast<std::uint8_t>(c >> 8);
    }
    at += 2;
  });
  return data;
}

}  // namespace ZARoz
