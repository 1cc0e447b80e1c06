/*
 * Keeps two installers from working at once by holding a file under the Common Files directory
 * open without sharing. The constructor finds or makes the folder and then repeats TryLock, with a
 * pause in between, so it ends either with the lock held or with an exception. The open handle in
 * m_file is the lock, and the destructor gives it up. System calls go through InstallerLockCalls;
 * apart from the folder lookup, their failures are read from the last error, so a replacement has
 * to set it as well.
 */
#include "driver/installer_lock_win.h"

#include <aclapi.h>
#include <shlobj.h>

#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "security/security_descriptor_win.h"
#include "support/last_error_keeper_win.h"
#include "support/open_file_win.h"
#include "support/out_stream.h"
#include "support/path_forms.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// DELETE is needed to delete the file through its open handle, and WRITE_DAC to replace its access
// list in CreateLockFile.
constexpr DWORD kLockFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC;

}  // namespace

// SHGetFolderPathW is given no buffer size and may write up to MAX_PATH characters, so the buffer
// must hold that many.
HRESULT InstallerLockCalls::CommonFilesDirectory(wchar_t* buffer) const {
  return SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, buffer);
}

DWORD InstallerLockCalls::FileAttributes(LPCWSTR path) const { return GetFileAttributesW(path); }

BOOL InstallerLockCalls::MakeDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) const {
  return CreateDirectoryW(path, attributes);
}

HANDLE InstallerLockCalls::CreateLockFile(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) const {
  // Share mode 0 makes a second open fail with ERROR_SHARING_VIOLATION while the handle lives,
  // which TryLock takes as busy. CREATE_ALWAYS also accepts a file left behind and then sets
  // ERROR_ALREADY_EXISTS although it succeeds.
  const HANDLE file = CreateFileW(path, kLockFileAccess, 0, attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || GetLastError() != ERROR_ALREADY_EXISTS) return file;
  // A file left by an earlier run keeps the list it was made with; the lock works without the new
  // one, so a failure here changes nothing else.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) && present) {
    // The protected flag keeps entries of the parent folder from being inherited into the list.
    SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, dacl, nullptr);
  }
  // The security calls may have changed the last error, so the value CreateFileW left is put back.
  SetLastError(ERROR_ALREADY_EXISTS);
  return file;
}

void InstallerLockCalls::Wait(DWORD milliseconds) const { Sleep(milliseconds); }

void InstallerLockCalls::Release(HANDLE file) const { DeleteOpenFileAndClose(file); }

const InstallerLockCalls& InstallerLockCalls::System() {
  static const InstallerLockCalls calls;
  return calls;
}

InstallerLock::InstallerLock(const MessagePrompt& prompt, SeamRef<InstallerLockCalls> calls)
    : m_prompt(prompt), m_calls(calls) {
  wchar_t commonFiles[kCommonFilesBufferSize] = {};
  const HRESULT result = m_calls->CommonFilesDirectory(commonFiles);
  if (FAILED(result)) {
    // The low 16 bits of an HRESULT made from a Windows error are that error: 0x80070005 gives 5,
    // access denied.
    throw InstallError(ncstring(u"Failed to locate the \"Common Files\" directory.\n") +
                           WinApiError(static_cast<std::uint32_t>(result) & 0xFFFF, u"SHGetFolderPath()").Description(),
                       exit_code::kLockFileFailed);
  }
  commonFiles[kCommonFilesBufferSize - 1] = L'\0';
  const ncstring directory = JoinPath(FromWinText(commonFiles), kMakerFolderName);

  const DWORD attributes = m_calls->FileAttributes(WinText(directory));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // Administrators and LocalSystem may do anything in the folder, other users only read it.
    const std::unique_ptr<SecurityDescriptor> security = MakerFolderSecurity();
    SECURITY_ATTRIBUTES securityAttributes = security->Attributes();
    if (!m_calls->MakeDirectory(WinText(directory), &securityAttributes)) {
      // Read before the message is built, since that work could change the last error.
      const DWORD error = GetLastError();
      // Another process may have made the folder since the attributes were read, and then it can
      // be used just the same.
      if (error != ERROR_ALREADY_EXISTS) {
        throw InstallError(ncstring(u"Failed to create directory \"") + directory + u"\"\n" +
                               WinApiError(error, u"CreateDirectory()").Description(),
                           exit_code::kLockFileFailed);
      }
    }
  }
  m_lockFilePath = JoinPath(directory, kLockFileName);

  while (!TryLock()) m_calls->Wait(kLockRetryMilliseconds);
}

InstallerLock::~InstallerLock() {
  if (m_file == INVALID_HANDLE_VALUE) return;
  LastErrorKeeper keep;
  m_calls->Release(m_file);
}

// Makes one attempt and returns false only when the caller should wait and try again. A busy file
// on attempt 1 passes without a word, on attempt 2 the user is asked, and from attempt 3 on each
// failure adds a dot. Success on attempt 1 or 2 therefore has no waiting line to end.
bool InstallerLock::TryLock() {
  ++m_attempts;
  // SECURITY_ATTRIBUTES holds only a pointer to the descriptor, so the object behind it has to
  // outlive the call.
  const std::unique_ptr<SecurityDescriptor> security = AdministratorsOnlySecurity();
  SECURITY_ATTRIBUTES attributes = security->Attributes();
  const HANDLE file = m_calls->CreateLockFile(WinText(m_lockFilePath), &attributes);
  if (file != INVALID_HANDLE_VALUE) {
    m_file = file;
    // Ends the waiting line.
    if (m_attempts > 2) StdOut().EndLine();
    return true;
  }
  const DWORD error = GetLastError();
  // Only a sharing violation means that somebody holds the file; waiting would not cure other
  // errors, so they end the run.
  if (error != ERROR_SHARING_VIOLATION) {
    throw InstallError(ncstring(u"Failed to create lock file \"") + m_lockFilePath + u"\":\n" +
                           WinApiError(error).Description(),
                       exit_code::kLockFileFailed);
  }
  // An unattended run fails on its first attempt, as there is nobody to ask about waiting.
  if (!InstallerState::Get().m_interactive) {
    throw InstallError(ncstring(u"Another installation of Halvern software is currently in progress."),
                       exit_code::kAnotherInstallerRunning);
  }
  if (m_attempts == 2) {
    const int answer = m_prompt(kMbYesNo | kMbIconWarning,
                                u"The installer cannot run while another Halvern installation is in progress.\nDo "
                                u"you wish to wait until the other installation completes?");
    // The user has just been told the reason, so the run ends with the same exit code but no
    // further message.
    if (answer != kIdYes) throw SilentExit{exit_code::kAnotherInstallerRunning};
    StdOut().Write(u"Waiting for another Halvern installation to complete.");
  } else if (m_attempts > 2) {
    StdOut().Write(u".");
  }
  return false;
}

}  // namespace kesto
