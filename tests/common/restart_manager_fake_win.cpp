/*
 * Plays a Restart Manager session from data the test sets up, and notes what the caller passed in.
 * Starting a session hands out one fixed handle, which registration and listing then insist on.
 * Listing takes scripted answers first and falls back to the configured processes once the script
 * is used up. A separate helper builds the byte block of a move query.
 */
#include "common/restart_manager_fake_win.h"

#include <algorithm>
#include <cstring>

namespace kesto::testing {

std::vector<FakeProcess> FakeRestartManager::Numbered(std::size_t count, DWORD firstId, std::u16string_view prefix) {
  std::vector<FakeProcess> result;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string name(prefix);
    name += u' ';
    for (const char c : std::to_string(i + 1)) name += static_cast<char16_t>(c);
    name += u".exe";
    // Two processes with the defaults are 4100 "Program 1.exe" and 4101 "Program 2.exe".
    result.push_back(FakeProcess{firstId + static_cast<DWORD>(i), name});
  }
  return result;
}

DWORD FakeRestartManager::StartSession(DWORD* session, DWORD flags, WCHAR* sessionKey) const {
  // Counted before the checks, so refused starts are included.
  ++starts;
  if (flags != 0 || sessionKey == nullptr) return ERROR_INVALID_PARAMETER;
  if (startResult != ERROR_SUCCESS) return startResult;
  *session = kSession;
  // The key fills the whole buffer the caller must give: 32 characters and the terminator.
  for (std::size_t i = 0; i < CCH_RM_SESSION_KEY; ++i) sessionKey[i] = static_cast<WCHAR>(L'a' + i % 26);
  sessionKey[CCH_RM_SESSION_KEY] = L'\0';
  return ERROR_SUCCESS;
}

DWORD FakeRestartManager::RegisterResources(DWORD session, UINT fileCount, LPCWSTR* files, UINT processCount,
                                            RM_UNIQUE_PROCESS* processList, UINT serviceCount,
                                            LPCWSTR* services) const {
  if (session != kSession) return ERROR_INVALID_HANDLE;
  for (UINT i = 0; i < fileCount; ++i) {
    // Files are recorded before the other arguments are checked and whatever registerResult says,
    // so a failed registration still leaves its names here.
    registeredFiles.emplace_back(reinterpret_cast<const char16_t*>(files[i]));
  }
  if (processCount != 0 || processList != nullptr || serviceCount != 0 || services != nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  return registerResult;
}

DWORD FakeRestartManager::GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* list,
                                  DWORD* reasons) const {
  if (session != kSession) return ERROR_INVALID_HANDLE;
  // The capacity must be noted now, because the branches below overwrite count.
  listCapacities.push_back(*count);
  *reasons = 0;
  if (!script.empty()) {
    const GetListAnswer answer = script.front();
    script.pop_front();
    *needed = answer.needed;
    // A scripted success sets the counts but leaves the list entries as the caller had them. With
    // needed 5 and room for 3, count stays 3.
    if (answer.result == ERROR_SUCCESS) *count = std::min<UINT>(*count, answer.needed);
    return answer.result;
  }
  *needed = static_cast<UINT>(processes.size());
  // Three processes and room for two give needed 3, count 0 and ERROR_MORE_DATA. With no
  // processes, a capacity of 0 succeeds and list is not touched.
  if (*count < processes.size()) {
    *count = 0;
    return ERROR_MORE_DATA;
  }
  for (std::size_t i = 0; i < processes.size(); ++i) {
    RM_PROCESS_INFO& entry = list[i];
    entry = RM_PROCESS_INFO{};
    entry.Process.dwProcessId = processes[i].processId;
    // The name's terminator comes from the zeroed entry. A name that reaches the full field size
    // is cut to fit and has no terminator.
    const std::size_t length = std::min<std::size_t>(processes[i].applicationName.size(), CCH_RM_MAX_APP_NAME + 1);
    std::memcpy(entry.strAppName, processes[i].applicationName.data(), length * sizeof(WCHAR));
    entry.ApplicationType = RmUnknownApp;
  }
  *count = static_cast<UINT>(processes.size());
  return ERROR_SUCCESS;
}

DWORD FakeRestartManager::EndSession(DWORD session) const {
  // Any handle is accepted and recorded, so a test can compare it with kSession.
  endedSessions.push_back(session);
  SetLastError(ERROR_INVALID_HANDLE);  // a close that changes the last error, as a real call may
  return ERROR_SUCCESS;
}

std::vector<std::uint8_t> MoveQueryBlock(DWORD error, std::u16string_view path) {
  std::vector<std::uint8_t> block(4096, 0);
  std::memcpy(block.data() + 4, &error, sizeof(error));
  // The path is copied without a terminator and relies on the zeroed block for one. At most 4088
  // bytes, or 2044 units, fit after the first 8.
  std::memcpy(block.data() + 8, path.data(), std::min<std::size_t>(path.size() * 2, block.size() - 8));
  return block;
}

}  // namespace kesto::testing
