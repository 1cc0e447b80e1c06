/*
 * Switches privileges of the process token on and off, counting holders so that one user does not
 * switch a privilege off under another. An Acquire that finds the privilege not yet enabled opens
 * the token, has Examine look it up the first time, and enables it through Adjust; while it is
 * enabled, Acquire only raises the count, and the Release that brings the count to zero disables
 * it. State, count and failure details live in one object per privilege, guarded by a mutex common
 * to them all. ProcessPrivilegeHolder ties one hold to a scope.
 */
#include "security/process_privilege_win.h"

#include <mutex>

#include "security/token_win.h"
#include "support/datavect.h"
#include "support/ensure.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

std::recursive_mutex& PrivilegeLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The token with TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY; an invalid holder when it cannot be opened.
UniqueHandle OpenAdjustableToken() {
  UniqueHandle token;
  // A failed call's output is not a handle: forgotten, never closed.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put())) {
    static_cast<void>(token.Release());
  }
  return token;
}

// AdjustTokenPrivileges for one privilege. A call that returns success without assigning it
// (ERROR_NOT_ALL_ASSIGNED) counts as a failure.
bool Adjust(HANDLE token, const LUID& luid, DWORD attributes) {
  TOKEN_PRIVILEGES change{};
  change.PrivilegeCount = 1;
  change.Privileges[0].Luid = luid;
  change.Privileges[0].Attributes = attributes;
  if (!AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr)) return false;
  // A successful AdjustTokenPrivileges sets the last error as well, so an older value cannot be
  // mistaken for its answer; no other call may come between the two.
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

}  // namespace

// Runs under Acquire's lock and only while the state is kNotExamined, so a failure found here is
// kept for the object's life and the token is not searched again. It also fills m_luid, which
// Adjust needs: a privilege's LUID is assigned by the running system and has to be looked up by
// name.
void ProcessPrivilege::Examine(HANDLE token) {
  if (!LookupPrivilegeValueW(nullptr, WinText(m_name), &m_luid)) {
    m_state = kFailed;
    m_failedCall = u"LookupPrivilegeValue()";
    m_error = GetLastError();
    return;
  }
  datavect<std::uint8_t> buffer;
  if (!TryReadTokenInformation(token, TokenPrivileges, buffer) || buffer.empty()) {
    m_state = kFailed;
    m_failedCall = u"GetTokenInformation()";
    m_error = GetLastError();
    return;
  }
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
    if (entry.Luid.LowPart != m_luid.LowPart || entry.Luid.HighPart != m_luid.HighPart) continue;
    // A removed privilege can no longer be enabled, so it ends the search and is reported like one
    // missing from the list.
    if (entry.Attributes & SE_PRIVILEGE_REMOVED) break;
    m_state = (entry.Attributes & SE_PRIVILEGE_ENABLED) ? kEnabled : kDisabled;
    return;
  }
  m_state = kFailed;
  m_failedCall = u"";
  m_error = ERROR_PRIVILEGE_NOT_HELD;
}

bool ProcessPrivilege::Acquire() {
  std::lock_guard<std::recursive_mutex> lock(PrivilegeLock());
  if (m_state == kEnabled) {
    ++m_holds;
    return true;
  }
  const UniqueHandle token = OpenAdjustableToken();
  if (token.Get() == nullptr) return false;
  if (m_state == kNotExamined) Examine(token.Get());
  // A remembered failure sets its error again, since the caller reads the reason from the thread's
  // last error: 1314 comes back on each later attempt, not just the first. A failed Adjust below
  // leaves the state alone, so the next Acquire tries again.
  if (m_state == kFailed) {
    SetLastError(m_error);
    return false;
  }
  if (!Adjust(token.Get(), m_luid, SE_PRIVILEGE_ENABLED)) return false;
  m_state = kEnabled;
  m_holds = 1;
  return true;
}

void ProcessPrivilege::Release() {
  std::lock_guard<std::recursive_mutex> lock(PrivilegeLock());
  KESTO_ENSURE(m_holds > 0);
  // After two Acquires the count is 2: the first Release leaves 1 and returns, the second reaches
  // 0 and goes on to disable. Releasing at 0 would wrap the unsigned count, hence the check above.
  if (--m_holds != 0) return;
  const UniqueHandle token = OpenAdjustableToken();
  if (token.Get() == nullptr) return;
  // Attributes of 0 disable the privilege but keep it in the token, so it can be enabled again. If
  // the token cannot be opened or adjusted, the state stays kEnabled with no holds, and the next
  // Acquire just counts from 0 to 1.
  if (Adjust(token.Get(), m_luid, 0)) m_state = kDisabled;
}

ProcessPrivilege::State ProcessPrivilege::GetState() const {
  std::lock_guard<std::recursive_mutex> lock(PrivilegeLock());
  return m_state;
}

std::uint32_t ProcessPrivilege::HoldCount() const {
  std::lock_guard<std::recursive_mutex> lock(PrivilegeLock());
  return m_holds;
}

ncstring ProcessPrivilege::FailedCall() const {
  std::lock_guard<std::recursive_mutex> lock(PrivilegeLock());
  return ncstring(m_failedCall);
}

DWORD ProcessPrivilege::FailedError() const {
  std::lock_guard<std::recursive_mutex> lock(PrivilegeLock());
  return m_error;
}

namespace {

ProcessPrivilege g_security(u"SeSecurityPrivilege");
ProcessPrivilege g_backup(u"SeBackupPrivilege");
ProcessPrivilege g_restore(u"SeRestorePrivilege");
ProcessPrivilege g_takeOwnership(u"SeTakeOwnershipPrivilege");
ProcessPrivilege g_tcb(u"SeTcbPrivilege");
ProcessPrivilege g_shutdown(u"SeShutdownPrivilege");
ProcessPrivilege g_debug(u"SeDebugPrivilege");
ProcessPrivilege g_createGlobal(u"SeCreateGlobalPrivilege");
ProcessPrivilege g_createSymbolicLink(u"SeCreateSymbolicLinkPrivilege");

}  // namespace

// Callers must share these objects: a second ProcessPrivilege for the same name would keep its own
// count, and its last Release would disable the privilege while others still hold it.
ProcessPrivilege& SeSecurityPrivilege() { return g_security; }
ProcessPrivilege& SeBackupPrivilege() { return g_backup; }
ProcessPrivilege& SeRestorePrivilege() { return g_restore; }
ProcessPrivilege& SeTakeOwnershipPrivilege() { return g_takeOwnership; }
ProcessPrivilege& SeTcbPrivilege() { return g_tcb; }
ProcessPrivilege& SeShutdownPrivilege() { return g_shutdown; }
ProcessPrivilege& SeDebugPrivilege() { return g_debug; }
ProcessPrivilege& SeCreateGlobalPrivilege() { return g_createGlobal; }
ProcessPrivilege& SeCreateSymbolicLinkPrivilege() { return g_createSymbolicLink; }

ProcessPrivilegeHolder::~ProcessPrivilegeHolder() {
  if (m_held) m_privilege.Release();
}

bool ProcessPrivilegeHolder::Enable() {
  // Repeated calls do not stack holds, which matches the single Release in the destructor; after a
  // failure m_held stays false, so a later call tries again.
  if (!m_held) m_held = m_privilege.Acquire();
  return m_held;
}

}  // namespace kesto
