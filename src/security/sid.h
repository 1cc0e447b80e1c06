#pragma once

// Sid: one security identifier held as its bytes (revision, sub-authority count, 6-byte
// identifier authority, 32-bit sub-authorities in the machine's byte order), or nothing. Copying
// copies the bytes; the buffer is wiped before it is freed. The layout, the text form and the
// ordering are computed here without the system.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/datavect.h"
#include "support/nc_string.h"

namespace kesto {

using SidAuthority = std::array<std::uint8_t, 6>;

inline constexpr std::uint8_t kSidRevision = 1;
inline constexpr unsigned kSidMaxSubAuthorities = 15;

// The structure a valid SID has: revision 1 and at most 15 sub-authorities.
bool IsValidSidBytes(const void* sid) noexcept;
// 8 + 4 x the sub-authority count.
std::size_t SidLength(const void* sid) noexcept;
std::size_t SidLengthRequired(unsigned subAuthorityCount) noexcept;

class Sid {
 public:
  Sid() noexcept = default;
  // A copy of the SID; null gives an empty Sid. Raises WLitException "Sid::Set() - invalid Sid"
  // when the bytes are not a valid SID.
  explicit Sid(const void* sid);
  Sid(const SidAuthority& authority, std::initializer_list<std::uint32_t> subAuthorities);

  Sid(const Sid&) = default;
  Sid(Sid&&) noexcept = default;
  Sid& operator=(const Sid&) = default;
  Sid& operator=(Sid&&) noexcept = default;

  void Set(const void* sid);
  // Raises WStrException "Sid::Set() - invalid subauthority count (N)" unless 1 <= count <= 8.
  void Set(const SidAuthority& authority, unsigned count, const std::uint32_t* subAuthorities);
  void Set(const SidAuthority& authority, std::initializer_list<std::uint32_t> subAuthorities);
  void Clear() noexcept { m_bytes = datavect<std::uint8_t>(); }

  // Null when empty.
  const void* Ptr() const noexcept { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  void* Ptr() noexcept { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  bool Empty() const noexcept { return m_bytes.empty(); }
  std::size_t Length() const noexcept { return m_bytes.size(); }

  unsigned SubAuthorityCount() const noexcept;
  std::uint32_t SubAuthority(unsigned index) const;
  SidAuthority Authority() const;

  // Negative, zero or positive: null first, then invalid SIDs, then by authority bytes, then by
  // sub-authorities as unsigned numbers, then the shorter first.
  static int Compare(const void* a, const void* b) noexcept;

  // "S-1-5-32-544"; "<invalid>" for bytes that are not a SID (an empty Sid included).
  static ncstring Text(const void* sid);
  ncstring Text() const { return Text(Ptr()); }

  // A copy with one more sub-authority (the same authority, the earlier ones kept); empty when
  // this Sid is empty or already has 15.
  Sid WithSubAuthority(std::uint32_t value) const;

  // Drops the last sub-authority (a domain SID's trailing 0xFFFFFFFF).
  void DropLastSubAuthority() noexcept;

  friend bool operator<(const Sid& a, const Sid& b) noexcept { return Compare(a.Ptr(), b.Ptr()) < 0; }
  friend bool operator==(const Sid& a, const Sid& b) noexcept { return Compare(a.Ptr(), b.Ptr()) == 0; }

 private:
  datavect<std::uint8_t> m_bytes;
};

// The identifiers the installer names.
Sid EveryoneSid();              // S-1-1-0
Sid CreatorOwnerSid();          // S-1-3-0
Sid CreatorGroupSid();          // S-1-3-1
Sid CreatorOwnerServerSid();    // S-1-3-2
Sid CreatorGroupServerSid();    // S-1-3-3
Sid OwnerRightsSid();           // S-1-3-4
Sid AuthenticatedUsersSid();    // S-1-5-11
Sid LocalSystemSid();           // S-1-5-18
Sid AdministratorsSid();        // S-1-5-32-544
Sid TrustedInstallerSid();      // S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464

// Account and system names are trimmed of these blanks at both ends: tab, line feed, carriage
// return, space, U+00A0, U+2000 to U+200A, U+202F, U+205F, U+3000.
std::u16string_view TrimAccountName(std::u16string_view name) noexcept;

// SID_NAME_USE values used here.
inline constexpr std::uint32_t kSidTypeUser = 1;
inline constexpr std::uint32_t kSidTypeDomain = 3;
inline constexpr std::uint32_t kSidTypeWellKnownGroup = 5;
inline constexpr std::uint32_t kSidTypeUnknown = 8;

// What a name lookup returns is adjusted: a domain SID ending in 0xFFFFFFFF loses that
// sub-authority.
void AdjustLookedUpDomainSid(Sid& sid, std::uint32_t use) noexcept;

}  // namespace kesto
