#include "operations/make_secure_install_dir_win.h"

#include <aclapi.h>

#include "security/path_hijack_win.h"
#include "security/process_privilege_win.h"
#include "security/security_descriptor_win.h"
#include "support/exceptions.h"
#include "support/nc_err.h"
#include "support/out_stream.h"
#include "support/scoped_handle_win.h"
#include "support/volume_path_win.h"
#include "support/win_text_win.h"

namespace kesto {

bool SecureInstallDirCalls::FileSystemFlags(std::u16string_view path, DWORD& flags) const {
  NcErr error;
  return TryGetFileSystemFlags(flags, path, error);
}

InstallDirAnalysis SecureInstallDirCalls::Analyze(std::u16string_view path, bool excludeTarget) const {
  PathHijack::Trust trust = PathHijack::BuildTrust();
  trust.excludeTarget = excludeTarget;
  PathHijack::Result result;
  InstallDirAnalysis analysis;
  switch (PathHijack::Analyze(result, path, trust)) {
    case Verdict::Insecure:
      analysis.verdict = InstallDirAnalysis::kInsecure;
      break;
    case Verdict::PossiblyInsecure:
      analysis.verdict = InstallDirAnalysis::kPossiblyInsecure;
      break;
    default:
      analysis.verdict = InstallDirAnalysis::kSecure;
      break;
  }
  if (!result.principals.empty()) analysis.principalReport = PathHijack::PrincipalReport(result, kPrincipalReportHeader);
  if (!result.errors.empty()) analysis.errorReport = PathHijack::ErrorReport(result, kErrorReportHeader);
  return analysis;
}

DWORD SecureInstallDirCalls::SetSecurity(LPCWSTR path, SECURITY_INFORMATION info, PSID owner, PACL dacl) const {
  return SetNamedSecurityInfoW(const_cast<LPWSTR>(path), SE_FILE_OBJECT, info, owner, nullptr, dacl, nullptr);
}

DWORD SecureInstallDirCalls::ReadOwner(LPCWSTR path, Sid& owner) const {
  PSID found = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &found, nullptr,
                                            nullptr, nullptr, &descriptor);
  const UniqueLocalOf<PSECURITY_DESCRIPTOR> holder(descriptor);
  if (error == ERROR_SUCCESS) owner = Sid(found);
  return error;
}

bool SecureInstallDirCalls::EnableTakeOwnership() const { return SeTakeOwnershipPrivilege().Acquire(); }

void SecureInstallDirCalls::ReleaseTakeOwnership() const { SeTakeOwnershipPrivilege().Release(); }

const SecureInstallDirCalls& SecureInstallDirCalls::System() {
  static const SecureInstallDirCalls calls;
  return calls;
}

MakeSecureInstallDir::MakeSecureInstallDir(std::u16string_view path, std::uint32_t options, MessagePrompt prompt,
                                           SeamRef<SecureInstallDirCalls> calls,
                                           std::shared_ptr<const ZARoz::DeleteOnRebootCalls> deleteCalls)
    : m_prompt(std::move(prompt)), m_calls(calls) {
  m_accepted |= Check(path, options);
  if ((options & kDirCheckOnly) != 0) return;

  const std::unique_ptr<SecurityDescriptor> security = InstallDirSecurity();
  SECURITY_ATTRIBUTES attributes = security->Attributes();
  m_directory = std::make_unique<MakeInstallDir>(path, &attributes, options, m_prompt, std::move(deleteCalls));
  if (!m_directory->Created() && (options & kDirCheckParentsOnly) != 0) SecureExisting(path, options, security->Acl());
}

void MakeSecureInstallDir::Commit() {
  OperationWithRollback::Commit();
  if (m_directory) m_directory->Commit();
}

std::uint32_t MakeSecureInstallDir::Check(std::u16string_view path, std::uint32_t options) {
  OutStream& out = StdOut();
  out.Write(u"Checking security setting for installation directory \"");
  out.Write(path);
  out.WriteLine(u"\"");
  const bool checkOnly = (options & kDirCheckOnly) != 0;

  DWORD flags = 0;
  if (m_calls->FileSystemFlags(path, flags) && (flags & FILE_PERSISTENT_ACLS) == 0) {
    return DecideFinding(kNoAccessControlMessage, kDirAcceptedNoAcl,
                         NoAccessControlPrompt(path, kNoAccessControlMessage, checkOnly), options, m_prompt);
  }

  const InstallDirAnalysis analysis = m_calls->Analyze(path, (options & kDirCheckParentsOnly) != 0);
  if (analysis.verdict == InstallDirAnalysis::kSecure) return 0;
  if (!analysis.principalReport.empty()) out.Write(analysis.principalReport);
  if (!analysis.errorReport.empty()) out.Write(analysis.errorReport);
  const ncstring message = InsecureParentsMessage(analysis.verdict == InstallDirAnalysis::kPossiblyInsecure);
  return DecideFinding(message, kDirAcceptedInsecure, InsecureParentsPrompt(path, message, checkOnly), options,
                       m_prompt);
}

void MakeSecureInstallDir::SecureExisting(std::u16string_view path, std::uint32_t options, PACL acl) {
  OutStream& out = StdOut();
  out.Write(u"Securing existing installation directory \"");
  out.Write(path);
  out.WriteLine(u"\"");

  // Held until the decision about a failure is made; not having it is no failure by itself.
  struct TakeOwnership {
    const SecureInstallDirCalls& calls;
    const bool held = calls.EnableTakeOwnership();
    ~TakeOwnership() {
      if (held) calls.ReleaseTakeOwnership();
    }
  } takeOwnership{m_calls.Get()};
  const Sid administrators = AdministratorsSid();
  const PSID owner = const_cast<void*>(administrators.Ptr());
  const ncstring pathText(path);
  const wchar_t* const name = WinText(pathText);
  DWORD error = m_calls->SetSecurity(name, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner, acl);
  if (error != ERROR_SUCCESS) {
    const DWORD first = error;
    if (m_calls->SetSecurity(name, OWNER_SECURITY_INFORMATION, owner, nullptr) == ERROR_SUCCESS) {
      error = m_calls->SetSecurity(name, DACL_SECURITY_INFORMATION, nullptr, acl);
    } else if (m_calls->SetSecurity(name, DACL_SECURITY_INFORMATION, nullptr, acl) != ERROR_SUCCESS) {
      error = first;
    } else {
      // The new list lets Administrators take the directory over.
      error = m_calls->SetSecurity(name, OWNER_SECURITY_INFORMATION, owner, nullptr);
      if (error != ERROR_SUCCESS) {
        Sid current;
        if (m_calls->ReadOwner(name, current) == ERROR_SUCCESS &&
            (current == LocalSystemSid() || current == AdministratorsSid())) {
          error = ERROR_SUCCESS;
        }
      }
    }
  }
  if (error == ERROR_SUCCESS) return;
  const ncstring errorText(WinApiError(error, u"SetNamedSecurityInfo()").Description());
  m_accepted |= DecideNotSecured(path, errorText, options, m_prompt);
}

}  // namespace kesto
