// ViDada32.exe: the crash-dump tool. A failing Halvern program starts it with
//   HvDump -reason=R -pid=P -tid=T [-ep=0xADDRESS] [-as=0xSIZE]
// and waits while it writes a minidump of the process P, with the exception of thread T read from
// the exception pointers at ADDRESS in that process, into the user's
// "%LOCALAPPDATA%\CrashDumps" folder. The dump's comment stream holds the command line, so that the
// reason and the failed allocation's size travel with it.
#include <windows.h>
// Types only: the function is taken from the system's dbghelp.dll at run time.
#include <dbghelp.h>
#include <shlobj.h>

#include <string>

#include "product_console.h"
#include "support/crash_text.h"
#include "support/dll_search_win.h"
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

  wchar_t localAppData[MAX_PATH];
  const HRESULT folderResult =
      SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, localAppData);
  if (FAILED(folderResult)) return Fail("The user's local application data folder is unknown", HRESULT_CODE(folderResult));
  const std::wstring folder = std::wstring(localAppData) + L"\\CrashDumps";
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Fail("The folder " + AsciiText(folder) + " cannot be made", GetLastError());
  }
  const std::u16string name = kesto::DumpFileName(
      std::u16string_view(reinterpret_cast<const char16_t*>(FileNameOfProcess(process.Get()).c_str())),
      std::u16string_view(reinterpret_cast<const char16_t*>(Timestamp().c_str())), *request);
  const std::wstring path = folder + L"\\" + reinterpret_cast<const wchar_t*>(name.c_str());

  wchar_t systemFolder[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(systemFolder, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH - 16) return Fail("The system folder is unknown", GetLastError());
  const std::wstring dbghelpPath = std::wstring(systemFolder) + L"\\dbghelp.dll";
  const UniqueModule dbghelp(LoadLibraryExW(dbghelpPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!dbghelp) return Fail("dbghelp.dll cannot be loaded", GetLastError());
  const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
      reinterpret_cast<void*>(GetProcAddress(dbghelp.Get(), "MiniDumpWriteDump")));
  if (writeDump == nullptr) return Fail("dbghelp.dll has no MiniDumpWriteDump", GetLastError());

  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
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
