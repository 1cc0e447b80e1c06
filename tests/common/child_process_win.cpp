/*
 * Runs a program as a child of the test and gathers what it writes and how it ends. The public
 * runners all lead to RunChildImpl, which makes two pipes, starts the process, drains its output
 * on a reader thread, runs the optional watcher, then waits and fills a ChildResult. Reader and
 * caller share one mutex-guarded buffer, so output can be looked at while the child still writes.
 * The other functions build paths and command lines, find processes by name and convert line ends.
 */
#include "common/child_process_win.h"

#include "common/test_progress.h"

#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace kesto::testing {
namespace {

// Closes its handle at scope end, which covers the early returns of RunChildImpl. Whoever closes
// the handle sooner or passes it on must set h to null, or it is closed twice.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// How long the output pipe may stay open after the child ended.
constexpr DWORD kPipeCloseWaitMs = 10000;

}  // namespace

using Watcher = std::function<void(DWORD processId, const OutputSoFar& output)>;
static ChildResult RunChildImpl(const std::wstring& commandLine, DWORD timeoutMs, const wchar_t* currentDirectory,
                                const Watcher* whileRunning);

std::wstring BuiltProgramPath(const wchar_t* fileName) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  // Keeps the last separator: "C:\out\tests.exe" leaves "C:\out\". Without a separator, npos + 1
  // wraps to 0 and the folder is empty.
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return dir + fileName;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    // Backslashes are counted first, because they need doubling only in front of a quote.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Doubles the pending backslashes and adds one to escape the quote itself: one backslash
      // before a quote becomes three.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMs, const wchar_t* currentDirectory) {
  return RunChildImpl(commandLine, timeoutMs, currentDirectory, nullptr);
}

std::vector<DWORD> ProcessIdsOf(const std::wstring& exeName) {
  std::vector<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0) ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return ids;
}

ChildResult RunChild(const std::wstring& commandLine, const std::function<void(DWORD processId)>& whileRunning,
                     DWORD timeoutMs) {
  // The adapter may live on this stack frame, since RunChildImpl joins the thread that calls it
  // before returning.
  const Watcher watcher = [&](DWORD processId, const OutputSoFar&) { whileRunning(processId); };
  return RunChildImpl(commandLine, timeoutMs, nullptr, &watcher);
}

ChildResult RunChildWatching(const std::wstring& commandLine, const Watcher& whileRunning, DWORD timeoutMs) {
  return RunChildImpl(commandLine, timeoutMs, nullptr, &whileRunning);
}

static ChildResult RunChildImpl(const std::wstring& commandLine, DWORD timeoutMs, const wchar_t* currentDirectory,
                                const Watcher* whileRunning) {
  ChildResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, inRead, inWrite;
  if (!CreatePipe(&outRead.h, &outWrite.h, &inherit, 0) || !CreatePipe(&inRead.h, &inWrite.h, &inherit, 0)) {
    result.startError = GetLastError();
    return result;
  }
  // Both ends of each pipe were created inheritable; the parent's own ends are taken out so that
  // the child gets only its three standard handles from these pipes.
  SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(inWrite.h, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.h;
  startup.hStdOutput = outWrite.h;
  startup.hStdError = outWrite.h;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line buffer, so it gets a modifiable copy.
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, currentDirectory,
                      &startup, &process)) {
    result.startError = GetLastError();
    // Said in the words the installer uses, so that the suite's runner knows Wine's start crash of
    // a child (error 1359) whatever the test then checks.
    std::fprintf(stderr, "RunChild: CreateProcessW: Windows error %lu: the child did not start\n",
                 static_cast<unsigned long>(result.startError));
    std::fflush(stderr);
    return result;
  }
  result.started = true;
  Handle processHandle{process.hProcess};
  Handle threadHandle{process.hThread};
  // While the parent held this write end, the reader would never see the pipe close.
  CloseHandle(outWrite.h);
  outWrite.h = nullptr;
  CloseHandle(inRead.h);
  inRead.h = nullptr;

  // The reader owns its end of the pipe and what it read: under Wine the pipe has been seen to stay
  // open after the child was gone, and the reader is then left behind rather than waited for.
  struct Reading {
    HANDLE pipe = nullptr;
    std::mutex mutex;
    std::string output;
    std::atomic<bool> done{false};
    ~Reading() { CloseHandle(pipe); }
  };
  auto reading = std::make_shared<Reading>();
  reading->pipe = outRead.h;
  // The pipe now belongs to Reading, whose last owner closes it.
  outRead.h = nullptr;
  std::thread reader([reading] {
    char buffer[4096];
    DWORD read = 0;
    // ReadFile fails once the last write end is closed and the pipe is empty, which ends the loop.
    while (ReadFile(reading->pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
      std::lock_guard<std::mutex> lock(reading->mutex);
      reading->output.append(buffer, read);
    }
    // Set after the last append, so whoever sees it finds the output complete.
    reading->done = true;
  });
  if (whileRunning) {
    const OutputSoFar soFar = [reading] {
      std::lock_guard<std::mutex> lock(reading->mutex);
      return reading->output;
    };
    NoteStep("child process: the test's watcher runs beside the child");
    std::thread helper([&] { (*whileRunning)(process.dwProcessId, soFar); });
    // timeoutMs starts to count only after the watcher has returned.
    helper.join();
  }
  NoteStep("child process: waiting for the child to end");
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    result.timedOut = true;
    // The exit code read below is then 0xDEAD if this call ended the child. Termination is
    // asynchronous, hence the second, bounded wait.
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, 5000);
  }
  NoteStep("child process: waiting for the child's output to close");
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32 ms.
  const DWORD gone = GetTickCount();
  while (!reading->done && GetTickCount() - gone < kPipeCloseWaitMs) Sleep(10);
  if (reading->done) {
    reader.join();
  } else {
    result.pipeLeftOpen = true;
    reader.detach();
  }
  {
    // A detached reader may still be appending, so the copy needs the lock.
    std::lock_guard<std::mutex> lock(reading->mutex);
    result.output = reading->output;
  }
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  if (result.pipeLeftOpen) {
    std::fprintf(stderr, "RunChild: the output pipe was still open %lu ms after the child ended (exit code %lu, %zu bytes read)\n",
                 static_cast<unsigned long>(kPipeCloseWaitMs), static_cast<unsigned long>(result.exitCode),
                 result.output.size());
  }
  return result;
}

// Existing carriage returns are not recognised: "\r\n" becomes "\r\r\n".
std::string Crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace kesto::testing
