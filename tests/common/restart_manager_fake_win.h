#pragma once

// A Restart Manager that reports the processes the test names (Wine's own reports none), records
// the calls it receives, and fails the calls the test makes fail. Without a script, RmGetList
// answers as Windows does: ERROR_MORE_DATA with the number needed while the caller's list is too
// short, the processes otherwise.

#include <windows.h>
#include <restartmanager.h>

#include <deque>
#include <string>
#include <vector>

#include "support/nc_string.h"
#include "upgrade/restart_manager_win.h"

namespace kesto::testing {

struct FakeProcess {
  DWORD processId = 0;
  std::u16string applicationName;
};

class FakeRestartManager : public RestartManagerCalls {
 public:
  // The processes numbered from firstId, named "<prefix> <n>.exe".
  static std::vector<FakeProcess> Numbered(std::size_t count, DWORD firstId = 4100,
                                           std::u16string_view prefix = u"Program");

  bool available = true;
  DWORD startResult = ERROR_SUCCESS;
  DWORD registerResult = ERROR_SUCCESS;
  std::vector<FakeProcess> processes;
  // Answers of RmGetList, one per call while any are left: the result and the number needed.
  struct GetListAnswer {
    DWORD result;
    UINT needed;
  };
  mutable std::deque<GetListAnswer> script;

  // What the calls received.
  mutable int starts = 0;
  mutable std::vector<DWORD> endedSessions;
  mutable std::vector<std::u16string> registeredFiles;
  mutable std::vector<UINT> listCapacities;  // the count given to each RmGetList
  static constexpr DWORD kSession = 0x51;

  bool Available() const override { return available; }
  DWORD StartSession(DWORD* session, DWORD flags, WCHAR* sessionKey) const override;
  DWORD RegisterResources(DWORD session, UINT fileCount, LPCWSTR* files, UINT processCount,
                          RM_UNIQUE_PROCESS* processList, UINT serviceCount, LPCWSTR* services) const override;
  DWORD GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* list, DWORD* reasons) const override;
  DWORD EndSession(DWORD session) const override;
};

// A query block as the uninstaller writes it: the error at offset 4, the path from offset 8.
std::vector<std::uint8_t> MoveQueryBlock(DWORD error, std::u16string_view path);

}  // namespace kesto::testing
