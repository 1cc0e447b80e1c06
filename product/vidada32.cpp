// ViDada32.exe: the crash-dump tool. A failing Halvern program starts it with
//   HvDump -reason=R -pid=P -tid=T [-ep=0xADDRESS] [-as=0xSIZE]
// and waits while it writes a minidump of the process P, with the exception of thread T read from
// the exception pointers at ADDRESS in that process. The dump's comment stream holds the command
// line, so that the reason and the failed allocation's size travel with it.
//
// Where the dump goes: for a program without elevation, the user's "%LOCALAPPDATA%\CrashDumps".
// For an elevated one (the tool runs with the failing program's rights), the maker's folder under
// Common Files, "Halvern\CrashDumps", which only administrators and the system may change: the
// user's own profile would let the user (or a program of the user) put a link there that leads the
// administrator's write anywhere. The folder is held open while the dump is written, must not be a
// link, and the dump is a new file under a name of its own (program, time, process, reason, and a
// counter when that name is taken): nothing that exists is ever overwritten.
#include <windows.h>
// Types only: the function is taken from the system's dbghelp.dll at run time.
#include <dbghelp.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>

#include "product_console.h"
#include "support/crash_text.h"
#include "support/dll_search_win.h"
#include "support/process_elevation_win.h"
#include "support/scoped_handle_win.h"

namespace {

using kesto::UniqueFileHandle;
using kesto::UniqueHandle;
using kesto::UniqueModule;
using kesto::product::AsciiText;
using kesto::product::WriteLine;

int Fail(const std::string& what, DWORD error) {
  WriteLine(what + " (error " + std::to_string(error) + "); no dump was written.");
  return static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE);
}

// The arguments after the program's name, as written.
std::wstring ArgumentsOf(const wchar_t* commandLine) {
  const wchar_t* p = commandLine;
  bool quoted = false;
  while (*p != L'\0' && (quoted || (*p != L' ' && *p != L'\t'))) {
    if (*p == L'"') quoted = !quoted;
    ++p;
  }
  return p;
}

std::wstring FileNameOfProcess(HANDLE process) {
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return L"process";
  const std::wstring full(path, length);
  const std::size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::wstring Timestamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t text[32];
  wsprintfW(text, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

// A folder made (when missing) with the access list given as SDDL text; false with the thread's
// error when it is neither there nor made.
bool MakeFolder(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl != nullptr &&
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const BOOL made = CreateDirectoryW(path.c_str(), descriptor != nullptr ? &attributes : nullptr);
  const DWORD error = made ? ERROR_SUCCESS : GetLastError();
  if (descriptor != nullptr) LocalFree(descriptor);
  SetLastError(error);
  return made || error == ERROR_ALREADY_EXISTS;
}

// The dump folder of this process's rights; empty with the reason in `problem` when it cannot be had.
std::wstring DumpFolder(std::string& problem) {
  wchar_t base[MAX_PATH];
  if (kesto::ProcessIsElevated()) {
    const HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, base);
    if (FAILED(result)) {
      problem = "The Common Files folder is unknown";
      SetLastError(HRESULT_CODE(result));
      return {};
    }
    const std::wstring maker = std::wstring(base) + L"\\Halvern";
    // As the installer makes them: users may read the maker's folder, not what is in it.
    if (!MakeFolder(maker, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200a9;;;AU)") ||
        !MakeFolder(maker + L"\\CrashDumps", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)")) {
      problem = "The folder " + AsciiText(maker + L"\\CrashDumps") + " cannot be made";
      return {};
    }
    return maker + L"\\CrashDumps";
  }
  const HRESULT result =
      SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base);
  if (FAILED(result)) {
    problem = "The user's local application data folder is unknown";
    SetLastError(HRESULT_CODE(result));
    return {};
  }
  const std::wstring folder = std::wstring(base) + L"\\CrashDumps";
  if (!MakeFolder(folder, nullptr)) {
    problem = "The folder " + AsciiText(folder) + " cannot be made";
    return {};
  }
  return folder;
}

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                                PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION,
                                                PMINIDUMP_CALLBACK_INFORMATION);

}  // namespace

