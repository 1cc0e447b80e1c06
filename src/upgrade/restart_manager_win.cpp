/*
 * Asks Windows' Restart Manager which processes use one file, through functions looked up in a
 * library that is loaded at run time. Each wrapper turns a missing function into
 * ERROR_CALL_NOT_IMPLEMENTED, so callers see an absent library as just another failed call. The
 * query keeps a fixed order: start a session, register the file, read the list into a growing
 * buffer. The session's owner ends it on each way out once it has started. The caller gets either
 * the list with code 0 or an empty list with the error and its place.
 */
#include "upgrade/restart_manager_win.h"

#include <new>

#include "support/dll_loader_win.h"
#include "support/last_error_keeper_win.h"
#include "support/nc_err_win.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

class SystemRestartManagerCalls final : public RestartManagerCalls {};

// The process's loader of "RstrtMgr.dll"; null before Windows 6.0 or when it cannot be created.
ZARoz::RstrtMgrDll* Library() noexcept {
  // Declared before the try so that it spans both the load and the handler, either of which may
  // touch the thread's last error.
  LastErrorKeeper keep;
  try {
    return ZARoz::DelayLoadRstrtMgrDll::Get().dll;
  } catch (...) {
    // The function is noexcept, so an exception leaving it would end the process; null is reported
    // as an unavailable library instead.
    return nullptr;
  }
}

// A function of the library, or null.
template <class Entry>
auto Function(Entry ZARoz::RstrtMgrDll::*entry) noexcept {
  LastErrorKeeper keep;
  ZARoz::RstrtMgrDll* library = Library();
  using Result = decltype((library->*entry).TryGet());
  // Result{} has the entry's own pointer type, so callers can compare either outcome with nullptr.
  return library != nullptr ? (library->*entry).TryGet() : Result{};
}

// A Restart Manager session, ended once through the calls it was started with.
struct RmSessionTraits {
  using Value = DWORD;
  // A session handle is a plain number and 0 can be a real one, so all ones stands for "no
  // session".
  static Value Invalid() noexcept { return 0xFFFFFFFF; }
};
using UniqueRmSession =
    UniqueAny<CallsCloser<RmSessionTraits, RestartManagerCalls, &RestartManagerCalls::EndSession>>;

// 20 records of 668 bytes, 13,360 bytes in all; a file used by more processes costs another round
// with a larger buffer.
constexpr UINT kFirstCapacity = 20;
// A list of more bytes than 32 bits count is not asked for: no allocation of that size succeeds.
constexpr std::size_t kMaxListBytes = 0xFFFFFFFF;

}  // namespace

bool RestartManagerCalls::Available() const {
  return Function(&ZARoz::RstrtMgrDll::RmStartSession) != nullptr &&
         Function(&ZARoz::RstrtMgrDll::RmRegisterResources) != nullptr &&
         Function(&ZARoz::RstrtMgrDll::RmGetList) != nullptr && Function(&ZARoz::RstrtMgrDll::RmEndSession) != nullptr;
}

