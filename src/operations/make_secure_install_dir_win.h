#pragma once

// MakeSecureInstallDir: the installation directory, checked and secured. The check refuses a
// directory that is a link or a folder of the system (its root, the Windows, system, Program Files,
// Common Files and program-data folders, the profiles), follows the links among its existing
// levels to where the installation really goes, and asks whether the volume keeps access lists and
// whether anyone but the system's trusted principals could rename or replace the directory's
// parents (those of the links on the way too); each finding is passed over, accepted by the user,
// or ends the run with exit code 108. Then the directory is created with the installation's
// protected access list (LocalSystem and Administrators full control, Authenticated Users read and
// execute), or, when it exists already, taken over for Administrators with that list through a
// handle; either way the list is read back, and one that lets anyone else change the directory
// ends the run with 108 too (unless passed over). The dialog runs the check alone (kDirCheckOnly).
// Rollback is the created directories' (MakeInstallDir).

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "installer/error_policy.h"
#include "operations/install_dir_resolution.h"
#include "operations/make_install_dir_win.h"
#include "operations/operation_with_rollback.h"
#include "operations/secure_install_dir.h"
#include "security/path_hijack.h"
#include "security/sid.h"
#include "security/system_folders.h"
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

// A directory's security as read back through its handle.
struct ReadBackSecurity {
  Sid owner;
  bool hasDacl = true;
  std::vector<Sid> sids;  // the SIDs the entries point into
  std::vector<PathHijackContext::Ace> aces;
};

// The system calls of the check and of securing the directory; tests replace them (Wine keeps no
// access lists: its answers are invented from the Unix file mode).
class SecureInstallDirCalls {
 public:
  virtual ~SecureInstallDirCalls() = default;
  // The file system flags of the path's volume; false when they cannot be read.
  virtual bool FileSystemFlags(std::u16string_view path, DWORD& flags) const;
  // The analysis of the path: every level from the root down, without the path itself when
  // excludeTarget.
  virtual InstallDirAnalysis Analyze(std::u16string_view path, bool excludeTarget) const;
  // One level of the path: whether it exists, whether it is a link (its own attributes) and where
  // it leads (the final path of a handle opened through it).
  virtual InstallDirLevel LookAt(std::u16string_view level) const;
  // The folders of this machine that an installation may not take over.
  virtual SystemFolders SystemFoldersOfMachine() const;
  // The directory opened without following a link (FILE_FLAG_OPEN_REPARSE_POINT) with the access;
  // INVALID_HANDLE_VALUE with the thread's last error, ERROR_DIRECTORY when what the path names is
  // a link or no directory.
  virtual HANDLE OpenDirectory(LPCWSTR path, DWORD access) const;
  // SetSecurityInfo(directory, SE_FILE_OBJECT, info, owner, no group, dacl, no SACL).
  virtual DWORD SetSecurity(HANDLE directory, SECURITY_INFORMATION info, PSID owner, PACL dacl) const;
  // GetSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION |
  // DACL_SECURITY_INFORMATION): the owner and the DACL's entries.
  virtual DWORD ReadSecurity(HANDLE directory, ReadBackSecurity& security) const;
  // SeTakeOwnershipPrivilege, held while the existing directory is secured.
  virtual bool EnableTakeOwnership() const;
  virtual void ReleaseTakeOwnership() const;
  // What the read-back judges against: the trusted principals of the analysis.
  virtual PathHijack::Trust Trust() const;

  static const SecureInstallDirCalls& System();
};

class MakeSecureInstallDir : public OperationWithRollback {
 public:
  // Runs the check and, unless kDirCheckOnly, creates or secures the directory where the path
  // leads. Ends the run with SilentExit(108) when a finding is not accepted (also in check-only
  // mode), and always for a link or a folder of the system.
  MakeSecureInstallDir(std::u16string_view path, std::uint32_t options, MessagePrompt prompt = InstallerPrompt(),
                       SeamRef<SecureInstallDirCalls> calls = SecureInstallDirCalls::System(),
                       std::shared_ptr<const ZARoz::DeleteOnRebootCalls> deleteCalls = SharedDeleteOnRebootCalls());

  // Keeps the directory (and the parents it created).
  void Commit() override;

  // The findings the user accepted (kDirAcceptedNoAcl, kDirAcceptedInsecure,
  // kDirAcceptedNotSecured): the dialog adds them to the options of the installation.
  std::uint32_t AcceptedFindings() const noexcept { return m_accepted; }
  const MakeInstallDir* Directory() const noexcept { return m_directory.get(); }
  // Where the installation goes: the path through the links on the way.
  const ncstring& FinalPath() const noexcept { return m_resolution.finalPath; }

 private:
  std::uint32_t Check(std::u16string_view path, std::uint32_t options);
  [[noreturn]] void Refuse(std::u16string_view message, std::uint32_t options);
  void SecureExisting(std::u16string_view path, std::uint32_t options, PACL acl);
  void ReadBack(std::u16string_view path, bool existing, std::uint32_t options);
  void DecideNotSecuredHere(std::u16string_view path, bool existing, std::u16string_view errorText,
                            std::uint32_t options);

  MessagePrompt m_prompt;
  SeamRef<SecureInstallDirCalls> m_calls;
  std::uint32_t m_accepted = 0;
  InstallDirResolution m_resolution;
  ncstring m_existingAtCheck;  // the deepest level of the final path that existed at the check
  std::unique_ptr<MakeInstallDir> m_directory;
};

// Where the path really leads, refusing what may never be installed into: ends the run with
// SilentExit(108) after "ERROR: Installation directory is insecure: ..." for a directory that is a
// link or a folder of the system (nothing else is asked or passed over). For the installation's
// start, before anything is written.
InstallDirResolution ResolveInstallDirOrEnd(std::u16string_view path,
                                            const SecureInstallDirCalls& calls = SecureInstallDirCalls::System());

}  // namespace kesto
