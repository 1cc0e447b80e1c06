#pragma once

// HvVersion: the maker's version value, major * 256 + minor (minor below 100) with an optional
// suffix of at most 16 ASCII characters ("-69", "-Pre1"). -2 is "unset", -1 "invalid".

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

class HvVersion {
 public:
  static constexpr std::int32_t kUnset = -2;
  static constexpr std::int32_t kInvalid = -1;
  static constexpr std::size_t kMaxSuffix = 16;

  constexpr HvVersion() noexcept = default;
  // An invalid suffix (or minor of 100 or more) makes the value invalid.
  HvVersion(std::int32_t number, std::string_view suffix) noexcept;
  static HvVersion FromParts(unsigned major, unsigned minor, std::string_view suffix = {}) noexcept;

  std::int32_t Number() const noexcept { return m_number; }
  std::string_view Suffix() const noexcept { return std::string_view(m_suffix, m_suffixLength); }
  bool IsUnset() const noexcept { return m_number == kUnset; }
  bool IsValid() const noexcept { return m_number >= 0; }
  unsigned Major() const noexcept { return IsValid() ? static_cast<unsigned>(m_number) / 256 : 0; }
  unsigned Minor() const noexcept { return IsValid() ? static_cast<unsigned>(m_number) % 256 : 0; }

  // "9.67"; "(invalid)" for the invalid value, "" for the unset one.
  ncstring CoreText() const;
  // "9.67-69"
  ncstring FullText() const;
  // The full text, with a leading "v" when the major number is above 9 ("v10.02-1").
  ncstring OrderingText() const;
  // 0: suffix begins with "-Pre"; 1: no suffix; 2: any other suffix.
  int SuffixClass() const noexcept;

  // Reads "9.67-69", "v9.05" (blanks around allowed). Empty text gives the unset value.
  static HvVersion Parse(std::u16string_view text);
  // Negative, zero or positive. Both values are expected to be valid.
  static int Compare(const HvVersion& a, const HvVersion& b) noexcept;

  static bool IsValidSuffix(std::string_view suffix) noexcept;

 private:
  std::int32_t m_number = kUnset;
  char m_suffix[kMaxSuffix] = {};
  std::uint8_t m_suffixLength = 0;
};

}  // namespace kesto
