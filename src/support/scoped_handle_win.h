#pragma once

// Move-only holders of Windows handles, one type per kind of handle and its invalid value. A
// holder closes its value exactly once (when it is destroyed, reset or assigned to), never a
// value it has handed over (Release) or lost to a move, and keeps the thread's last-error value
// across the close. CHandle (handle_win.h) stays the holder for kernel handles that several owners
// share.
//
// A holder is UniqueAny<Traits>. Traits name the value type, its invalid value and how it is
// closed:
//
//   struct Traits {
//     using Value = ...;
//     static Value Invalid() noexcept;
//     void Close(Value value) const noexcept;
//   };
//
// The holder keeps its own copy of the traits object, so a close may go through a test seam
// (CallsCloser below): the traits carry a pointer to the calls object, and the holder never keeps a
// reference to a traits object that could go away before it.

#include <windows.h>

#include <utility>

#include "support/last_error_keeper_win.h"

namespace kesto {

template <class Traits>
class UniqueAny {
 public:
  using Value = typename Traits::Value;
  using TraitsType = Traits;

  // An invalid holder.
  UniqueAny() noexcept : m_value(Traits::Invalid()) {}
  // Owns the value (which may be the invalid one).
  explicit UniqueAny(Value value) noexcept : m_value(value) {}
  // Owns the value and closes it through the given traits (a closer held by value).
  UniqueAny(Value value, const Traits& traits) noexcept : m_traits(traits), m_value(value) {}
  // An invalid holder that will close through the given traits.
  explicit UniqueAny(const Traits& traits) noexcept : m_traits(traits), m_value(Traits::Invalid()) {}

  UniqueAny(UniqueAny&& other) noexcept : m_traits(other.m_traits), m_value(other.Release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) {
      Reset();
      m_traits = other.m_traits;
      m_value = other.Release();
    }
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;

  ~UniqueAny() { Reset(); }

  Value Get() const noexcept { return m_value; }
  bool IsValid() const noexcept { return m_value != Traits::Invalid(); }
  explicit operator bool() const noexcept { return IsValid(); }

  // Hands the value over to the caller, who closes it from now on; the holder is invalid.
  [[nodiscard]] Value Release() noexcept { return std::exchange(m_value, Traits::Invalid()); }

  // Closes the value held (if any) and takes the new one.
  void Reset(Value value = Traits::Invalid()) noexcept {
    const Value old = std::exchange(m_value, value);
    if (old != Traits::Invalid()) {
      LastErrorKeeper keep;
      m_traits.Close(old);
    }
  }

  // For calls that fill a handle through an out-parameter: closes the value held and returns the
  // address of the (now invalid) value.
  Value* Put() noexcept {
    Reset();
    return &m_value;
  }

  const Traits& GetTraits() const noexcept { return m_traits; }

 private:
  Traits m_traits{};
  Value m_value;
};

// Kernel handles whose failure value is 0 (events, mutexes, tokens, processes, threads).
struct KernelHandleTraits {
  using Value = HANDLE;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::CloseHandle(value); }
};

// Handles whose failure value is INVALID_HANDLE_VALUE (CreateFile and the like).
struct FileHandleTraits {
  using Value = HANDLE;
  static Value Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  void Close(Value value) const noexcept { ::CloseHandle(value); }
};

struct KeyTraits {
  using Value = HKEY;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::RegCloseKey(value); }
};

// Memory of LocalAlloc (and of the system functions that hand out such memory: FormatMessage,
// SetEntriesInAcl, ...), held as the pointer type the caller uses.
template <class Pointer = HLOCAL>
struct LocalTraits {
  using Value = Pointer;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::LocalFree(reinterpret_cast<HLOCAL>(value)); }
};

struct GlobalTraits {
  using Value = HGLOBAL;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::GlobalFree(value); }
};

// Search handles of FindFirstFile.
struct FindHandleTraits {
  using Value = HANDLE;
  static Value Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  void Close(Value value) const noexcept { ::FindClose(value); }
};

struct ModuleTraits {
  using Value = HMODULE;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::FreeLibrary(value); }
};

// Views of a file mapping (MapViewOfFile).
struct MappedViewTraits {
  using Value = void*;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::UnmapViewOfFile(value); }
};

// Menus of CreateMenu / CreatePopupMenu that no window owns.
struct MenuTraits {
  using Value = HMENU;
  static Value Invalid() noexcept { return nullptr; }
  void Close(Value value) const noexcept { ::DestroyMenu(value); }
};

