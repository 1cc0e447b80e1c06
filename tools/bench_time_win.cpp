// kesto-bench-time: the wall time of one Windows process, seen from its parent (scripts/bench).
//   kesto-bench-time.exe [--lines] -- COMMAND LINE
// Everything after " -- " in this program's own command line is the child's command line, passed
// as it stands. The child's standard output and error go to a pipe this program drains (and
// discards); its standard input is NUL. Prints one line:
//   firstOutputSeconds endSeconds exitCode
// (seconds from CreateProcessW to the first byte the child wrote, "-" when it wrote nothing; to
// the end of the process; its exit code). With --lines, each line the child writes goes to this
// program's standard error with the seconds at which its end arrived: the phases of a run. The
// end is the process's own: a program it started that inherited the pipe (Wine's desktop process,
// started by the first window) may hold the pipe open longer. Exit code 1 when the child cannot be
// started.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Reader {
  HANDLE pipe = nullptr;
  HANDLE firstByte = nullptr;  // an event set with the first byte read
  LARGE_INTEGER when{};
  LARGE_INTEGER start{};
  bool lines = false;
};

DWORD WINAPI Drain(void* context) {
  auto* reader = static_cast<Reader*>(context);
  char buffer[4096];
  DWORD got = 0;
  bool first = true;
  std::string line;
  while (ReadFile(reader->pipe, buffer, sizeof(buffer), &got, nullptr) && got != 0) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    if (first) {
      reader->when = now;
      SetEvent(reader->firstByte);
      first = false;
    }
    if (!reader->lines) continue;
    for (DWORD i = 0; i < got; ++i) {
      if (buffer[i] == '\r') continue;
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      std::fprintf(stderr, "%8.4f %s\n", Seconds(reader->start, now), line.c_str());
      line.clear();
    }
  }
  return 0;
}

}  // namespace

int wmain() {
  const std::wstring own = GetCommandLineW();
  const size_t separator = own.find(L" -- ");
  if (separator == std::wstring::npos || separator + 4 >= own.size()) {
    std::fwprintf(stderr, L"usage: kesto-bench-time [--lines] -- COMMAND LINE\n");
    return 1;
  }
  std::wstring commandLine = own.substr(separator + 4);
  const bool lines = own.substr(0, separator).find(L" --lines") != std::wstring::npos;

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) || !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
    std::fwprintf(stderr, L"kesto-bench-time: no pipe (%lu)\n", GetLastError());
    return 1;
  }
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER start{}, first{}, end{};
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"kesto-bench-time: cannot start %ls (%lu)\n", commandLine.c_str(), GetLastError());
    return 1;
  }
  CloseHandle(writeEnd);
  Reader reader;
  reader.pipe = readEnd;
  reader.start = start;
  reader.lines = lines;
  reader.firstByte = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE thread = CreateThread(nullptr, 0, Drain, &reader, 0, nullptr);
  if (reader.firstByte == nullptr || thread == nullptr) {
    std::fwprintf(stderr, L"kesto-bench-time: no reader (%lu)\n", GetLastError());
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  // Output written just before the end may still be in the pipe: the reader gets a moment for it.
  const bool wroteSomething = WaitForSingleObject(reader.firstByte, 2000) == WAIT_OBJECT_0;
  first = reader.when;
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(nul);
  if (wroteSomething) {
    std::printf("%.4f %.4f %lu\n", Seconds(start, first), Seconds(start, end), exitCode);
  } else {
    std::printf("- %.4f %lu\n", Seconds(start, end), exitCode);
  }
  std::fflush(stdout);
  // The reader may still wait on a pipe held by a grandchild: its read is cancelled.
  CancelSynchronousIo(thread);
  WaitForSingleObject(thread, 5000);
  return 0;
}