DWORD RestartManagerCalls::StartSession(DWORD* session, DWORD flags, WCHAR* sessionKey) const {
  const auto start = Function(&ZARoz::RstrtMgrDll::RmStartSession);
  return start != nullptr ? start(session, flags, sessionKey) : ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD RestartManagerCalls::RegisterResources(DWORD session, UINT fileCount, LPCWSTR* files, UINT processCount,
                                             RM_UNIQUE_PROCESS* processes, UINT serviceCount,
                                             LPCWSTR* services) const {
  const auto registerResources = Function(&ZARoz::RstrtMgrDll::RmRegisterResources);
  return registerResources != nullptr
             ? registerResources(session, fileCount, files, processCount, processes, serviceCount, services)
             : ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD RestartManagerCalls::GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO* list,
                                   DWORD* reasons) const {
  const auto getList = Function(&ZARoz::RstrtMgrDll::RmGetList);
  return getList != nullptr ? getList(session, needed, count, list, reasons) : ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD RestartManagerCalls::EndSession(DWORD session) const {
  const auto end = Function(&ZARoz::RstrtMgrDll::RmEndSession);
  return end != nullptr ? end(session) : ERROR_CALL_NOT_IMPLEMENTED;
}

const RestartManagerCalls& RestartManagerCalls::System() {
  static const SystemRestartManagerCalls calls;
  return calls;
}

bool TryGetRestartManagerProcessInfoForFile(const ncstring& path, datavect<RM_PROCESS_INFO>& processes, NcErr& error,
                                            const RestartManagerCalls& calls) {
  processes.clear();
  error = NcErr{};
  // A code of 0 would read as success in the record, so it is replaced before it is stored.
  const auto fail = [&](std::uint32_t code, const char16_t* location) {
    processes.clear();
    SetNcErr(error, kErrorKindWindows, code != 0 ? code : kErrorFunctionFailed, location);
    return false;
  };

  if (!calls.Available()) return fail(ERROR_CALL_NOT_IMPLEMENTED, u"TryGetRestartManagerProcessInfoForFile");

  // Built empty and given the number only after the start succeeded, so a failed start ends no
  // session.
  UniqueRmSession session{UniqueRmSession::TraitsType(calls)};
  // CCH_RM_SESSION_KEY does not count the terminating 0, hence one more.
  WCHAR sessionKey[CCH_RM_SESSION_KEY + 1] = {};
  DWORD started = 0;
  if (const DWORD result = calls.StartSession(&started, 0, sessionKey); result != ERROR_SUCCESS) {
    return fail(result, u"TryGetRestartManagerProcessInfoForFile, line 23: RmStartSession");
  }
  session.Reset(started);

  LPCWSTR files[] = {WinText(path)};
  if (const DWORD result = calls.RegisterResources(session.Get(), 1, files, 0, nullptr, 0, nullptr);
      result != ERROR_SUCCESS) {
    return fail(result, u"TryGetRestartManagerProcessInfoForFile, line 35: RmRegisterResources");
  }

  constexpr const char16_t* kGetListPlace = u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList";
  datavect<RM_PROCESS_INFO> list;
  UINT capacity = kFirstCapacity;
  for (;;) {
    // With 668-byte records the largest capacity that passes is 6,429,591.
    if (capacity > kMaxListBytes / sizeof(RM_PROCESS_INFO)) return fail(ERROR_NOT_ENOUGH_MEMORY, kGetListPlace);
    try {
      list.clear();
      list.resize(capacity);
    } catch (const std::bad_alloc&) {
      return fail(ERROR_NOT_ENOUGH_MEMORY, kGetListPlace);
    }
    UINT needed = 0;
    UINT count = capacity;
    DWORD reasons = 0;
    const DWORD result = calls.GetList(session.Get(), &needed, &count, list.data(), &reasons);
    if (result == ERROR_SUCCESS) {
      // The count came back from the call; taking the smaller number keeps resize from adding
      // empty records should it exceed the buffer.
      list.resize(count < list.size() ? count : list.size());
      break;
    }
    // A retry needs a demand larger than the current buffer. That makes the capacity grow in every
    // round, so the loop cannot go on for ever.
    if (result != ERROR_MORE_DATA || needed <= list.size()) return fail(result, kGetListPlace);
    // Twice the demand leaves room for processes that start between two calls: 25 needed gives 50.
    // Above 0x7FFFFFFF the doubling would wrap, so the largest value is taken, which the size
    // check at the top of the loop refuses.
    capacity = needed > 0x7FFFFFFF ? 0xFFFFFFFF : 2 * needed;
  }
  processes = std::move(list);
  SetNcErr(error, kErrorKindWindows, 0, u"TryGetRestartManagerProcessInfoForFile");
  return true;
}

}  // namespace kesto
