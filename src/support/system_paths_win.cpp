/*
 * Asks Windows for well-known paths and turns its different ways of reporting length and failure
 * into one kind of result. The two Try functions write the path only after the system call and the
 * length check have succeeded, and they record an outcome in the NcErr on each way out, with code
 * 0 for success. GetTempPathOrThrow wraps one of them, while the two system directories share
 * AskDirectory and give an empty text plus an optional error code. Program Files comes from the
 * registry, with a fixed path in its place when the read raises a RegException.
 */
#include "support/system_paths_win.h"

#include <new>

#include "support/datavect.h"
#include "support/dll_loader_win.h"
#include "support/nc_err_win.h"
#include "support/registry_win.h"
#include "support/win_text_win.h"

namespace kesto {

// The failure places recorded below ("<function>, line <n>") are fixed report texts (see NcErr):
// they do not name places in this file.
namespace {

constexpr DWORD kFirstSize = 261;
constexpr DWORD kLargestModuleName = 32768;

// A system directory from a GetSystemDirectoryW-shaped call; empty with the error on failure.
ncstring AskDirectory(UINT(WINAPI* ask)(LPWSTR, UINT), DWORD* error) {
  // Room for 260 characters and the terminator. On success the call returns the length without the
  // terminator, so 260 still fits. When the buffer is too small it returns the size it needs, here
  // at least 261, and the buffer holds no usable path.
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = ask(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) {
    if (error != nullptr) *error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return {};
  }
  return ncstring(FromWinText(buffer, length));
}

}  // namespace

bool TryGetModuleFileName(ncstring& path, NcErr& error, GetModuleFileNameFn getModuleFileName) {
  DWORD size = kFirstSize;
  datavect<wchar_t> buffer;
  for (;;) {
    try {
      buffer.resize(size + 1);
    } catch (const std::bad_alloc&) {
      SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY, u"TryGetModuleFileName, line 418");
      return false;
    }
    const DWORD length = getModuleFileName(nullptr, buffer.data(), size);
    if (length == 0) {
      SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(),
               u"TryGetModuleFileName, line 425: GetModuleFileNameW");
      return false;
    }
    // A name that fits gives a length below the size; a cut one gives the size itself. With 261, a
    // name of 260 characters is accepted and a return of 261 leads to another round.
    if (length < size) {
      try {
        path.assign(FromWinText(buffer.data(), length));
      } catch (const std::bad_alloc&) {
        SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY, u"TryGetModuleFileName, line 418");
        return false;
      }
      SetNcErr(error, kErrorKindWindows, 0, u"TryGetModuleFileName, line 440");
      return true;
    }
    // The name was cut.
    if (size >= kLargestModuleName) {
      SetNcErr(error, kErrorKindWindows, RPC_S_STRING_TOO_LONG, u"TryGetModuleFileName, line 450");
      return false;
    }
    // The sizes tried are 261, 1044, 4176, 16704 and 32768: four times 16704 would be 66816, so
    // the limit is used instead.
    size = size * 4 < kLargestModuleName ? size * 4 : kLargestModuleName;
  }
}

TempPathCalls TempPathCalls::System() {
  TempPathCalls calls;
  calls.getTempPath2 = ZARoz::NcDllKernel32DelayLoad::Get().GetTempPath2W;
  calls.getTempPath = GetTempPathW;
  return calls;
}

bool TryGetTempPath(ncstring& path, NcErr& error, const TempPathCalls& calls) {
  datavect<wchar_t> buffer;
  try {
    buffer.resize(kFirstSize + 1);
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY, u"TryGetTempPath, line 703");
    return false;
  }
  DWORD length = 0;
  const char16_t* location = nullptr;
  if (calls.getTempPath2 != nullptr) {
    length = calls.getTempPath2(kFirstSize, buffer.data());
    location = u"TryGetTempPath, line 712: GetTempPath2W";
  } else {
    // Called without a null check, so a TempPathCalls whose getTempPath2 is null must have
    // getTempPath set.
    length = calls.getTempPath(kFirstSize, buffer.data());
    location = u"TryGetTempPath, line 717: GetTempPathW";
  }
  if (length == 0) {
    SetNcErr(error, kErrorKindWindows, LastErrorOrFunctionFailed(), location);
    return false;
  }
  // A length of 261 or more is the size the call wanted, not a count of characters written. The
  // buffer is not enlarged for it, and a fixed error code is recorded because the call itself did
  // not report a failure.
  if (length >= kFirstSize) {
    SetNcErr(error, kErrorKindWindows, kErrorFunctionFailed,
             u"TryGetTempPath, line 731: Unexpected GetTempPathW/2W return value");
    return false;
  }
  try {
    path.assign(FromWinText(buffer.data(), length));
  } catch (const std::bad_alloc&) {
    SetNcErr(error, kErrorKindWindows, ERROR_NOT_ENOUGH_MEMORY, u"TryGetTempPath, line 703");
    return false;
  }
  SetNcErr(error, kErrorKindWindows, 0, u"TryGetTempPath, line 736");
  return true;
}

ncstring GetTempPathOrThrow(const TempPathCalls& calls) {
  ncstring path;
  NcErr error;
  if (!TryGetTempPath(path, error, calls)) ThrowNcErr(error);
  return path;
}

ncstring SystemDirectory(DWORD* error) { return AskDirectory(GetSystemDirectoryW, error); }

ncstring SystemWow64Directory(DWORD* error) {
  // A system without the function has no WOW64 directory.
  const auto getDirectory = ZARoz::NcDllKernel32DelayLoad::Get().GetSystemWow64DirectoryW;
  if (getDirectory == nullptr) {
    if (error != nullptr) *error = ERROR_CALL_NOT_IMPLEMENTED;
    return {};
  }
  return AskDirectory(getDirectory, error);
}

ncstring ProgramFilesDirectory(SeamRef<ZARoz::RegistryCalls> calls) {
  ncstring directory;
  try {
    ZARoz::CRegRead<true>(ZARoz::RegHklmSubkey{u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"},
                          ZARoz::kRegViewDefault, u"ProgramFilesDir", directory, calls);
  } catch (const ZARoz::RegException&) {
    return ncstring(u"C:\\Program Files");
  }
  return directory;
}

}  // namespace kesto
