#pragma once

// Crash reporting: the watcher that starts the dump tool (ViDada32.exe, beside the program) for a
// failing thread while that thread waits, the translator of hardware exceptions into C++
// exceptions, the pure-virtual-call and terminate handlers, and call-stack texts.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "support/nc_string.h"
#include "support/scoped_handle_win.h"
#include "support/structured_exception.h"

namespace kesto {

// One watcher. The process has one in static storage, used through the functions below; tests make
// their own.
class CrashDumpWatcher {
 public:
  enum State : LONG { kIdle = 0, kStarting = 1, kRunning = 2, kStopped = 3, kRefused = 4 };

  CrashDumpWatcher() = default;
  CrashDumpWatcher(const CrashDumpWatcher&) = delete;
  CrashDumpWatcher& operator=(const CrashDumpWatcher&) = delete;
  // Stops the watcher and closes the request mutex.
  ~CrashDumpWatcher();

  // Starts the watcher thread for the tool at toolPath (an existing file, below 300 characters).
  // True when this call started it; false when it runs or ran already, or could not start.
  bool Start(const wchar_t* toolPath) noexcept;
  // Leaves the watcher idle for good because the tool may not be started (its folder can be changed
  // by others): the first request then writes kDumpToolRefusedLine to standard output instead.
  void Refuse() noexcept;
  // Starts the tool for the calling thread and returns when the tool has ended; at once when the
  // watcher does not run. The first fatal request (reasons 100 to 199) is the last one served.
  void Request(std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers, std::uint32_t allocationSize) noexcept;
  // As above, made by a helper thread for the thread failingThread, which cannot make it itself
  // (it has no stack left) and waits.
  void RequestFor(DWORD failingThread, std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers,
                  std::uint32_t allocationSize) noexcept;
  void Stop() noexcept;
  State CurrentState() const noexcept;

 private:
  static DWORD WINAPI ThreadMain(void* self) noexcept;
  void Serve() noexcept;
  void CloseHandles() noexcept;

  volatile LONG m_state = kIdle;
  UniqueHandle m_requestEvent;
  UniqueHandle m_doneEvent;
  // Stays open after a stop, until the watcher goes: a late request still waits on it.
  UniqueHandle m_requestMutex;
  UniqueHandle m_thread;
  wchar_t m_toolPath[300] = {};
  volatile DWORD m_requestingThread = 0;
  volatile LONG m_refusalReported = 0;
  DWORD m_failingThread = 0;
  std::uint32_t m_reason = 0;
  std::uintptr_t m_exceptionPointers = 0;
  std::uint32_t m_allocationSize = 0;
};

// The dump tool's path beside the module that holds this code, into path (300 characters); false
// when the module's path is too long or the tool is not there.
bool DumpToolPathBesideProgram(wchar_t (&path)[300]) noexcept;

// Whether a program may start the dump tool found in the folder: nobody but the system's trusted
// principals can change the folder. A program with administrator rights started from a folder the
// user can write (Downloads) would otherwise run whatever lies there as "ViDada32.exe".
using DumpToolFolderCheck = std::function<bool(std::u16string_view folder)>;

inline constexpr char kDumpToolRefusedLine[] =
    "No crash dump was written: the crash-dump tool beside the program lies in a folder that users other than "
    "administrators can change.\r\n";

// The process's watcher, for the tool beside the program when the check allows it (it is asked
// only when the tool is there); otherwise the watcher is refused. Start: true when this call
// started it.
bool StartCrashDumpWatcher(const DumpToolFolderCheck& folderMayRunTool) noexcept;
void StopCrashDumpWatcher() noexcept;
void RequestCrashDump(std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers,
                      std::uint32_t allocationSize = 0) noexcept;
void RequestCrashDumpFor(DWORD failingThread, std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers) noexcept;

// The call stack for a report about the caller's caller (a failed check reports about the
// function that made it): from that function on, at most 9 frames, as "module!0x0000ABCD" frames
// grouped into lines; empty when nothing could be captured.
ncnstring CaptureCallStackText();

// Turns the calling thread's hardware exceptions into C++ exceptions (see structured_exception.h):
// a fault at an instruction of this program continues as a throw from that instruction. With the
// abort message, each is first described on standard output (or the console) with its call stack.
void InstallStructuredExceptionTranslator(bool withAbortMessage);

// The translation of one structured exception with the dump it asks for (requested here); the
// caller raises what it names.
SeTranslation TranslateStructuredException(std::uint32_t code, EXCEPTION_POINTERS* exceptionPointers) noexcept;

// A pure virtual call and std::terminate each ask for a dump (105, 106) and abort.
void InstallPureCallHandler() noexcept;
void InstallTerminateHandler() noexcept;

// The memory of operator new: size bytes from take(size), else a failed small allocation (at most
// 65,536 bytes) asks for a dump (108) and ends the process with 0xC0000017, a larger one raises
// std::bad_alloc. The global operator new takes from the process heap.
using TakeMemory = void* (*)(std::size_t size) noexcept;
void* AllocateOrEnd(std::size_t size, TakeMemory take);

}  // namespace kesto
