// Plays an uninstaller in upgrade mode for the tests of the installer's side: started as
//   upgrade_uninstaller_probe "SCRIPT" -unat -mode=upgrade -result=R -done=D [...] -moveQuery=M,Q,E,A
// it carries out SCRIPT, steps separated by ";":
//   q:ERROR:PATH   asks about a file it cannot move (the error at offset 4, the path at offset 8 of the
//                  query block, the query event set) and waits for the answer event;
//   exit:HEX       ends with that exit code;
//   handoff:HEX    starts a copy of itself that writes HEX into the result block and sets the done
//                  event a moment later, and ends at once with exit code 1;
//   crash          writes through a null pointer (an uninstaller that crashes: 0xC0000005);
//   abort          calls abort() (exit code 3).
// Started with a key name that is no script (as the installer starts the payload's uninstaller),
// it reads the script from the environment variable KESTO_PROBE_SCRIPT.
// Without an exit step it ends with 0. When the environment names a report file
// (KESTO_PROBE_REPORT), it writes its command line there, then "answer N" for each answer read.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void* volatile g_nowhere = nullptr;

std::wstring Option(const std::wstring& line, const std::wstring& name) {
  const std::size_t at = line.find(L" -" + name + L"=");
  if (at == std::wstring::npos) return {};
  const std::size_t start = at + name.size() + 3;
  const std::size_t end = line.find(L' ', start);
  return line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

HANDLE HandleOf(const std::wstring& hex) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(hex.c_str(), nullptr, 16)));
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

void Report(const std::wstring& text) {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"KESTO_PROBE_REPORT", path, MAX_PATH) == 0) return;
  if (FILE* file = _wfopen(path, L"a, ccs=UTF-8")) {
    fwprintf(file, L"%ls\n", text.c_str());
    fclose(file);
  }
}

// The late half of a hand-off: upgrade_uninstaller_probe -late R D HEX.
int Late(const std::wstring& result, const std::wstring& done, const std::wstring& value) {
  // Deliberately late (the case under test is a result written after the starter began waiting);
  // nothing checks how late, so a slow machine only makes it later.
  Sleep(300);
  void* view = MapViewOfFile(HandleOf(result), FILE_MAP_WRITE, 0, 0, 4);
  if (view == nullptr) return 3;
  *static_cast<volatile std::uint32_t*>(view) = static_cast<std::uint32_t>(std::wcstoul(value.c_str(), nullptr, 16));
  UnmapViewOfFile(view);
  return SetEvent(HandleOf(done)) ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 5 && std::wstring(argv[1]) == L"-late") return Late(argv[2], argv[3], argv[4]);
  if (argc < 2) return 2;
  const std::wstring line = GetCommandLineW();
  Report(line);
  const std::vector<std::wstring> query = Split(Option(line, L"moveQuery"), L',');
  if (query.size() != 4) return 2;
  const HANDLE queryBlock = HandleOf(query[1]);
  const HANDLE queryEvent = HandleOf(query[2]);
  const HANDLE answerEvent = HandleOf(query[3]);
  auto* block = static_cast<std::uint8_t*>(MapViewOfFile(queryBlock, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4096));
  if (block == nullptr) return 3;

  std::wstring script = argv[1];
  if (script.find(L':') == std::wstring::npos && script != L"crash" && script != L"abort") {
    wchar_t fromEnvironment[4096] = {};
    const DWORD length = GetEnvironmentVariableW(L"KESTO_PROBE_SCRIPT", fromEnvironment, 4096);
    script = length > 0 && length < 4096 ? std::wstring(fromEnvironment, length) : std::wstring();
  }
  for (const std::wstring& step : Split(script, L';')) {
    if (step.rfind(L"q:", 0) == 0) {
      const std::size_t colon = step.find(L':', 2);
      const auto error = static_cast<std::uint32_t>(std::wcstoul(step.substr(2, colon - 2).c_str(), nullptr, 10));
      const std::wstring path = step.substr(colon + 1);
      ResetEvent(answerEvent);
      std::memcpy(block + 4, &error, 4);
      std::memcpy(block + 8, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
      SetEvent(queryEvent);
      if (WaitForSingleObject(answerEvent, 20000) != WAIT_OBJECT_0) return 5;
      std::uint32_t answer = 0;
      std::memcpy(&answer, block, 4);
      Report(L"answer " + std::to_wstring(answer));
    } else if (step.rfind(L"exit:", 0) == 0) {
      return static_cast<int>(std::wcstoul(step.substr(5).c_str(), nullptr, 16));
    } else if (step == L"crash") {
      SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
      *static_cast<volatile int*>(g_nowhere) = 1;
    } else if (step == L"abort") {
      std::abort();
    } else if (step.rfind(L"handoff:", 0) == 0) {
      wchar_t self[MAX_PATH] = {};
      GetModuleFileNameW(nullptr, self, MAX_PATH);
      std::wstring copy = L"\"" + std::wstring(self) + L"\" -late " + Option(line, L"result") + L" " +
                          Option(line, L"done") + L" " + step.substr(8);
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION process{};
      if (!CreateProcessW(nullptr, copy.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return 6;
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return 1;
    }
  }
  return 0;
}
