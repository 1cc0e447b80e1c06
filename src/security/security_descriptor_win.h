#pragma once

// An absolute security descriptor with an explicit access list, and the descriptors the installer
// builds. Every entry grants its mask (SET_ACCESS) and names its trustee by SID; it is inherited by
// subfolders and files unless it says otherwise. The DACL is protected from inheritance.

#include <windows.h>

#include <accctrl.h>

#include <cstdint>
#include <memory>

#include "security/sid.h"
#include "support/no_copy.h"
#include "support/scoped_handle_win.h"

namespace kesto {

struct AccessEntry {
  Sid trustee;
  DWORD mask;
  DWORD inheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;  // NO_INHERITANCE: this object alone
};

class SecurityDescriptor : NoCopy {
 public:
  // Raises WinApiError "SecurityDescriptor: LocalAlloc()" or "InitializeSecurityDescriptor()".
  SecurityDescriptor();
  ~SecurityDescriptor();

  // Builds the access list from the entries (SetEntriesInAclW; WinApiError "SetEntriesInAcl()").
  void SetAccessList(const AccessEntry* entries, std::size_t count);
  // Sets the access list as the DACL (WinApiError "SetSecurityDescriptorDacl()").
  void SetDacl();
  // SE_DACL_PROTECTED (WinApiError "SetSecurityDescriptorControl()").
  void ProtectDacl();

  PSECURITY_DESCRIPTOR Get() const noexcept { return m_descriptor.Get(); }
  PACL Acl() const noexcept { return m_acl.Get(); }
  // The structure's own size (12 bytes in a 32-bit process), this descriptor, not inheritable.
  SECURITY_ATTRIBUTES Attributes() const noexcept;

 private:
  // Both from LocalAlloc (the access list from SetEntriesInAcl); the list is freed first.
  UniqueLocalOf<PSECURITY_DESCRIPTOR> m_descriptor;
  UniqueLocalOf<PACL> m_acl;
};

// A descriptor whose protected DACL holds the entries in order.
std::unique_ptr<SecurityDescriptor> MakeProtectedDescriptor(const AccessEntry* entries, std::size_t count);

inline constexpr DWORD kFileAllAccess = 0x1F01FF;
inline constexpr DWORD kGenericReadExecute = 0xA0000000;

// The maker's folder under Common Files (the lock file, the extracted uninstaller, crash dumps):
// Administrators and LocalSystem full access, Authenticated Users read and execute of the folder
// itself (not inherited: what is made in it is the administrators' alone).
std::unique_ptr<SecurityDescriptor> MakerFolderSecurity();
// Administrators and LocalSystem full access, nobody else: the installer lock file (no other user
// may open and hold it), the folder of an extracted uninstaller and of crash dumps.
std::unique_ptr<SecurityDescriptor> AdministratorsOnlySecurity();
// The secure temporary directory: CREATOR OWNER, Administrators and LocalSystem full access.
std::unique_ptr<SecurityDescriptor> SecureTempDirSecurity();
// The installation directory: LocalSystem and Administrators full access, Authenticated Users
// read and execute.
std::unique_ptr<SecurityDescriptor> InstallDirSecurity();

}  // namespace kesto
