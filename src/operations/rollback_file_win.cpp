#include "operations/rollback_file_win.h"

#include <windows.h>

#include "support/delete_on_reboot_win.h"
#include "support/exceptions.h"
#include "support/out_stream.h"

namespace kesto {
namespace {

void RemoveOrSchedule(std::u16string_view path, const ZARoz::SafeModifyCalls& calls) {
  OutStream& out = StdOut();
  const ncstring file(path);
  out.Write(u"Rollback: Removing previously created file \"");
  out.Write(file.view());
  out.WriteLine(u"\"");
  if (DeleteFileW(reinterpret_cast<const wchar_t*>(file.c_str()))) return;
  const DWORD error = GetLastError();
  out.Write(u"Rollback: Removing file failed: ");
  out.WriteLine(WinApiError(error, u"DeleteFile()").Description());
  out.WriteLine(u"Rollback: Scheduling file deletion on reboot");
  ZARoz::ScheduleDeleteOnReboot(file.view(), calls);
}

}  // namespace

void RollBackCreatedFile(std::u16string_view path, const ZARoz::SafeModifyCalls& calls) noexcept {
  try {
    RemoveOrSchedule(path, calls);
  } catch (...) {
    // Rollback runs in destructors, often while an exception unwinds: nothing may leave it.
  }
}

}  // namespace kesto
