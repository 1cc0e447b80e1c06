#include "security/sid.h"

#include <cstring>

#include "support/exceptions.h"
#include "support/number_text.h"

namespace kesto {
namespace {

constexpr std::size_t kHeader = 8;

const std::uint8_t* Bytes(const void* sid) { return static_cast<const std::uint8_t*>(sid); }

std::uint32_t SubAuthorityOf(const void* sid, unsigned index) {
  std::uint32_t value = 0;
  std::memcpy(&value, Bytes(sid) + kHeader + 4 * index, sizeof(value));
  return value;
}

bool IsBlank(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

Sid Make(std::uint8_t authority, std::initializer_list<std::uint32_t> subAuthorities) {
  return Sid(SidAuthority{0, 0, 0, 0, 0, authority}, subAuthorities);
}

}  // namespace

bool IsValidSidBytes(const void* sid) noexcept {
  return sid != nullptr && Bytes(sid)[0] == kSidRevision && Bytes(sid)[1] <= kSidMaxSubAuthorities;
}

std::size_t SidLength(const void* sid) noexcept { return SidLengthRequired(Bytes(sid)[1]); }

std::size_t SidLengthRequired(unsigned subAuthorityCount) noexcept { return kHeader + 4 * subAuthorityCount; }

Sid::Sid(const void* sid) { Set(sid); }

Sid::Sid(const SidAuthority& authority, std::initializer_list<std::uint32_t> subAuthorities) {
  Set(authority, subAuthorities);
}

void Sid::Set(const void* sid) {
  if (sid == nullptr) {
    Clear();
    return;
  }
  if (!IsValidSidBytes(sid)) throw WLitException(u"Sid::Set() - invalid Sid");
  m_bytes.assign(Bytes(sid), SidLength(sid));
}

void Sid::Set(const SidAuthority& authority, unsigned count, const std::uint32_t* subAuthorities) {
  if (count < 1 || count > 8) {
    throw WStrException(u"Sid::Set() - invalid subauthority count (" + DecimalText(static_cast<std::uint32_t>(count)) +
                        u")");
  }
  datavect<std::uint8_t> bytes(SidLengthRequired(count));
  bytes[0] = kSidRevision;
  bytes[1] = static_cast<std::uint8_t>(count);
  std::memcpy(bytes.data() + 2, authority.data(), authority.size());
  std::memcpy(bytes.data() + kHeader, subAuthorities, 4 * count);
  m_bytes = std::move(bytes);
}

void Sid::Set(const SidAuthority& authority, std::initializer_list<std::uint32_t> subAuthorities) {
  Set(authority, static_cast<unsigned>(subAuthorities.size()), subAuthorities.begin());
}

unsigned Sid::SubAuthorityCount() const noexcept { return m_bytes.empty() ? 0 : m_bytes[1]; }

std::uint32_t Sid::SubAuthority(unsigned index) const {
  KESTO_ENSURE(index < SubAuthorityCount());
  return SubAuthorityOf(m_bytes.data(), index);
}

SidAuthority Sid::Authority() const {
  SidAuthority authority{};
  if (!m_bytes.empty()) std::memcpy(authority.data(), m_bytes.data() + 2, authority.size());
  return authority;
}

int Sid::Compare(const void* a, const void* b) noexcept {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  const bool aValid = IsValidSidBytes(a);
  const bool bValid = IsValidSidBytes(b);
  if (!aValid || !bValid) return static_cast<int>(aValid) - static_cast<int>(bValid);
  if (const int order = std::memcmp(Bytes(a) + 2, Bytes(b) + 2, 6); order != 0) return order < 0 ? -1 : 1;
  const unsigned aCount = Bytes(a)[1];
  const unsigned bCount = Bytes(b)[1];
  const unsigned common = aCount < bCount ? aCount : bCount;
  for (unsigned i = 0; i < common; ++i) {
    const std::uint32_t x = SubAuthorityOf(a, i);
    const std::uint32_t y = SubAuthorityOf(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return aCount == bCount ? 0 : (aCount < bCount ? -1 : 1);
}

ncstring Sid::Text(const void* sid) {
  if (!IsValidSidBytes(sid)) return u"<invalid>";
  const std::uint8_t* bytes = Bytes(sid);
  ncstring text(u"S-1-");
  const std::uint8_t* authority = bytes + 2;
  if (authority[0] != 0 || authority[1] != 0) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    text += u"0x";
    for (int i = 0; i < 6; ++i) {
      text += kDigits[authority[i] >> 4];
      text += kDigits[authority[i] & 0xF];
    }
  } else {
    const std::uint32_t value = (static_cast<std::uint32_t>(authority[2]) << 24) |
                                (static_cast<std::uint32_t>(authority[3]) << 16) |
                                (static_cast<std::uint32_t>(authority[4]) << 8) | authority[5];
    text += DecimalText(value);
  }
  for (unsigned i = 0; i < bytes[1]; ++i) {
    text += u'-';
    text += DecimalText(SubAuthorityOf(sid, i));
  }
  return text;
}

Sid Sid::WithSubAuthority(std::uint32_t value) const {
  Sid longer;
  const unsigned count = SubAuthorityCount();
  if (m_bytes.empty() || count >= kSidMaxSubAuthorities) return longer;
  longer.m_bytes.assign(m_bytes.data(), m_bytes.size());
  longer.m_bytes.append(reinterpret_cast<const std::uint8_t*>(&value), sizeof(value));
  longer.m_bytes[1] = static_cast<std::uint8_t>(count + 1);
  return longer;
}

void Sid::DropLastSubAuthority() noexcept {
  const unsigned count = SubAuthorityCount();
  if (count == 0) return;
  m_bytes[1] = static_cast<std::uint8_t>(count - 1);
  m_bytes.resize(SidLengthRequired(count - 1));
}

Sid EveryoneSid() { return Make(1, {0}); }
Sid CreatorOwnerSid() { return Make(3, {0}); }
Sid CreatorGroupSid() { return Make(3, {1}); }
Sid CreatorOwnerServerSid() { return Make(3, {2}); }
Sid CreatorGroupServerSid() { return Make(3, {3}); }
Sid OwnerRightsSid() { return Make(3, {4}); }
Sid AuthenticatedUsersSid() { return Make(5, {11}); }
Sid LocalSystemSid() { return Make(5, {18}); }
Sid AdministratorsSid() { return Make(5, {32, 544}); }
Sid TrustedInstallerSid() { return Make(5, {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u}); }

std::u16string_view TrimAccountName(std::u16string_view name) noexcept {
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return name;
}

void AdjustLookedUpDomainSid(Sid& sid, std::uint32_t use) noexcept {
  const unsigned count = sid.SubAuthorityCount();
  if (use == kSidTypeDomain && count >= 1 && sid.SubAuthority(count - 1) == 0xFFFFFFFFu) sid.DropLastSubAuthority();
}

}  // namespace kesto
