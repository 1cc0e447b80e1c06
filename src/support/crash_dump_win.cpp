/*
 * Runs the external dump tool for a failing thread from a helper thread that is started in
 * advance. A requester takes the mutex, fills the request fields, signals the request event and
 * blocks until the done event or the helper's own end; Serve builds the command line, runs the
 * tool and waits for it to exit. The atomic state decides who may start, serve or stop. The free
 * functions at the end apply this to one process-wide watcher, started or refused after the folder
 * check.
 */
#include "support/crash_dump_win.h"

#include "support/crash_text.h"

namespace kesto {
namespace {

constexpr wchar_t kDumpToolName[] = L"ViDada32.exe";
constexpr DWORD kWatcherStackReservation = 65536;

// Exchanging 0 for 0 never changes the value, so this is an atomic read.
LONG ReadState(volatile LONG& state) noexcept { return InterlockedCompareExchange(&state, 0, 0); }

CrashDumpWatcher g_processWatcher;

}  // namespace

CrashDumpWatcher::~CrashDumpWatcher() { Stop(); }

CrashDumpWatcher::State CrashDumpWatcher::CurrentState() const noexcept {
  return static_cast<State>(ReadState(const_cast<volatile LONG&>(m_state)));
}

void CrashDumpWatcher::CloseHandles() noexcept {
  m_requestEvent.Reset();
  m_doneEvent.Reset();
  m_thread.Reset();
}

bool CrashDumpWatcher::Start(const wchar_t* toolPath) noexcept {
  for (;;) {
    // One caller wins the step from idle to starting. Others yield until the outcome is known:
    // after a failed start the state is idle again and one of them tries, otherwise they return
    // false.
    const LONG was = InterlockedCompareExchange(&m_state, kStarting, kIdle);
    if (was == kIdle) break;
    if (was != kStarting) return false;
    SwitchToThread();
  }
  m_requestingThread = 0;
  CloseHandles();
  m_requestMutex.Reset();

  const std::size_t length = toolPath != nullptr ? wcslen(toolPath) : 0;
  // A null, empty or overlong path counts as a missing file. At most 299 characters pass, which
  // with the terminating zero fill m_toolPath.
  const DWORD attributes = length > 0 && length < 300 ? GetFileAttributesW(toolPath) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    wmemcpy(m_toolPath, toolPath, length + 1);
    m_requestEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_doneEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_requestMutex.Reset(CreateMutexW(nullptr, FALSE, nullptr));
    if (m_requestEvent && m_doneEvent && m_requestMutex) {
      // The new thread may run before the state says running; it first blocks on the request
      // event, which is not signalled until then.
      m_thread.Reset(CreateThread(nullptr, kWatcherStackReservation, &CrashDumpWatcher::ThreadMain, this,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    if (m_thread) {
      InterlockedExchange(&m_state, kRunning);
      return true;
    }
  }
  CloseHandles();
  m_requestMutex.Reset();
  InterlockedExchange(&m_state, kIdle);
  return false;
}

DWORD WINAPI CrashDumpWatcher::ThreadMain(void* self) noexcept {
  static_cast<CrashDumpWatcher*>(self)->Serve();
  return 0;
}

void CrashDumpWatcher::Serve() noexcept {
  const DWORD processId = GetCurrentProcessId();
  for (;;) {
    if (WaitForSingleObject(m_requestEvent.Get(), INFINITE) != WAIT_OBJECT_0) return;
    // Stop and the failure paths change the state before they signal, so waking in another state
    // means the thread must end.
    if (ReadState(m_state) != kRunning) return;
    if (!ResetEvent(m_requestEvent.Get())) return;

    DumpRequest request;
    request.reason = m_reason;
    request.processId = processId;
    request.threadId = m_failingThread;
    request.exceptionPointers = m_exceptionPointers;
    request.allocationSize = m_allocationSize;
    // The longest possible text has 95 characters, with all five numbers at full width, so it fits
    // and the result needs no check.
    wchar_t commandLine[160];
    FormatDumpToolCommandLine(reinterpret_cast<char16_t*>(commandLine), 160, request);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    // In the system directory, not in whatever folder this program was started from.
    wchar_t systemFolder[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(systemFolder, MAX_PATH);
    if (CreateProcessW(m_toolPath, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       systemLength > 0 && systemLength < MAX_PATH ? systemFolder : nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hProcess);
    }
    // A fatal request leaves the done event unset: the requester wakes through the thread handle
    // instead and marks the watcher stopped.
    if (IsFatalCrashReason(request.reason)) return;
    if (!SetEvent(m_doneEvent.Get())) return;
  }
}

void CrashDumpWatcher::Request(std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers,
                               std::uint32_t allocationSize) noexcept {
  RequestFor(GetCurrentThreadId(), reason, exceptionPointers, allocationSize);
}

void CrashDumpWatcher::Refuse() noexcept { InterlockedCompareExchange(&m_state, kRefused, kIdle); }

void CrashDumpWatcher::RequestFor(DWORD failingThread, std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers,
                                  std::uint32_t allocationSize) noexcept {
  if (ReadState(m_state) == kRefused) {
    // Said once, by the first request; the state stays refused for every later one.
    if (InterlockedExchange(&m_refusalReported, 1) == 0) {
      const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
      DWORD written = 0;
      if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        WriteFile(out, kDumpToolRefusedLine, sizeof(kDumpToolRefusedLine) - 1, &written, nullptr);
      }
    }
    return;
  }
  if (ReadState(m_state) != kRunning) return;
  const DWORD wait = WaitForSingleObject(m_requestMutex.Get(), INFINITE);
  // An abandoned wait still gives ownership, hence the release. The event is signalled only by the
  // call that changes the state, because a completed Stop has closed it.
  if (wait == WAIT_ABANDONED) {
    // A requester ended while it was served: nothing is known about the watcher any more.
    if (InterlockedExchange(&m_state, kStopped) != kStopped) SetEvent(m_requestEvent.Get());
    ReleaseMutex(m_requestMutex.Get());
    return;
  }
  if (wait != WAIT_OBJECT_0) {
    InterlockedExchange(&m_state, kStopped);
    return;
  }
  // The state is read again under the mutex, since a stop may have come in during the wait.
  if (ReadState(m_state) != kRunning) {
    ReleaseMutex(m_requestMutex.Get());
    return;
  }
  const DWORD self = GetCurrentThreadId();
  // A Windows mutex lets its owner in again, so the wait above does not hold back a nested
  // request. Going on would overwrite the fields of the one being served; the release here undoes
  // only the inner acquisition.
  if (m_requestingThread == self) {
    // A request made while this thread's own request is served (the tool itself failed us).
    InterlockedExchange(&m_state, kStopped);
    SetEvent(m_requestEvent.Get());
    ReleaseMutex(m_requestMutex.Get());
    return;
  }
  m_requestingThread = self;
  m_failingThread = failingThread;
  m_reason = reason;
  m_exceptionPointers = reinterpret_cast<std::uintptr_t>(exceptionPointers);
  m_allocationSize = allocationSize;
  // The done event is cleared first, or the signal left from the previous request would end the
  // wait before the tool has run.
  if (!ResetEvent(m_doneEvent.Get()) || !SetEvent(m_requestEvent.Get())) {
    InterlockedExchange(&m_state, kStopped);
  } else {
    const HANDLE waitFor[2] = {m_thread.Get(), m_doneEvent.Get()};
    // Index 1 is the done event. Index 0, which wins when both are signalled, means the serving
    // thread has ended and can answer no later request.
    if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      InterlockedExchange(&m_state, kStopped);
    }
  }
  m_requestingThread = 0;
  ReleaseMutex(m_requestMutex.Get());
}

void CrashDumpWatcher::Stop() noexcept {
  for (;;) {
    const LONG state = ReadState(m_state);
    if (state == kIdle || state == kRefused) return;
    if (state != kStarting) break;
    SwitchToThread();
  }
  const DWORD wait = WaitForSingleObject(m_requestMutex.Get(), INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    InterlockedExchange(&m_state, kStopped);
    return;
  }
  InterlockedExchange(&m_state, kStopped);
  // The event is gone when an earlier stop closed it. The thread is joined before the handles it
  // waits on are closed.
  if (m_requestEvent) {
    if (!SetEvent(m_requestEvent.Get()) || WaitForSingleObject(m_thread.Get(), INFINITE) == WAIT_FAILED) {
      ReleaseMutex(m_requestMutex.Get());
      return;
    }
  }
  CloseHandles();
  ReleaseMutex(m_requestMutex.Get());
}

bool DumpToolPathBesideProgram(wchar_t (&path)[300]) noexcept {
  HMODULE module = nullptr;
  // Looking the module up by an address in this code also works inside a DLL; the reference count
  // is untouched, so nothing has to be released.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&DumpToolPathBesideProgram), &module)) {
    return false;
  }
  const DWORD length = GetModuleFileNameW(module, path, 300);
  if (length == 0 || length >= 300) return false;
  DWORD folderLength = length;
  while (folderLength > 0 && path[folderLength - 1] != L'\\') --folderLength;
  constexpr DWORD kNameLength = sizeof(kDumpToolName) / sizeof(wchar_t) - 1;
  // The folder keeps its backslash: 285 characters, the 12 of the tool's name and the zero make
  // 298 of 300.
  if (folderLength == 0 || folderLength > 285) return false;
  wmemcpy(path + folderLength, kDumpToolName, kNameLength + 1);
  return true;
}

bool StartCrashDumpWatcher(const DumpToolFolderCheck& folderMayRunTool) noexcept {
  // The path is looked up only by the call that may start the watcher.
  if (g_processWatcher.CurrentState() != CrashDumpWatcher::kIdle) return false;
  wchar_t path[300];
  if (!DumpToolPathBesideProgram(path)) return false;
  std::size_t folderLength = wcslen(path);
  while (folderLength > 0 && path[folderLength - 1] != L'\\') --folderLength;
  bool allowed = false;
  // This function is noexcept, so an exception leaving the check would end the process. An empty
  // check function also leads to a refusal.
  try {
    allowed = folderMayRunTool &&
              folderMayRunTool(std::u16string_view(reinterpret_cast<const char16_t*>(path), folderLength > 0 ? folderLength - 1 : 0));
  } catch (...) {
    allowed = false;  // what cannot be judged is not run
  }
  if (!allowed) {
    g_processWatcher.Refuse();
    return false;
  }
  return g_processWatcher.Start(path);
}

void StopCrashDumpWatcher() noexcept { g_processWatcher.Stop(); }

void RequestCrashDumpFor(DWORD failingThread, std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers) noexcept {
  g_processWatcher.RequestFor(failingThread, reason, exceptionPointers, 0);
}

void RequestCrashDump(std::uint32_t reason, EXCEPTION_POINTERS* exceptionPointers,
                      std::uint32_t allocationSize) noexcept {
  g_processWatcher.Request(reason, exceptionPointers, allocationSize);
}

}  // namespace kesto
