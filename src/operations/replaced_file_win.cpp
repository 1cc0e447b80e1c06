#include "operations/replaced_file_win.h"

#include "support/delete_on_reboot_win.h"
#include "support/exceptions.h"
#include "support/file_objects_win.h"
#include "support/out_stream.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Whether CreateFileW(CREATE_ALWAYS) would overwrite the file: 0, or the error it would fail with.
DWORD OverwriteRefusal(const ncstring& path, DWORD newAttributes) {
  const DWORD existing = GetFileAttributesW(WinText(path));
  // CREATE_ALWAYS refuses a hidden or system file unless the new attributes keep those bits.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & kHiddenOrSystem & ~newAttributes) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  const UniqueFileHandle file(CreateFileW(WinText(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          newAttributes, nullptr));
  if (!file) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

std::optional<ReplacedFile> ReplacedFile::MoveAside(std::u16string_view path, DWORD newAttributes,
                                                    bool redirectionOff, const FileWriteCalls& calls,
                                                    FileCallFailure& failure) {
  ZARoz::Wow64RedirectionOff redirection(redirectionOff, calls);
  ncstring target(path);
  if (const DWORD refusal = OverwriteRefusal(target, newAttributes); refusal != ERROR_SUCCESS) {
    failure = FileCallFailure{refusal, u"CreateFile()"};
    return std::nullopt;
  }
  ncstring backup;
  ZARoz::CFileMove move(target.view(), kReplacedFileSuffix, backup);
  if (move.Failed()) {
    failure = FileCallFailure{move.ErrorCode(), u"MoveFileW()"};
    return std::nullopt;
  }
  return ReplacedFile(std::move(target), std::move(backup), redirectionOff);
}

void ReplacedFile::PutBack(bool newFileRemoved, const FileWriteCalls& calls) noexcept {
  try {
    OutStream& out = StdOut();
    out.Write(u"Rollback: Restoring replaced file \"");
    out.Write(m_path.view());
    out.WriteLine(u"\"");
    ZARoz::Wow64RedirectionOff redirection(m_redirectionOff, calls);
    // A new file that is only scheduled for deletion still holds the path: the old one follows it
    // at the next restart, never before (the deletion would then take it).
    if (newFileRemoved) {
      if (calls.RenameFile(WinText(m_backup), WinText(m_path), 0)) return;
      const DWORD error = GetLastError();  // before the console write can change it
      out.Write(u"Rollback: Restoring file failed: ");
      out.WriteLine(WinApiError(error, u"MoveFileExW()").Description());
    }
    out.WriteLine(u"Rollback: Scheduling file restore on reboot");
    // Carried out after the deletion of the new file, which stands before it in the list.
    calls.RenameFile(WinText(m_backup), WinText(m_path), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
  } catch (...) {
    // Rollback runs in destructors, often while an exception unwinds: nothing may leave it.
  }
}

bool ReplacedFile::MoveBackNow(const FileWriteCalls& calls) noexcept {
  ZARoz::Wow64RedirectionOff redirection(m_redirectionOff, calls);
  return calls.RenameFile(WinText(m_backup), WinText(m_path), 0) != FALSE;
}

void ReplacedFile::Discard(const FileWriteCalls& calls) noexcept {
  try {
    {
      ZARoz::Wow64RedirectionOff redirection(m_redirectionOff, calls);
      const DWORD attributes = GetFileAttributesW(WinText(m_backup));
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(WinText(m_backup), attributes & ~FILE_ATTRIBUTE_READONLY);
      }
      if (calls.RemoveFile(WinText(m_backup))) return;
    }
    OutStream& out = StdOut();
    out.Write(u"Scheduling deletion of replaced file \"");
    out.Write(m_backup.view());
    out.WriteLine(u"\" on reboot");
    ncstring refusal;
    if (!ZARoz::ScheduleDeleteOnReboot(m_backup.view(), calls, &refusal) && !refusal.empty()) out.WriteLine(refusal);
  } catch (...) {
    // The commit has nothing to report a failure to.
  }
}

}  // namespace kesto
