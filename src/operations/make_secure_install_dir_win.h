#pragma once

// MakeSecureInstallDir: the installation directory, checked and secured. The check asks whether
// the volume keeps access lists and whether anyone but the system's trusted principals could rename
// or replace the directory's parents; each finding is passed over, accepted by the user, or ends
// the run with exit code 108. Then the directory is created with the installation's protected
// access list (LocalSystem and Administrators full control, Authenticated Users read and execute),
// or, when it exists already, taken over for Administrators with that list. The dialog runs the
// check alone (kDirCheckOnly). Rollback is the created directories' (MakeInstallDir).

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "driver/error_policy.h"
#include "operations/make_install_dir_win.h"
#include "operations/operation_with_rollback.h"
#include "operations/secure_install_dir.h"
#include "security/sid.h"
#include "support/nc_string.h"
#include "support/seam_ref.h"

namespace kesto {

// What the analysis of the directory's path found: the verdict and the two reports.
struct InstallDirAnalysis {
  enum Verdict { kInsecure = 0, kPossiblyInsecure = 1, kSecure = 2 };
  Verdict verdict = kSecure;
  // With their headers; empty when there is nothing to report.
  ncstring principalReport;
  ncstring errorReport;
};

// The system calls of the check and of securing an existing directory; tests replace them (Wine
// keeps no access lists: its answers are invented from the Unix file mode).
class SecureInstallDirCalls {
 public:
  virtual ~SecureInstallDirCalls() = default;
  // The file system flags of the path's volume; false when they cannot be read.
  virtual bool FileSystemFlags(std::u16string_view path, DWORD& flags) const;
  // The analysis of the path: every level from the root down, without the path itself when
  // excludeTarget.
  virtual InstallDirAnalysis Analyze(std::u16string_view path, bool excludeTarget) const;
  // SetNamedSecurityInfoW(path, SE_FILE_OBJECT, info, owner, no group, dacl, no SACL).
  virtual DWORD SetSecurity(LPCWSTR path, SECURITY_INFORMATION info, PSID owner, PACL dacl) const;
  // The owner (GetNamedSecurityInfoW, OWNER_SECURITY_INFORMATION).
  virtual DWORD ReadOwner(LPCWSTR path, Sid& owner) const;
  // SeTakeOwnershipPrivilege, held while the existing directory is secured.
  virtual bool EnableTakeOwnership() const;
  virtual void ReleaseTakeOwnership() const;

  static const SecureInstallDirCalls& System();
};

class MakeSecureInstallDir : public OperationWithRollback {
 public:
  // Runs the check and, unless kDirCheckOnly, creates or secures the directory. Ends the run with
  // SilentExit(108) when a finding is not accepted (also in check-only mode).
  MakeSecureInstallDir(std::u16string_view path, std::uint32_t options, MessagePrompt prompt = InstallerPrompt(),
                       SeamRef<SecureInstallDirCalls> calls = SecureInstallDirCalls::System(),
                       std::shared_ptr<const ZARoz::DeleteOnRebootCalls> deleteCalls = SharedDeleteOnRebootCalls());

  // Keeps the directory (and the parents it created).
  void Commit() override;

  // The findings the user accepted (kDirAcceptedNoAcl, kDirAcceptedInsecure,
  // kDirAcceptedNotSecured): the dialog adds them to the options of the installation.
  std::uint32_t AcceptedFindings() const noexcept { return m_accepted; }
  const MakeInstallDir* Directory() const noexcept { return m_directory.get(); }

 private:
  std::uint32_t Check(std::u16string_view path, std::uint32_t options);
  void SecureExisting(std::u16string_view path, std::uint32_t options, PACL acl);

  MessagePrompt m_prompt;
  SeamRef<SecureInstallDirCalls> m_calls;
  std::uint32_t m_accepted = 0;
  std::unique_ptr<MakeInstallDir> m_directory;
};

}  // namespace kesto
