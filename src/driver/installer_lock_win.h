#pragma once

// The installer lock: one installer of the maker's products changes the system at a time. The lock
// is a file in the maker's folder under Common Files that the holder keeps open without sharing;
// every installer of the maker uses the same name. Only an open handle blocks: a lock file left on
// disk is simply created afresh by the next holder. Only administrators and the system may open the
// file: a user who could open and hold it would stop every installation on the machine.

#include <windows.h>

#include <cstdint>

#include "installer/error_policy.h"
#include "installer/product.h"
#include "support/nc_string.h"
#include "support/no_copy.h"
#include "support/seam_ref.h"

namespace kesto {

inline constexpr std::u16string_view kLockFileName = u"HalvernInstaller.lock";
inline constexpr DWORD kLockRetryMilliseconds = 3000;

// The system calls of the lock. Tests replace them: a Common Files directory of their own, a lock
// file that is refused, a wait that does not wait.
class InstallerLockCalls {
 public:
  virtual ~InstallerLockCalls() = default;
  // SHGetFolderPathW(CSIDL_PROGRAM_FILES_COMMON) into a zeroed buffer of kCommonFilesBufferSize.
  virtual HRESULT CommonFilesDirectory(wchar_t* buffer) const;
  virtual DWORD FileAttributes(LPCWSTR path) const;
  virtual BOOL MakeDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) const;
  // CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, no sharing, attributes,
  // CREATE_ALWAYS); a file that was there already gets the attributes' access list by its handle.
  virtual HANDLE CreateLockFile(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) const;
  virtual void Wait(DWORD milliseconds) const;
  // DeleteOpenFileAndClose: renamed aside, deleted as the handle closes.
  virtual void Release(HANDLE file) const;

  static const InstallerLockCalls& System();
};

inline constexpr std::size_t kCommonFilesBufferSize = 270;

class InstallerLock : NoCopy {
 public:
  // Takes the lock, waiting for another holder as long as the interactive user wants to (every
  // kLockRetryMilliseconds); an unattended run does not wait. Raises InstallError 151 when the
  // lock file cannot be made, InstallError 152 when it is held elsewhere in an unattended run, and
  // SilentExit(152) when the interactive user declines to wait.
  explicit InstallerLock(const MessagePrompt& prompt = InstallerPrompt(),
                         SeamRef<InstallerLockCalls> calls = InstallerLockCalls::System());
  // Releases the lock: the file is deleted as its handle closes. The last error survives.
  ~InstallerLock();

  // One attempt to open the lock file. False while another installer holds it (with the question
  // and the waiting line of an interactive run).
  bool TryLock();

  const ncstring& LockFilePath() const noexcept { return m_lockFilePath; }
  std::uint32_t Attempts() const noexcept { return m_attempts; }

 private:
  MessagePrompt m_prompt;
  SeamRef<InstallerLockCalls> m_calls;
  ncstring m_lockFilePath;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::uint32_t m_attempts = 0;
};

}  // namespace kesto
