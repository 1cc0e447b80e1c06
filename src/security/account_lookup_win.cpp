/*
 * Translates account names to SIDs and back through the Windows lookup functions, and derives the
 * SID of the machine's built-in administrator from the computer name. Both Lookup methods trim and
 * check their input, ask Windows for the buffer sizes, then ask again for the data. Results are
 * stored only after the last check, so a failed call changes the error text and the last error but
 * leaves the results of an earlier success in place.
 */
#include "security/account_lookup_win.h"

#include "support/datavect.h"
#include "support/error_text.h"
#include "support/exceptions.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// The description a WinApiError without a call name gives for the code.
ncstring Describe(DWORD code) { return DescribeErrorWithCode(kErrorKindWindows, code, u""); }

// The last error is set after the text is stored, so that the assignment cannot disturb it.
// Returning false lets a caller report and leave in one statement.
bool Fail(ncstring& errorText, ncstring text, DWORD lastError) {
  errorText = std::move(text);
  SetLastError(lastError);
  return false;
}

}  // namespace

bool LookedUpSid::Lookup(std::u16string_view accountName, std::u16string_view systemName) {
  const std::u16string_view account = TrimAccountName(accountName);
  const std::u16string_view system = TrimAccountName(systemName);
  // Tested after trimming, so a name that trims to nothing is refused as well.
  if (account.empty()) return Fail(m_errorText, u"LookedUpSid::Lookup: Account name is empty.", ERROR_BAD_ARGUMENTS);
  // Windows would stop reading at an embedded null and look up a shorter name than the one given.
  if (account.find(u'\0') != std::u16string_view::npos) {
    return Fail(m_errorText, u"LookedUpSid::Lookup: Account name contains one or more null characters.",
                ERROR_BAD_ARGUMENTS);
  }
  if (system.find(u'\0') != std::u16string_view::npos) {
    return Fail(m_errorText, u"LookedUpSid::Lookup: System name contains one or more null characters.",
                ERROR_BAD_ARGUMENTS);
  }
  const ncstring name(account);
  const ncstring systemText(system);
  // A null system name makes Windows begin the lookup on the local machine.
  const wchar_t* systemArgument = systemText.empty() ? nullptr : WinText(systemText);

  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use = SidTypeUnknown;
  // With null buffers this call is expected to fail with ERROR_INSUFFICIENT_BUFFER and to fill in
  // both sizes; any other error is final.
  if (!LookupAccountNameW(systemArgument, WinText(name), nullptr, &sidSize, nullptr, &domainSize, &use)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      return Fail(m_errorText, u"LookedUpSid::Lookup: First LookupAccountName failed: " + Describe(error), error);
    }
  }
  // More room than asked for, and never a zero-sized buffer: 28 bytes become 58, and 0 becomes 2.
  // The enlarged values are also the capacities passed to the second call.
  sidSize = 2 * sidSize + 2;
  domainSize = 2 * domainSize + 2;
  datavect<std::uint8_t> sid(sidSize);
  datavect<wchar_t> domain(domainSize);
  use = SidTypeUnknown;
  if (!LookupAccountNameW(systemArgument, WinText(name), sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
    const DWORD error = GetLastError();
    return Fail(m_errorText, u"LookedUpSid::Lookup: Second LookupAccountName failed: " + Describe(error), error);
  }
  if (!IsValidSid(sid.data())) {
    return Fail(m_errorText, u"LookedUpSid::Lookup: LookupAccountName succeeded but IsValidSid returned false.",
                ERROR_INVALID_DATA);
  }
  Sid found(sid.data());
  AdjustLookedUpDomainSid(found, static_cast<std::uint32_t>(use));
  m_sid = std::move(found);
  m_domain = ncstring(FromWinText(domain.data()));
  m_use = static_cast<std::uint32_t>(use);
  m_errorText.clear();
  return true;
}

bool LookedUpName::Lookup(const void* sid, std::u16string_view systemName) {
  const std::u16string_view system = TrimAccountName(systemName);
  if (sid == nullptr) return Fail(m_errorText, u"LookedUpName::Lookup: The SID is null.", ERROR_BAD_ARGUMENTS);
  if (system.find(u'\0') != std::u16string_view::npos) {
    return Fail(m_errorText, u"LookedUpName::Lookup: System name contains one or more null characters.",
                ERROR_BAD_ARGUMENTS);
  }
  const ncstring systemText(system);
  const wchar_t* systemArgument = systemText.empty() ? nullptr : WinText(systemText);
  // The Windows function takes a non-const pointer although it only reads the SID.
  PSID target = const_cast<void*>(sid);

  DWORD nameLength = 0;
  DWORD domainLength = 0;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountSidW(systemArgument, target, nullptr, &nameLength, nullptr, &domainLength, &use)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      return Fail(m_errorText, u"LookedUpName::Lookup: First LookupAccountSid failed: " + Describe(error), error);
    }
  }
  // These lengths count characters, not bytes: 14 becomes 30.
  nameLength = 2 * nameLength + 2;
  domainLength = 2 * domainLength + 2;
  datavect<wchar_t> name(nameLength);
  datavect<wchar_t> domain(domainLength);
  use = SidTypeUnknown;
  if (!LookupAccountSidW(systemArgument, target, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
    const DWORD error = GetLastError();
    return Fail(m_errorText, u"LookedUpName::Lookup: Second LookupAccountSid failed: " + Describe(error), error);
  }
  std::uint32_t finalUse = static_cast<std::uint32_t>(use);
  // Windows may report the local system account as a user; it is stored as a well-known group
  // instead. Other SIDs keep the reported kind.
  if (finalUse == kSidTypeUser && Sid::Compare(sid, LocalSystemSid().Ptr()) == 0) finalUse = kSidTypeWellKnownGroup;
  m_name = ncstring(FromWinText(name.data()));
  m_domain = ncstring(FromWinText(domain.data()));
  m_use = finalUse;
  m_errorText.clear();
  return true;
}

std::optional<Sid> MachineAdministratorSid() {
  DWORD size = 0;
  // The result is ignored because a call without a buffer fails by design; only the size matters,
  // and it stays 0 if nothing was learned.
  GetComputerNameExW(ComputerNamePhysicalNetBIOS, nullptr, &size);
  if (size == 0) return std::nullopt;
  datavect<wchar_t> buffer(size + 1);
  if (!GetComputerNameExW(ComputerNamePhysicalNetBIOS, buffer.data(), &size)) return std::nullopt;
  LookedUpSid computer;
  // After success, size no longer counts the terminating null, so the view covers exactly the
  // name.
  if (!computer.Lookup(FromWinText(buffer.data(), size))) {
    return std::nullopt;
  }
  // The built-in administrator has the relative identifier 500 under the machine's own SID, so it
  // is found even if the account was renamed.
  Sid administrator = computer.GetSid().WithSubAuthority(DOMAIN_USER_RID_ADMIN);
  if (administrator.Empty()) return std::nullopt;
  return administrator;
}

}  // namespace kesto
