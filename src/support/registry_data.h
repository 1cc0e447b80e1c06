#pragma once

// The text rules of the registry objects: key paths and root names, registry views, and the
// layouts of string and multi-string data.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/datavect.h"
#include "support/nc_string.h"
#include "support/ncvector.h"

namespace ZARoz {

using kesto::datavect;
using kesto::ncstring;
using kesto::ncvector;

// The predefined roots a key path can name.
enum class RegRoot {
  kNone,  // the root name was not recognised
  kClassesRoot,
  kCurrentConfig,
  kCurrentUser,
  kLocalMachine,
  kUsers,
  kPerformanceData,
  kDynData,
};

// "HKEY_LOCAL_MACHINE" and "HKLM", "HKEY_CURRENT_USER" and "HKCU", ...; ASCII letters compared
// without case, the whole name must match.
RegRoot RegRootFromName(std::u16string_view name);

struct KeyPath {
  RegRoot root;
  std::u16string_view subkey;  // may be empty
};

// Splits "ROOT\subkey\..." at the first backslash; a path without one is a root alone.
KeyPath ParseKeyPath(std::u16string_view path);

// Registry views.
enum RegView : std::uint32_t {
  kRegViewDefault = 0,  // the process's own view
  kRegView64 = 1,       // KEY_WOW64_64KEY
  kRegView32 = 2,       // KEY_WOW64_32KEY
};

inline constexpr std::uint32_t kKeyWow64_64Key = 0x100;
inline constexpr std::uint32_t kKeyWow64_32Key = 0x200;

// The access bits a view adds; none unless the process runs under WOW64.
std::uint32_t RegViewAccessBits(std::uint32_t view, bool underWow64);

// Registry value types used here.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Error codes the decoders report.
inline constexpr std::uint32_t kErrorInvalidData = 13;

// The text of REG_SZ or REG_EXPAND_SZ data: up to its first null unit. An odd last byte is
// ignored; data whose last unit is not null is refused with 13. Empty data is the empty text.
// The output is written only on success.
std::uint32_t DecodeRegString(const std::uint8_t* data, std::size_t size, ncstring& text);

// The entries of REG_MULTI_SZ data (13 when the last unit is not null). The output is replaced
// only on success.
std::uint32_t DecodeMultiString(const std::uint8_t* data, std::size_t size, ncvector<ncstring>& list);

// REG_MULTI_SZ data for the list: each entry and a null unit, then one more null unit; an empty
// list is two null units.
datavect<std::uint8_t> EncodeMultiString(const ncvector<ncstring>& list);

}  // namespace ZARoz
