/*
 * Deletes a file the installation created or, when that fails, asks for its deletion at the next
 * restart, reporting each step on the console. RollBackCreatedFile wraps RemoveOrSchedule and
 * turns an exception into false. Both work through a FileWriteCalls object, whose default methods
 * call Windows directly and can be overridden.
 */
#include "operations/rollback_file_win.h"

#include <windows.h>

#include "support/exceptions.h"
#include "support/out_stream.h"
#include "support/seam_ref.h"
#include "support/win_text_win.h"
#include "support/wow64_redirection_win.h"

namespace kesto {
namespace {

class SystemFileWriteCalls final : public FileWriteCalls {};

bool RemoveOrSchedule(std::u16string_view path, const FileWriteCalls& calls, bool redirectionOff) {
  OutStream& out = StdOut();
  const ncstring file(path);
  out.Write(u"Rollback: Removing previously created file \"");
  out.Write(file.view());
  out.WriteLine(u"\"");
  DWORD error = ERROR_SUCCESS;
  {
    ZARoz::Wow64RedirectionOff redirection(redirectionOff, calls);
    if (calls.RemoveFile(WinText(file))) return true;
    // Read before the redirection object is destroyed and the console is written, since either
    // could replace the thread's last error.
    error = GetLastError();
  }
  out.Write(u"Rollback: Removing file failed: ");
  out.WriteLine(WinApiError(error, u"DeleteFile()").Description());
  out.WriteLine(u"Rollback: Scheduling file deletion on reboot");
  ncstring refusal;
  // A refusal is printed only when it came with a text. The result is false either way, because
  // the deletion did not succeed now.
  if (!ZARoz::ScheduleDeleteOnReboot(file.view(), calls, &refusal) && !refusal.empty()) out.WriteLine(refusal);
  return false;
}

}  // namespace

BOOL FileWriteCalls::RemoveFile(LPCWSTR path) const { return DeleteFileW(path); }

BOOL FileWriteCalls::RenameFile(LPCWSTR from, LPCWSTR to, DWORD flags) const { return MoveFileExW(from, to, flags); }

const FileWriteCalls& FileWriteCalls::System() {
  static const SystemFileWriteCalls calls;
  return calls;
}

std::shared_ptr<const FileWriteCalls> FileWriteCalls::Shared() {
  return ProcessWideSeam(System());
}

bool RollBackCreatedFile(std::u16string_view path, const FileWriteCalls& calls, bool redirectionOff) noexcept {
  try {
    return RemoveOrSchedule(path, calls, redirectionOff);
  } catch (...) {
    // Rollback runs in destructors, often while an exception unwinds: nothing may leave it.
    return false;
  }
}

}  // namespace kesto