// Traits that close through a calls object (a test seam) instead of the system function: Close
// calls (calls->*CloseCall)(value). The traits keep a pointer to the calls object, which must
// outlive every holder that closes through it.
template <class BaseTraits, class Calls, auto CloseCall>
struct CallsCloser : BaseTraits {
  CallsCloser() noexcept = default;
  explicit CallsCloser(const Calls& calls) noexcept : m_calls(&calls) {}
  void Close(typename BaseTraits::Value value) const noexcept { (m_calls->*CloseCall)(value); }

  const Calls* m_calls = nullptr;
};

using UniqueHandle = UniqueAny<KernelHandleTraits>;
using UniqueFileHandle = UniqueAny<FileHandleTraits>;
using UniqueKey = UniqueAny<KeyTraits>;
using UniqueLocal = UniqueAny<LocalTraits<>>;
// LocalAlloc memory typed as the caller uses it: UniqueLocalOf<PACL>, UniqueLocalOf<wchar_t*>.
template <class Pointer>
using UniqueLocalOf = UniqueAny<LocalTraits<Pointer>>;
using UniqueGlobal = UniqueAny<GlobalTraits>;
using UniqueFindHandle = UniqueAny<FindHandleTraits>;
using UniqueModule = UniqueAny<ModuleTraits>;
using UniqueMappedView = UniqueAny<MappedViewTraits>;
using UniqueMenu = UniqueAny<MenuTraits>;

// Both handles of a started child (CreateProcess's PROCESS_INFORMATION). Closes the thread handle,
// then the process handle, each when it is not 0.
class UniqueProcessInformation {
 public:
  UniqueProcessInformation() noexcept = default;
  explicit UniqueProcessInformation(const PROCESS_INFORMATION& information) noexcept : m_information(information) {}
  UniqueProcessInformation(UniqueProcessInformation&& other) noexcept : m_information(other.Release()) {}
  UniqueProcessInformation& operator=(UniqueProcessInformation&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueProcessInformation(const UniqueProcessInformation&) = delete;
  UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;
  ~UniqueProcessInformation() { Reset(); }

  const PROCESS_INFORMATION& Get() const noexcept { return m_information; }
  HANDLE Process() const noexcept { return m_information.hProcess; }
  HANDLE Thread() const noexcept { return m_information.hThread; }
  // Either handle is held.
  bool IsValid() const noexcept { return m_information.hProcess != nullptr || m_information.hThread != nullptr; }
  explicit operator bool() const noexcept { return IsValid(); }

  // Hands both handles over; the holder is empty.
  [[nodiscard]] PROCESS_INFORMATION Release() noexcept { return std::exchange(m_information, PROCESS_INFORMATION{}); }

  void Reset(const PROCESS_INFORMATION& information = PROCESS_INFORMATION{}) noexcept {
    const PROCESS_INFORMATION old = std::exchange(m_information, information);
    if (old.hThread == nullptr && old.hProcess == nullptr) return;
    LastErrorKeeper keep;
    if (old.hThread != nullptr) ::CloseHandle(old.hThread);
    if (old.hProcess != nullptr) ::CloseHandle(old.hProcess);
  }

  // Closes what is held and returns the emptied structure for CreateProcess to fill.
  PROCESS_INFORMATION* Put() noexcept {
    Reset();
    return &m_information;
  }

 private:
  PROCESS_INFORMATION m_information{};
};

// The clipboard opened by this thread (OpenClipboard), closed (CloseClipboard) once at the end of
// the holder's life, with the last error kept.
class UniqueClipboard {
 public:
  UniqueClipboard() noexcept = default;
  // Opens the clipboard for the window (or the task, for 0). An invalid holder when that fails, with
  // the thread's last error from OpenClipboard.
  [[nodiscard]] static UniqueClipboard Open(HWND owner) noexcept {
    UniqueClipboard clipboard;
    clipboard.m_open = ::OpenClipboard(owner) != FALSE;
    return clipboard;
  }
  UniqueClipboard(UniqueClipboard&& other) noexcept : m_open(std::exchange(other.m_open, false)) {}
  UniqueClipboard& operator=(UniqueClipboard&& other) noexcept {
    if (this != &other) {
      Reset();
      m_open = std::exchange(other.m_open, false);
    }
    return *this;
  }
  UniqueClipboard(const UniqueClipboard&) = delete;
  UniqueClipboard& operator=(const UniqueClipboard&) = delete;
  ~UniqueClipboard() { Reset(); }

  bool IsValid() const noexcept { return m_open; }
  explicit operator bool() const noexcept { return m_open; }

  // Closes the clipboard now, when this holder has it open.
  void Reset() noexcept {
    if (!std::exchange(m_open, false)) return;
    LastErrorKeeper keep;
    ::CloseClipboard();
  }

 private:
  bool m_open = false;
};

}  // namespace kesto
