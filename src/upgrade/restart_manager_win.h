#pragma once

// The processes that Windows' Restart Manager reports as using a file.

#include <windows.h>
#include <restartmanager.h>

#include "support/datavect.h"
#include "support/nc_err.h"
#include "support/nc_string.h"

namespace kesto {

static_assert(sizeof(RM_PROCESS_INFO) == 668, "the Restart Manager's process record");

// The Restart Manager functions of "RstrtMgr.dll", which the process-wide loader loads on first use
// (only on Windows 6.0 and later). Tests replace them: Wine's Restart Manager reports no process.
class RestartManagerCalls {
 public:
  virtual ~RestartManagerCalls() = default;

  // True when the library and its four functions can be had.
  virtual bool Available() const;
  virtual DWORD StartSession(DWORD* session, DWORD flags, WCHAR* sessionKey) const;
  virtual DWORD RegisterResources(DWORD session, UINT fileCount, LPCWSTR* files, UINT processCount,
                                  RM_UNIQUE_PROCESS* processes, UINT serviceCount, LPCWSTR* services) const;
  virtual DWORD GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* list, DWORD* reasons) const;
  virtual DWORD EndSession(DWORD session) const;

  static const RestartManagerCalls& System();
};

// The processes using the file. On success the list holds them and the error record has code 0;
// on failure the list is empty and the record holds the error and where it happened
// ("TryGetRestartManagerProcessInfoForFile, line 23: RmStartSession", ...; 120 when the Restart
// Manager is not available). The thread's last error is the record's code either way.
bool TryGetRestartManagerProcessInfoForFile(const ncstring& path, datavect<RM_PROCESS_INFO>& processes, NcErr& error,
                                            const RestartManagerCalls& calls = RestartManagerCalls::System());

}  // namespace kesto
