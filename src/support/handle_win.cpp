/*
 * Shares one kernel handle between copies by means of a heap-allocated atomic count. Copying
 * raises the count, and destruction, assignment and Reset give a share back through Release, where
 * the last one closes an owned handle. The count guards the shared handle, not concurrent changes
 * to a single holder.
 */
#include "support/handle_win.h"

#include "support/last_error_keeper_win.h"

namespace ZARoz {

CHandle::CHandle() : m_count(new std::atomic<long>(1)) {}

CHandle::CHandle(HANDLE handle, bool owns) : m_handle(handle), m_owns(owns), m_count(nullptr) {
  try {
    m_count = new std::atomic<long>(1);
  } catch (...) {
    // The handle was handed over: do not leak it.
    if (owns && handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      kesto::LastErrorKeeper keep;
      CloseHandle(handle);
    }
    throw;
  }
}

CHandle::CHandle(const CHandle& other) noexcept
    : CWinApiBase<true>(other), m_handle(other.m_handle), m_owns(other.m_owns), m_count(other.m_count) {
  m_count->fetch_add(1);
}

CHandle& CHandle::operator=(const CHandle& other) noexcept {
  if (m_count != other.m_count) {
    // The new share is counted before the old one is dropped. Equal counts, self-assignment
    // included, mean the handle is already shared.
    other.m_count->fetch_add(1);
    Release();
    m_handle = other.m_handle;
    m_owns = other.m_owns;
    m_count = other.m_count;
  }
  CWinApiBase<true>::operator=(other);
  return *this;
}

CHandle::~CHandle() { Release(); }

void CHandle::Reset(HANDLE handle, bool owns) {
  CHandle fresh(handle, owns);  // closes the handle itself when its count cannot be allocated
  Release();
  m_handle = fresh.m_handle;
  m_owns = fresh.m_owns;
  m_count = fresh.m_count;
  // This object has taken over the count of 1; with a null count the temporary's destructor leaves
  // the handle open.
  fresh.m_count = nullptr;
}

void CHandle::Release() noexcept {
  if (m_count == nullptr) return;
  // fetch_sub returns the previous value, so 1 identifies the last holder.
  if (m_count->fetch_sub(1) == 1) {
    if (m_owns && m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
      kesto::LastErrorKeeper keep;
      CloseHandle(m_handle);
    }
    delete m_count;
  }
  m_count = nullptr;
  m_handle = INVALID_HANDLE_VALUE;
}

}  // namespace ZARoz
