#pragma once

// CHandle: a kernel handle shared between copies. Copies share one heap-allocated reference count,
// changed atomically; the handle is closed once, when the last holder lets go, and only when it is
// owned and neither 0 nor INVALID_HANDLE_VALUE.

#include <windows.h>

#include <atomic>

#include "support/call_object.h"

namespace ZARoz {

class CHandle : public CWinApiBase<true> {
 public:
  // An empty holder (INVALID_HANDLE_VALUE), owning.
  CHandle();
  // Takes the handle; a borrowed handle (owns = false) is never closed by its holders.
  explicit CHandle(HANDLE handle, bool owns = true);
  CHandle(const CHandle& other) noexcept;
  CHandle& operator=(const CHandle& other) noexcept;
  ~CHandle() override;

  HANDLE Get() const noexcept { return m_handle; }
  bool Owns() const noexcept { return m_owns; }
  // Neither 0 nor INVALID_HANDLE_VALUE.
  bool IsValid() const noexcept { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  // How many holders share the handle.
  long UseCount() const noexcept { return m_count->load(); }

  // Lets go of the shared handle (closing it when this was the last holder) and takes a new one,
  // with a count of its own.
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE, bool owns = true);

 protected:
  // For wrappers that obtain the handle in their constructor.
  void SetHandle(HANDLE handle, bool owns = true) { Reset(handle, owns); }

 private:
  void Release() noexcept;

  HANDLE m_handle = INVALID_HANDLE_VALUE;
  bool m_owns = true;
  std::atomic<long>* m_count;
};

}  // namespace ZARoz
