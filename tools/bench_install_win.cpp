// kesto-bench-install: a whole installation against a plain loop that writes the same files, in the
// same run, for scripts/bench.
//   kesto-bench-install.exe --installer=PATH --source=DIR --dir=OUT
// PATH is a copy of KestoInstaller.exe that carries a payload made from the files in DIR (kesto-embed).
// The installer runs unattended into OUT ("-force": Wine reports its drive open to its user); then
// OUT and the uninstall entry are removed and the loop creates and writes the same files into OUT
// (each file's bytes read into memory first). Prints one line of figures:
//   installSeconds loopSeconds files installPeakWorkingSet
// (wall time of the installer process from its start to its end; the loop's time; the files the
// loop wrote; the installer's peak working set in bytes, sampled every 20 ms while it runs). Exit
// code 1 when a step fails.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvernKesto-9.67";

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

struct SourceFile {
  std::wstring name;
  std::string bytes;
};

// The files of the source folder (not the manifest), in the order the folder lists them.
bool ReadSource(const std::wstring& dir, std::vector<SourceFile>& files) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || name == L"bench.manifest") continue;
    SourceFile file{name, std::string(found.nFileSizeLow, '\0')};
    const HANDLE in = CreateFileW((dir + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
    DWORD read = 0;
    const bool ok = in != INVALID_HANDLE_VALUE && ReadFile(in, file.bytes.data(), found.nFileSizeLow, &read, nullptr) &&
                    read == found.nFileSizeLow;
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!ok) {
      FindClose(search);
      return false;
    }
    files.push_back(std::move(file));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring installer, source, dir;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.starts_with(L"--installer=")) installer = arg.substr(12);
    else if (arg.starts_with(L"--source=")) source = arg.substr(9);
    else if (arg.starts_with(L"--dir=")) dir = arg.substr(6);
  }
  if (installer.empty() || source.empty() || dir.empty()) {
    std::fwprintf(stderr, L"usage: kesto-bench-install --installer=PATH --source=DIR --dir=OUT\n");
    return 2;
  }
  std::vector<SourceFile> files;
  if (!ReadSource(source, files)) {
    std::fwprintf(stderr, L"kesto-bench-install: cannot read %ls\n", source.c_str());
    return 1;
  }

  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  RemoveTree(dir);
  std::wstring commandLine = L"\"" + installer + L"\" \"-installDir=" + dir + L"\" -acceptEULA -force";
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER start{}, end{};
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"kesto-bench-install: cannot start %ls (%lu)\n", installer.c_str(), GetLastError());
    return 1;
  }
  // The counters of an ended process are gone under Wine: they are read while it runs.
  SIZE_T peakWorkingSet = 0;
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory)) && memory.PeakWorkingSetSize > peakWorkingSet) {
      peakWorkingSet = memory.PeakWorkingSetSize;
    }
  }
  QueryPerformanceCounter(&end);
  const double installSeconds = Seconds(start, end);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(nul);
  if (exitCode != 0) {
    std::fwprintf(stderr, L"kesto-bench-install: the installation ended with exit code %lu\n", exitCode);
    return 1;
  }
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  RemoveTree(dir);

  // The plain loop: the same files, created and written one after the other.
  CreateDirectoryW(dir.c_str(), nullptr);
  QueryPerformanceCounter(&start);
  for (const SourceFile& file : files) {
    const HANDLE out = CreateFileW((dir + L"\\" + file.name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = out != INVALID_HANDLE_VALUE &&
                    WriteFile(out, file.bytes.data(), static_cast<DWORD>(file.bytes.size()), &written, nullptr) &&
                    written == file.bytes.size();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) {
      std::fwprintf(stderr, L"kesto-bench-install: the loop could not write %ls\n", file.name.c_str());
      return 1;
    }
  }
  QueryPerformanceCounter(&end);
  const double loopSeconds = Seconds(start, end);
  RemoveTree(dir);
  std::printf("%.6f %.6f %llu %llu\n", installSeconds, loopSeconds, static_cast<unsigned long long>(files.size()),
              static_cast<unsigned long long>(peakWorkingSet));
  return 0;
}