int wmain(int argc, wchar_t**) {
  // First of all: no library comes from this program's folder or the current directory.
  kesto::RestrictDllSearch(kesto::SystemDllSearchCalls());
  WriteLine(std::string("Halvern crash-dump tool ") + KESTO_PRODUCT_VERSION + " (ViDada32.exe, " +
            kesto::product::kBitness + ")");
  if (argc < 2) {
    WriteLine("It writes a dump of a failing Halvern program, which starts it with -reason=, -pid=, -tid= and -ep=.");
    return 0;
  }
  const std::wstring arguments = ArgumentsOf(GetCommandLineW());
  const auto request = kesto::ParseDumpToolArguments(
      std::u16string_view(reinterpret_cast<const char16_t*>(arguments.c_str()), arguments.size()));
  if (!request) {
    WriteLine("Usage: ViDada32.exe -reason=R -pid=P -tid=T [-ep=0xADDRESS] [-as=0xSIZE]");
    return ERROR_INVALID_PARAMETER;
  }

  const UniqueHandle process(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, request->processId));
  if (!process) return Fail("The process " + std::to_string(request->processId) + " cannot be opened", GetLastError());

  std::string problem;
  const std::wstring folder = DumpFolder(problem);
  if (folder.empty()) return Fail(problem, GetLastError());
  // Held while the dump is written: it cannot be renamed or replaced meanwhile, and it must be the
  // folder itself, not a link to somewhere else.
  const UniqueFileHandle heldFolder(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!heldFolder) return Fail("The folder " + AsciiText(folder) + " cannot be opened", GetLastError());
  // The name's attributes too: some systems open the target even when asked for the link itself.
  BY_HANDLE_FILE_INFORMATION folderInformation{};
  const DWORD nameAttributes = GetFileAttributesW(folder.c_str());
  if (!GetFileInformationByHandle(heldFolder.Get(), &folderInformation) ||
      (folderInformation.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      ((folderInformation.dwFileAttributes | nameAttributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Fail("The folder " + AsciiText(folder) + " is a link or no folder", ERROR_DIRECTORY);
  }

  wchar_t systemFolder[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(systemFolder, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH - 16) return Fail("The system folder is unknown", GetLastError());
  const std::wstring dbghelpPath = std::wstring(systemFolder) + L"\\dbghelp.dll";
  const UniqueModule dbghelp(LoadLibraryExW(dbghelpPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!dbghelp) return Fail("dbghelp.dll cannot be loaded", GetLastError());
  const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
      reinterpret_cast<void*>(GetProcAddress(dbghelp.Get(), "MiniDumpWriteDump")));
  if (writeDump == nullptr) return Fail("dbghelp.dll has no MiniDumpWriteDump", GetLastError());

  // A new file: a name that is taken (a dump of the same second, or anything put there) gets the
  // next counter instead of being overwritten.
  const std::wstring programName = FileNameOfProcess(process.Get());
  const std::wstring timestamp = Timestamp();
  std::wstring path;
  UniqueFileHandle file;
  for (int counter = 0; counter < 100 && !file; ++counter) {
    const std::wstring stamp = counter == 0 ? timestamp : timestamp + L"-" + std::to_wstring(counter);
    const std::u16string name =
        kesto::DumpFileName(std::u16string_view(reinterpret_cast<const char16_t*>(programName.c_str())),
                            std::u16string_view(reinterpret_cast<const char16_t*>(stamp.c_str())), *request);
    path = folder + L"\\" + reinterpret_cast<const wchar_t*>(name.c_str());
    file.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!file) return Fail("The file " + AsciiText(path) + " cannot be made", GetLastError());

  MINIDUMP_EXCEPTION_INFORMATION exception;
  exception.ThreadId = request->threadId;
  exception.ExceptionPointers = reinterpret_cast<PEXCEPTION_POINTERS>(static_cast<std::uintptr_t>(request->exceptionPointers));
  exception.ClientPointers = TRUE;  // the address is one of the dumped process
  std::wstring comment = L"HvDump" + arguments;
  MINIDUMP_USER_STREAM commentStream;
  commentStream.Type = CommentStreamW;
  commentStream.BufferSize = static_cast<ULONG>((comment.size() + 1) * sizeof(wchar_t));
  commentStream.Buffer = comment.data();
  MINIDUMP_USER_STREAM_INFORMATION streams;
  streams.UserStreamCount = 1;
  streams.UserStreamArray = &commentStream;

  const BOOL written = writeDump(process.Get(), request->processId, file.Get(),
                                 static_cast<MINIDUMP_TYPE>(MiniDumpWithHandleData | MiniDumpWithUnloadedModules),
                                 request->exceptionPointers != 0 ? &exception : nullptr, &streams, nullptr);
  const DWORD error = written ? 0 : GetLastError();
  file.Reset();
  if (!written) {
    DeleteFileW(path.c_str());
    return Fail("The dump of process " + std::to_string(request->processId) + " could not be written", HRESULT_CODE(error));
  }
  WriteLine("Crash dump written to " + AsciiText(path));
  return 0;
}
