/*
 * Builds security descriptors with an explicit access list and hands them out as
 * SECURITY_ATTRIBUTES. Each factory lists its entries and passes them to MakeProtectedDescriptor,
 * which creates the descriptor, builds the list, attaches it and protects it, in that order. The
 * descriptor refers to the list by pointer, so one object owns both.
 */
#include "security/security_descriptor_win.h"

#include <aclapi.h>

#include <vector>

#include "support/exceptions.h"

namespace kesto {

SecurityDescriptor::SecurityDescriptor() {
  // The absolute form's size for this process (20 bytes in a 32-bit process, 40 in a 64-bit one).
  m_descriptor.Reset(LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
  if (!m_descriptor) throw WinApiError(GetLastError(), u"SecurityDescriptor: LocalAlloc()");
  if (!InitializeSecurityDescriptor(m_descriptor.Get(), SECURITY_DESCRIPTOR_REVISION)) {
    // Taken before the memory is freed, since freeing it may change the last error.
    const DWORD error = GetLastError();
    m_descriptor.Reset();
    throw WinApiError(error, u"InitializeSecurityDescriptor()");
  }
}

SecurityDescriptor::~SecurityDescriptor() = default;

void SecurityDescriptor::SetAccessList(const AccessEntry* entries, std::size_t count) {
  std::vector<EXPLICIT_ACCESS_W> access(count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPLICIT_ACCESS_W& entry = access[i];
    entry.grfAccessPermissions = entries[i].mask;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = entries[i].inheritance;
    entry.Trustee.pMultipleTrustee = nullptr;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a SID pointer, not a name, so the caller's entries
    // must stay alive until SetEntriesInAclW returns.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(const_cast<void*>(entries[i].trustee.Ptr()));
  }
  PACL acl = nullptr;
  // No existing list is passed in, so the result holds these entries alone. The function returns
  // its error directly instead of through GetLastError.
  const DWORD result = SetEntriesInAclW(static_cast<ULONG>(count), access.data(), nullptr, &acl);
  if (result != ERROR_SUCCESS) throw WinApiError(result, u"SetEntriesInAcl()");
  m_acl.Reset(acl);
}

void SecurityDescriptor::SetDacl() {
  // Needs SetAccessList first: a DACL marked present but null grants everyone full access. Only
  // the pointer is stored, so after building a new list this must be called again.
  if (!SetSecurityDescriptorDacl(m_descriptor.Get(), TRUE, m_acl.Get(), FALSE)) {
    throw WinApiError(GetLastError(), u"SetSecurityDescriptorDacl()");
  }
}

void SecurityDescriptor::ProtectDacl() {
  // The first flag is the mask and the second the value, so only this control bit changes. Without
  // it the parent folder's inheritable entries would be added to the list.
  if (!SetSecurityDescriptorControl(m_descriptor.Get(), SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    throw WinApiError(GetLastError(), u"SetSecurityDescriptorControl()");
  }
}

// The result points into this object, which must outlive its use.
SECURITY_ATTRIBUTES SecurityDescriptor::Attributes() const noexcept {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = m_descriptor.Get();
  attributes.bInheritHandle = FALSE;
  return attributes;
}

std::unique_ptr<SecurityDescriptor> MakeProtectedDescriptor(const AccessEntry* entries, std::size_t count) {
  auto descriptor = std::make_unique<SecurityDescriptor>();
  descriptor->SetAccessList(entries, count);
  descriptor->SetDacl();
  descriptor->ProtectDacl();
  return descriptor;
}

std::unique_ptr<SecurityDescriptor> MakerFolderSecurity() {
  const AccessEntry entries[] = {
      {AdministratorsSid(), kFileAllAccess},
      {LocalSystemSid(), kFileAllAccess},
      {AuthenticatedUsersSid(), kGenericReadExecute, NO_INHERITANCE},
  };
  return MakeProtectedDescriptor(entries, std::size(entries));
}

std::unique_ptr<SecurityDescriptor> AdministratorsOnlySecurity() {
  const AccessEntry entries[] = {
      {AdministratorsSid(), kFileAllAccess},
      {LocalSystemSid(), kFileAllAccess},
  };
  return MakeProtectedDescriptor(entries, std::size(entries));
}

// CREATOR OWNER is a placeholder: when a new file or subfolder inherits the entry, the system puts
// its creator's SID in its place.
std::unique_ptr<SecurityDescriptor> SecureTempDirSecurity() {
  const AccessEntry entries[] = {
      {CreatorOwnerSid(), kFileAllAccess},
      {AdministratorsSid(), kFileAllAccess},
      {LocalSystemSid(), kFileAllAccess},
  };
  return MakeProtectedDescriptor(entries, std::size(entries));
}

// Unlike in MakerFolderSecurity, the Authenticated Users entry keeps the default inheritance, so
// users can also read and run what is installed inside.
std::unique_ptr<SecurityDescriptor> InstallDirSecurity() {
  const AccessEntry entries[] = {
      {LocalSystemSid(), kFileAllAccess},
      {AdministratorsSid(), kFileAllAccess},
      {AuthenticatedUsersSid(), kGenericReadExecute},
  };
  return MakeProtectedDescriptor(entries, std::size(entries));
}

}  // namespace kesto
