#pragma once

// The path hijack analysis on the system: the trust built from the system's own accounts and
// folders, each level's owner and DACL read with GetNamedSecurityInfoW and walked with
// GetAclInformation/GetAce, and principals named by account lookups. The decisions are those of
// path_hijack.h.

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "security/path_hijack.h"
#include "security/sid.h"
#include "support/nc_string.h"
#include "support/seam_ref.h"

namespace kesto {

// The calls that build the trust. Tests replace them to see the registry reads and to give the
// folders and accounts of another machine.
class PathHijackTrustCalls {
 public:
  virtual ~PathHijackTrustCalls() = default;
  virtual UINT WindowsDirectory(LPWSTR buffer, UINT size) const;
  virtual LSTATUS OpenKey(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const;
  virtual LSTATUS QueryValue(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size) const;
  virtual LSTATUS CloseKey(HKEY key) const;
  // IsWow64Process on the current process, looked up at run time; false when unavailable.
  virtual bool IsUnderWow64() const;
  // The machine's built-in Administrator account; nothing when it cannot be found.
  virtual std::optional<Sid> MachineAdministrator() const;

  static const PathHijackTrustCalls& System();
};

// The call that reads one level's owner and DACL. Tests give each level a descriptor of their own.
class PathHijackSecurityCalls {
 public:
  virtual ~PathHijackSecurityCalls() = default;
  // The level opened by its path without following a link (FILE_FLAG_OPEN_REPARSE_POINT,
  // READ_CONTROL), then GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION |
  // DACL_SECURITY_INFORMATION, owner, null, dacl, null, descriptor): the descriptor is freed with
  // LocalFree, the owner and DACL point into it. The open's error when it cannot be opened.
  virtual DWORD ReadOwnerAndDacl(LPCWSTR path, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) const;

  static const PathHijackSecurityCalls& System();
};

// Reads levels through the calls: the ACEs come from GetAclInformation and GetAce. Raises
// WinApiError "GetNamedSecurityInfo()", "GetAclInformation()" or "GetAce()".
class SystemPathHijackLevelReader : public PathHijackLevelReader {
 public:
  explicit SystemPathHijackLevelReader(SeamRef<PathHijackSecurityCalls> calls = PathHijackSecurityCalls::System())
      : m_calls(calls) {}
  std::unique_ptr<PathHijackLevelSecurity> Read(std::u16string_view level) const override;

 private:
  SeamRef<PathHijackSecurityCalls> m_calls;
};

// The entries of a DACL as the analysis reads them (GetAclInformation, GetAce): allow, deny and
// callback entries with their mask and SID (pointing into the ACL); others with type and flags
// only. Raises WinApiError "GetAclInformation()" or "GetAce()".
std::vector<PathHijackContext::Ace> AclEntries(PACL dacl);

namespace PathHijack {

// Trusted SIDs: LocalSystem, TrustedInstaller, Administrators, the machine's Administrator account
// (left out when unknown), CREATOR OWNER, CREATOR GROUP, CREATOR OWNER SERVER, CREATOR GROUP
// SERVER. Trusted directories: the Windows directory, then "ProgramFilesDir" of
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion (under WOW64 from the 64-bit view, then from the
// 32-bit one). Never fails: what cannot be read is left out. The exclude-target flag is clear.
Trust BuildTrust(const PathHijackTrustCalls& calls = PathHijackTrustCalls::System());

// Analyses the path on the file system (full paths as the process resolves them).
Verdict Analyze(Result& result, std::u16string_view path, const Trust& trust);
// Analyses the path with each level's owner and DACL read through the calls.
Verdict Analyze(Result& result, std::u16string_view path, const Trust& trust, const PathHijackSecurityCalls& calls);

// The principal report with each principal named by a lookup on the local system ("domain\name",
// the name alone without a domain), or by its SID's text when the lookup fails.
ncstring PrincipalReport(const Result& result, std::u16string_view header = kPrincipalReportHeader);
ncstring PrincipalName(const Sid& sid);

}  // namespace PathHijack
}  // namespace kesto
